// ASCII character classes that ignore the process locale and are safe for
// bytes of 0x80 and above (plain char may be signed).
#pragma once

namespace qvx_ascii {

inline unsigned char byte(char c) { return static_cast<unsigned char>(c); }
inline bool is_print(unsigned char c) { return c >= 32 && c <= 126; }
inline bool is_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_alnum(unsigned char c) { return is_alpha(c) || is_digit(c); }
inline bool is_xdigit(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Value of a hexadecimal digit, or -1.
inline int xdigit_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace qvx_ascii
