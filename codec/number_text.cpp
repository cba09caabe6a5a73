/*
 * Converts reals to text with to_chars and reads numbers back from a bounded character range. The
 * read_number specialisations pass integers to read_integer, which accumulates digits itself, and
 * reals to read_real, which lets real_span measure the number before the C library converts it.
 * Both work on a local cursor and move the caller's p only on success. schema_real_as_written
 * chains the two directions.
 */
#include "codec/number_text.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "codec/char_class.h"

std::string format_general(double value, int significant_digits) {
  // to_chars with a precision behaves as printf's %g in the C locale.
  char buf[64];
  // The clamp keeps the result inside buf: 40 digits plus sign, point and exponent take under 50
  // characters.
  if (significant_digits < 1) significant_digits = 1;
  if (significant_digits > 40) significant_digits = 40;
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, significant_digits);
  if (r.ec != std::errc()) return std::string();
  return std::string(buf, r.ptr);
}

namespace {

locale_t classic_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

template <typename T>
bool read_integer(const char*& p, const char* end, T& value) {
  const char* q = p;
  while (q < end && qvx_ascii::is_space(qvx_ascii::byte(*q))) ++q;
  bool negative = false;
  if (q < end && (*q == '+' || *q == '-')) {
    negative = *q == '-';
    ++q;
  }
  if (q >= end || !qvx_ascii::is_digit(qvx_ascii::byte(*q))) return false;
  using U = std::uint64_t;
  // The negative range reaches one further than the positive, so for a 32-bit int the limit is
  // 2147483648 after a minus sign and 2147483647 otherwise.
  const U limit = negative ? static_cast<U>(std::numeric_limits<T>::max()) + 1
                           : static_cast<U>(std::numeric_limits<T>::max());
  U acc = 0;
  bool saturated = false;
  while (q < end && qvx_ascii::is_digit(qvx_ascii::byte(*q))) {
    U d = static_cast<U>(*q - '0');
    if (!saturated) {
      // Tests before multiplying, so acc never passes limit. With limit 2147483647 and acc
      // 214748364, a next digit 7 still fits, while 8 saturates.
      if (acc > (limit - d) / 10) {
        saturated = true;
        acc = limit;
      } else {
        acc = acc * 10 + d;
      }
    }
    // Digits after saturation are still consumed, so p ends past the whole number.
    ++q;
  }
  // acc may be one more than T's maximum, so acc - 1 is cast and the last 1 subtracted after
  // negating.
  if (negative)
    value = acc == 0 ? T(0) : static_cast<T>(-static_cast<T>(acc - 1) - 1);
  else
    value = static_cast<T>(acc);
  p = q;
  return true;
}

// Length of the longest prefix of [q, end) that is a decimal real number.
std::size_t real_span(const char* q, const char* end) {
  const char* s = q;
  if (s < end && (*s == '+' || *s == '-')) ++s;
  const char* digits_start = s;
  while (s < end && qvx_ascii::is_digit(qvx_ascii::byte(*s))) ++s;
  bool have_digits = s > digits_start;
  if (s < end && *s == '.') {
    const char* f = s + 1;
    while (f < end && qvx_ascii::is_digit(qvx_ascii::byte(*f))) ++f;
    if (f > s + 1) have_digits = true;
    // Accepts "5." and ".5", but not a lone ".".
    if (have_digits) s = f;
  }
  if (!have_digits) return 0;
  if (s < end && (*s == 'e' || *s == 'E')) {
    const char* e = s + 1;
    if (e < end && (*e == '+' || *e == '-')) ++e;
    const char* ed = e;
    while (e < end && qvx_ascii::is_digit(qvx_ascii::byte(*e))) ++e;
    // An exponent without digits is left unread: "1e+" gives length 1.
    if (e > ed) s = e;
  }
  return static_cast<std::size_t>(s - q);
}

template <typename T>
bool read_real(const char*& p, const char* end, T& value) {
  const char* q = p;
  while (q < end && qvx_ascii::is_space(qvx_ascii::byte(*q))) ++q;
  std::size_t n = real_span(q, end);
  if (n == 0) return false;
  // strtod needs a terminated string and could run past end. The copy also holds it to the
  // measured span, so "0x10" reads as 0 and "inf" is refused earlier.
  std::string copy(q, n);
  if constexpr (std::is_same_v<T, float>)
    value = strtof_l(copy.c_str(), nullptr, classic_locale());
  else
    value = strtod_l(copy.c_str(), nullptr, classic_locale());
  p = q + n;
  return true;
}

}  // namespace

template <>
bool read_number<int>(const char*& p, const char* end, int& value) { return read_integer(p, end, value); }
template <>
bool read_number<long>(const char*& p, const char* end, long& value) { return read_integer(p, end, value); }
template <>
bool read_number<long long>(const char*& p, const char* end, long long& value) {
  return read_integer(p, end, value);
}
template <>
bool read_number<float>(const char*& p, const char* end, float& value) { return read_real(p, end, value); }
template <>
bool read_number<double>(const char*& p, const char* end, double& value) { return read_real(p, end, value); }

// Rounds to the written digits: 0.30000000000000004 becomes "0.3" and returns as 0.3. Infinity and
// NaN give text that read_number refuses, so the result is 0.
double schema_real_as_written(double value) {
    const std::string text = format_general(value, schema_real_digits);
    const char* p = text.c_str();
    double read = 0.0;
    read_number(p, p + text.size(), read);
    return read;
}
