// XML text encodings: x-xml-entity, x-xml-cdata, x-xml-values and x-csv.
//
// Encoders exist for bytes, chars, 64-bit integers, floats and record types;
// records are written through their own print_xml(0, 0, 0, tag) in the
// value-list and CSV encodings and as their bytes (element_bytes.h) in the
// entity and CDATA encodings. Decoders exist for bytes only; they read
// nothing at or past length and never fail.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "codec/element_bytes.h"
#include "codec/number_text.h"
#include "codec/xml_indent.h"

// Element name under which a record type stands in a record list. Record
// classes specialise it, e.g.
//   template <> struct xml_record_tag<coordinate_t> {
//     static constexpr const char* value = "coordinate_t"; };
// The encoders that take an explicit tag do not need it.
template <typename T>
struct xml_record_tag;

// x-csv breaks a line once it holds this many characters, indentation included.
constexpr std::size_t csv_line_width = 74;

// ---- entity table ---------------------------------------------------------

// Entity text ("&name;") of the first table entry for b, or "&#%.3d;".
std::string xml_entity_for_char(unsigned char b);

// Byte for the entity that starts at text[0] == '&', looking at no more than
// available characters (the entity ends at the first ';' or after 31
// characters). Numeric entities keep the low 8 bits of their value. An
// unknown entity writes "Unknown XML entity \"%s\"\n" to standard error and
// gives '&'; *recognised (when given) tells which case happened.
unsigned char xml_entity_to_char(const char* text, std::size_t available, bool* recognised = nullptr);

// ---- byte cores -------------------------------------------------------------

std::string x_xml_entity_encode_bytes(const unsigned char* bytes, std::size_t n);
std::string x_xml_cdata_encode_bytes(const unsigned char* bytes, std::size_t n);

// Incremental x-csv writer: opens with a line feed and the indentation of
// the level raised by 2, and after add(…, last=true) writes the closing line
// feed and lowers the level again. Every value but the last is followed by
// ","; a line break follows once the line holds csv_line_width characters.
class csv_writer {
 public:
  explicit csv_writer(std::string& out);
  void add(const std::string& value, bool last);
  // Closes a list that had no values.
  void finish_empty();

 private:
  std::string& out_;
  std::size_t line_start_;
};

// x-csv text of bytes or characters, each an unsigned decimal 0..255.
std::string csv_encode_chars(const unsigned char* bytes, std::size_t n);
std::string csv_encode_chars(const char* chars, std::size_t n);

// Text of one number in the value encodings: bytes and chars as 0..255 in
// x-csv; other integers in decimal; floats with 6 significant digits.
template <typename T>
std::string csv_number_text(T v) {
  if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, char> ||
                std::is_same_v<T, signed char>) {
    return std::to_string(static_cast<unsigned>(static_cast<unsigned char>(v)));
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(v);
  } else {
    return format_general(static_cast<double>(v), csv_float_digits);
  }
}

// ---- encoders ---------------------------------------------------------------

template <typename T>
std::string x_xml_entity_encode(const T* elements, std::size_t count) {
  element_bytes<T> b(elements, count);
  return x_xml_entity_encode_bytes(b.data(), b.size());
}

template <typename T>
std::string x_xml_cdata_encode(const T* elements, std::size_t count) {
  element_bytes<T> b(elements, count);
  return x_xml_cdata_encode_bytes(b.data(), b.size());
}

// Records: each record's print_xml(0, 0, 0, tag), one after another.
template <typename T>
std::string x_xml_values_encode(const T* elements, std::size_t count, const char* tag) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += elements[i].print_xml(0, 0, 0, tag);
  return out;
}

// Numbers joined by ","; bytes and chars stand as the characters they are.
template <typename T>
std::string x_xml_values_encode(const T* elements, std::size_t count) {
  if constexpr (std::is_arithmetic_v<T>) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      if (i) out += ',';
      if constexpr (sizeof(T) == 1 && std::is_integral_v<T>)
        out += static_cast<char>(elements[i]);
      else
        out += csv_number_text(elements[i]);
    }
    return out;
  } else {
    return x_xml_values_encode(elements, count, xml_record_tag<T>::value);
  }
}

// Records: each record's XML, followed by "," except the last.
template <typename T>
std::string x_csv_encode(const T* elements, std::size_t count, const char* tag) {
  std::string out;
  csv_writer w(out);
  if (count == 0) w.finish_empty();
  for (std::size_t i = 0; i < count; ++i) w.add(elements[i].print_xml(0, 0, 0, tag), i + 1 == count);
  return out;
}

template <typename T>
std::string x_csv_encode(const T* elements, std::size_t count) {
  if constexpr (std::is_arithmetic_v<T>) {
    std::string out;
    csv_writer w(out);
    if (count == 0) w.finish_empty();
    for (std::size_t i = 0; i < count; ++i) w.add(csv_number_text(elements[i]), i + 1 == count);
    return out;
  } else {
    return x_csv_encode(elements, count, xml_record_tag<T>::value);
  }
}

// ---- decoders (T = unsigned char) ---------------------------------------------

template <typename T = unsigned char>
std::vector<T> x_xml_entity_decode(const char* text, std::size_t length);
template <typename T = unsigned char>
std::vector<T> x_xml_cdata_decode(const char* text, std::size_t length);
// One non-blank character per value; blanks and "," separate values.
template <typename T = unsigned char>
std::vector<T> x_xml_values_decode(const char* text, std::size_t length);
// Every run of non-digits separates two numbers; each keeps its low 8 bits.
template <typename T = unsigned char>
std::vector<T> x_csv_decode(const char* text, std::size_t length);

template <> std::vector<unsigned char> x_xml_entity_decode<unsigned char>(const char*, std::size_t);
template <> std::vector<unsigned char> x_xml_cdata_decode<unsigned char>(const char*, std::size_t);
template <> std::vector<unsigned char> x_xml_values_decode<unsigned char>(const char*, std::size_t);
template <> std::vector<unsigned char> x_csv_decode<unsigned char>(const char*, std::size_t);
