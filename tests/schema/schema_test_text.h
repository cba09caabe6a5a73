// Text builders shared by the tests of the schema classes, and the common
// signal columns of the reduced and sky-region signal tests, written by
// hand so that the expected texts never come from the classes themselves.
#pragma once

#include <string>
#include <vector>

namespace schema_test {

// count zeros joined by ",".
inline std::string zeros(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += (i ? ",0" : "0");
  return s;
}

// The numbers from..to joined by ",".
inline std::string counting(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += (i > from ? "," : "") + std::to_string(i);
  return s;
}

// count placeholder marks "?" joined by ",".
inline std::string marks(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += (i ? ",?" : "?");
  return s;
}

inline std::string repeat(const std::string& s, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += s;
  return out;
}

// The lines of a text, each without its line feed.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The number columns every signal table has, around the place where
// autocorrelation tables put "delay": their element names, and their values
// in the same order.
inline const std::vector<std::string> head_names = {"peak_power", "mean_power", "time", "ra", "decl", "q_pix"};
inline const std::vector<std::string> tail_names = {"freq",       "detection_freq", "barycentric_freq", "fft_len",
                                                    "chirp_rate", "rfi_checked",    "rfi_found",        "reserved"};

template <class T>
std::vector<double> head_values(const T& r) {
  return {r.peak_power, r.mean_power, r.time, r.ra, r.decl, double(r.q_pix)};
}
template <class T>
std::vector<double> tail_values(const T& r) {
  return {r.freq,       r.detection_freq,      r.barycentric_freq,   double(r.fft_len),
          r.chirp_rate, double(r.rfi_checked), double(r.rfi_found), double(r.reserved)};
}

}  // namespace schema_test
