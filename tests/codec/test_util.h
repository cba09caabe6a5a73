// Helpers shared by the codec tests.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The text in a heap block of exactly its size (no NUL after it), so the
// sanitizer catches any read past the length a decoder was given.
class exact_buffer {
 public:
  explicit exact_buffer(const std::string& s) : n_(s.size()), p_(new char[s.size() ? s.size() : 1]) {
    if (n_) std::memcpy(p_.get(), s.data(), n_);
  }
  const char* data() const { return p_.get(); }
  std::size_t size() const { return n_; }

 private:
  std::size_t n_;
  std::unique_ptr<char[]> p_;
};

inline std::vector<unsigned char> bytes_of(const std::string& s) {
  return std::vector<unsigned char>(s.begin(), s.end());
}

inline std::string text_of(const std::vector<unsigned char>& b) { return std::string(b.begin(), b.end()); }
