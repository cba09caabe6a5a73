// The encoded field: encoding by value, decoding by keyword, and the reader
// of "<name length=N encoding=\"keyword\">text</name>" inside larger text.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "codec/byte_codecs.h"
#include "codec/element_bytes.h"
#include "codec/xml_encoding.h"
#include "codec/xml_tags.h"
#include "codec/xml_text_codecs.h"

// xml_decode_field throws this plain integer when the start tag, the end
// tag or the encoding attribute of the field is missing.
constexpr int xml_field_missing = -112;

namespace qvx_detail {
template <typename T>
std::string encode_raw(const T* elements, std::size_t count) {
  element_bytes<T> b(elements, count);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}
}  // namespace qvx_detail

// The encoded text of count elements (without the element around it).
// T: unsigned char, char, long, float, double or a record type; records are
// written with tag in x-xml-values and x-csv. Encoding 0 and every value
// outside 0..11 give x-xml-entity; 9 gives the empty text; 10 and 11 give
// the elements' bytes unchanged.
template <typename T>
std::string xml_encode_string(const T* elements, std::size_t count, int encoding, const char* tag) {
  switch (encoding) {
    case x_xml_cdata: return x_xml_cdata_encode(elements, count);
    case x_xml_values:
      if constexpr (std::is_arithmetic_v<T>) return x_xml_values_encode(elements, count);
      else return x_xml_values_encode(elements, count, tag);
    case quoted_printable: return quoted_printable_encode(elements, count);
    case base64: return base64_encode(elements, count);
    case x_base85: return base85_encode(elements, count);
    case x_quorvex: return x_quorvex_encode(elements, count);
    case x_hex: return x_hex_encode(elements, count);
    case x_csv:
      if constexpr (std::is_arithmetic_v<T>) return x_csv_encode(elements, count);
      else return x_csv_encode(elements, count, tag);
    case x_uuencode: return std::string();
    case eight_bit:
    case binary: return qvx_detail::encode_raw(elements, count);
    default: return x_xml_entity_encode(elements, count);
  }
}

// As above; records take their tag from xml_record_tag<T>.
template <typename T>
std::string xml_encode_string(const T* elements, std::size_t count, int encoding) {
  if constexpr (std::is_arithmetic_v<T>) {
    return xml_encode_string(elements, count, encoding, nullptr);
  } else {
    return xml_encode_string(elements, count, encoding, xml_record_tag<T>::value);
  }
}

// Decodes length characters of text by the encoding the keyword text names
// (xml_encoding_from_keyword; no match decodes as x-xml-entity). Reads
// nothing at or past length; a length of 0 gives no bytes.
template <typename T = unsigned char>
std::vector<T> xml_decode_string(const char* text, std::size_t length, const char* keyword);
template <>
std::vector<unsigned char> xml_decode_string<unsigned char>(const char* text, std::size_t length,
                                                             const char* keyword);

// Finds the field "<" + name + " " in text and decodes its content, which
// runs from the first ">" after the start tag to the first "</" + name after
// it. The length and encoding attributes are read from the start tag only.
// The decoded count is the length attribute when it is a number from 1 to
// the content's characters, else the content's characters. A start tag
// without ">" decodes nothing. Throws xml_field_missing (-112) when the start
// tag, the end tag or the start tag's "encoding=\"" is missing.
template <typename T = unsigned char>
std::vector<T> xml_decode_field(const std::string& text, const char* name);
template <>
std::vector<unsigned char> xml_decode_field<unsigned char>(const std::string& text, const char* name);

// ---- number lists -------------------------------------------------------------

// Reads a comma-separated list as the schema reader does: at each start,
// line feeds and commas are skipped, a number is read (0 when none begins
// there) and appended; the next start follows the next ","; reading ends when
// no "," follows. T: float, double, long.
template <typename T>
std::vector<T> read_number_list(const char* text, std::size_t length);

// Decodes an encoded number list by its keyword: x-csv and x-xml-values
// (and an absent keyword, nullptr) use read_number_list; every other
// encoding decodes bytes and rebuilds the sizeof(T)-byte values from them
// (whole values only; the zero padding of base64, base85 and x-quorvex never
// makes a whole value). T: float, double, long.
template <typename T>
std::vector<T> xml_decode_numbers(const char* text, std::size_t length, const char* keyword);

// Decodes a number-list element as xml_extract_element cuts it ("<name
// length=N encoding=\"kw\">text</name", end tag's ">" optional): the content
// runs from the first ">" to the last "</" (or the end), and the encoding
// attribute of the start tag chooses the decoder; without one the content is
// read by read_number_list.
template <typename T>
std::vector<T> xml_read_number_list(const std::string& element);

extern template std::vector<float> read_number_list<float>(const char*, std::size_t);
extern template std::vector<double> read_number_list<double>(const char*, std::size_t);
extern template std::vector<long> read_number_list<long>(const char*, std::size_t);
extern template std::vector<float> xml_decode_numbers<float>(const char*, std::size_t, const char*);
extern template std::vector<double> xml_decode_numbers<double>(const char*, std::size_t, const char*);
extern template std::vector<long> xml_decode_numbers<long>(const char*, std::size_t, const char*);
extern template std::vector<float> xml_read_number_list<float>(const std::string&);
extern template std::vector<double> xml_read_number_list<double>(const std::string&);
extern template std::vector<long> xml_read_number_list<long>(const std::string&);

// ---- record lists ---------------------------------------------------------------

// Reads the records of a record-list element: every "<" + tag (followed by a
// tag terminator) starts one record, built by default construction and
// parse_xml(text from there, tag); the next is sought after the ">" that
// follows the next "</" + tag. Ends when no further record or end tag follows.
template <typename T>
std::vector<T> xml_decode_records(const std::string& element, const char* tag) {
  std::vector<T> out;
  const std::string close = std::string("</") + tag;
  std::string::size_type from = 0;
  while (from < element.size()) {
    const std::string::size_type at = xml_find_tag(element, tag, from);
    if (at == std::string::npos) break;
    std::string::size_type end_tag = element.find(close, at);
    std::string::size_type gt = end_tag == std::string::npos ? end_tag : element.find('>', end_tag);
    // Each record sees its own text only, from its start tag through its end tag.
    std::string::size_type stop = gt == std::string::npos ? element.size() : gt + 1;
    T rec;
    rec.parse_xml(element.substr(at, stop - at), tag);
    out.push_back(rec);
    if (gt == std::string::npos) break;
    from = gt + 1;
  }
  return out;
}
