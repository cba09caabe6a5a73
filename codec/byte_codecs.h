// Byte-to-text encodings: quoted-printable, base64, base85, x-quorvex, hex.
//
// Encoders take count elements of any element type (numbers or records)
// and encode their bytes (see element_bytes.h). Decoders exist for bytes
// only; they read nothing at or past length, never fail, and decode
// malformed text as far as it goes. Line separators are LF CR ("\n\r").
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "codec/element_bytes.h"

// Byte-level cores.
std::string quoted_printable_encode_bytes(const unsigned char* bytes, std::size_t n);
std::string base64_encode_bytes(const unsigned char* bytes, std::size_t n);
std::string base85_encode_bytes(const unsigned char* bytes, std::size_t n);
std::string x_quorvex_encode_bytes(const unsigned char* bytes, std::size_t n);
std::string x_hex_encode_bytes(const unsigned char* bytes, std::size_t n);

template <typename T>
std::string quoted_printable_encode(const T* elements, std::size_t count) {
  element_bytes<T> b(elements, count);
  return quoted_printable_encode_bytes(b.data(), b.size());
}
template <typename T>
std::string base64_encode(const T* elements, std::size_t count) {
  element_bytes<T> b(elements, count);
  return base64_encode_bytes(b.data(), b.size());
}
template <typename T>
std::string base85_encode(const T* elements, std::size_t count) {
  element_bytes<T> b(elements, count);
  return base85_encode_bytes(b.data(), b.size());
}
template <typename T>
std::string x_quorvex_encode(const T* elements, std::size_t count) {
  element_bytes<T> b(elements, count);
  return x_quorvex_encode_bytes(b.data(), b.size());
}
template <typename T>
std::string x_hex_encode(const T* elements, std::size_t count) {
  element_bytes<T> b(elements, count);
  return x_hex_encode_bytes(b.data(), b.size());
}

// Decoders (T = unsigned char only).
// Quoted-printable: "=" and the two characters after it give one byte, the
// pair's hex value (of its leading hex digits when malformed), except the
// soft break "=\n\r", which gives none; an "=" cut short stays as it is.
template <typename T = unsigned char>
std::vector<T> quoted_printable_decode(const char* text, std::size_t length);
template <typename T = unsigned char>
std::vector<T> base64_decode(const char* text, std::size_t length);
// A base85 group yields four bytes, so the result is padded with zeros to a
// multiple of four; base64 and x-quorvex pad to a multiple of three.
template <typename T = unsigned char>
std::vector<T> base85_decode(const char* text, std::size_t length);
template <typename T = unsigned char>
std::vector<T> x_quorvex_decode(const char* text, std::size_t length);
template <typename T = unsigned char>
std::vector<T> x_hex_decode(const char* text, std::size_t length);

template <> std::vector<unsigned char> quoted_printable_decode<unsigned char>(const char*, std::size_t);
template <> std::vector<unsigned char> base64_decode<unsigned char>(const char*, std::size_t);
template <> std::vector<unsigned char> base85_decode<unsigned char>(const char*, std::size_t);
template <> std::vector<unsigned char> x_quorvex_decode<unsigned char>(const char*, std::size_t);
template <> std::vector<unsigned char> x_hex_decode<unsigned char>(const char*, std::size_t);

// Character classes of the base64 and base85 alphabets (ASCII codes only;
// 128 and above are false). base64 includes the pad "=".
bool is_base64_char(char c);
bool is_base85_char(char c);

extern const char base64_alphabet[65];
extern const char base85_alphabet[86];
