/*
 * Turns encoded element text back into bytes or numbers. xml_decode_field locates a named field,
 * checks its tags and attributes, and passes content, count and keyword to xml_decode_string,
 * whose switch picks the decoder. Number lists enter through xml_read_number_list and split in
 * xml_decode_numbers: comma-separated text goes to read_number_list, while other encodings are
 * decoded to bytes first and then reinterpreted. Keywords are passed as pointers into the caller's
 * text, so that text must outlive the call.
 */
#include "codec/xml_field.h"

#include <cstring>
#include <limits>

#include "codec/number_text.h"

template <>
std::vector<unsigned char> xml_decode_string<unsigned char>(const char* text, std::size_t length,
                                                             const char* keyword) {
  if (text == nullptr || length == 0) return {};
  bool matched = false;
  tag_xml_encoding enc = xml_encoding_from_keyword(keyword, &matched);
  switch (enc) {
    case x_xml_cdata: return x_xml_cdata_decode<unsigned char>(text, length);
    case x_xml_values: return x_xml_values_decode<unsigned char>(text, length);
    case quoted_printable: return quoted_printable_decode<unsigned char>(text, length);
    case base64: return base64_decode<unsigned char>(text, length);
    case x_base85: return base85_decode<unsigned char>(text, length);
    case x_quorvex: return x_quorvex_decode<unsigned char>(text, length);
    case x_hex: return x_hex_decode<unsigned char>(text, length);
    case x_csv: return x_csv_decode<unsigned char>(text, length);
    // This keyword is recognised but yields no bytes, whatever the content.
    case x_uuencode: return {};
    case eight_bit:
    case binary: return std::vector<unsigned char>(text, text + length);
    // Reached for x_xml_entity, which is also the value that a null or unknown keyword maps to.
    default: return x_xml_entity_decode<unsigned char>(text, length);
  }
}

template <>
std::vector<unsigned char> xml_decode_field<unsigned char>(const std::string& text, const char* name) {
  // The trailing blank keeps "<pot " from matching a longer name such as "<potential ", but it
  // also means that a start tag without attributes, "<pot>", counts as missing.
  const std::string start_tag = std::string("<") + name + " ";
  const std::size_t start = text.find(start_tag);
  if (start == std::string::npos) throw xml_field_missing;
  const std::size_t end_tag = text.find(std::string("</") + name, start);
  if (end_tag == std::string::npos) throw xml_field_missing;
  // The attributes are read from the start tag only, so text after it (the
  // content, a later element) never stands in for a missing one.
  const std::size_t gt = text.find('>', start);
  // In <pot encoding="x-hex"</pot> the first ">" belongs to the end tag, so the start tag counts
  // as unclosed and the result is empty.
  const bool closed = gt != std::string::npos && gt < end_tag;
  const std::string start_text = text.substr(start, (closed ? gt : end_tag) - start);
  static const char encoding_attr[] = "encoding=\"";
  const std::size_t enc = start_text.find(encoding_attr);
  if (enc == std::string::npos) throw xml_field_missing;
  // The keyword text starts at the opening quote, so an unknown keyword ends
  // at its closing quote (or at the tag's ">").
  const char* keyword = text.c_str() + start + enc + std::strlen(encoding_attr) - 1;

  // Placed after the attribute check, so an unclosed start tag without an encoding still throws.
  if (!closed) return {};  // the start tag never closes
  const std::size_t content = gt + 1;
  const std::size_t available = end_tag - content;

  // The length attribute is trusted only when it stays inside the field.
  std::size_t count = available;
  const std::size_t len_attr = start_text.find("length=");
  if (len_attr != std::string::npos) {
    const char* p = start_text.c_str() + len_attr + 7;
    const char* end = start_text.c_str() + start_text.size();
    long long n = 0;
    // With six characters of content, length=4 decodes four, while length=9 or length=0 falls back
    // to all six. The n >= 1 test comes before the cast, which would turn a negative number into a
    // huge one.
    if (read_number(p, end, n) && n >= 1 && static_cast<unsigned long long>(n) <= available)
      count = static_cast<std::size_t>(n);
  }
  return xml_decode_string<unsigned char>(text.c_str() + content, count, keyword);
}

// ---- number lists -------------------------------------------------------------------

template <typename T>
std::vector<T> read_number_list(const char* text, std::size_t length) {
  std::vector<T> out;
  const char* p = text;
  const char* end = text + length;
  // The body runs at least once, so even empty text gives one value, 0. "1,x,3" gives 1, 0, 3, but
  // "1,,3" gives 1, 3 because the skip above the read swallows repeated commas.
  for (;;) {
    while (p < end && (*p == '\n' || *p == ',')) ++p;
    T value = 0;
    if (!read_number(p, end, value)) value = 0;
    out.push_back(value);
    const void* comma = std::memchr(p, ',', static_cast<std::size_t>(end - p));
    if (comma == nullptr) break;
    p = static_cast<const char*>(comma) + 1;
  }
  return out;
}

template <typename T>
std::vector<T> xml_decode_numbers(const char* text, std::size_t length, const char* keyword) {
  if (keyword != nullptr) {
    tag_xml_encoding enc = xml_encoding_from_keyword(keyword);
    // An unknown keyword comes back as x_xml_entity and takes the byte route; only a null keyword
    // reaches the list reader without naming it.
    if (enc != x_csv && enc != x_xml_values) {
      std::vector<unsigned char> bytes = xml_decode_string<unsigned char>(text, length, keyword);
      std::vector<T> out(bytes.size() / sizeof(T));
      // memcpy avoids reading T through a possibly misaligned byte pointer. The values are taken
      // in the machine's own byte order, and ten bytes give two four-byte floats with two bytes
      // left over.
      if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
      return out;
    }
  }
  return read_number_list<T>(text, length);
}

template <typename T>
std::vector<T> xml_read_number_list(const std::string& element) {
  const std::size_t gt = element.find('>');
  if (gt == std::string::npos) return {};
  const std::size_t content = gt + 1;
  std::size_t close = element.rfind("</");
  // Without this, a "</" found before the content would make close - content wrap round to a huge
  // length.
  if (close == std::string::npos || close < content) close = element.size();
  const char* keyword = nullptr;
  const std::size_t enc = element.find("encoding=");
  // The bound keeps an "encoding=" inside the content from being taken for the attribute. The 9 is
  // the length of "encoding=", so the keyword starts at its opening quote.
  if (enc != std::string::npos && enc < gt) keyword = element.c_str() + enc + 9;
  return xml_decode_numbers<T>(element.c_str() + content, close - content, keyword);
}

// The template bodies are visible only in this file, so another element type needs a line here and
// a matching extern template in the header.
template std::vector<float> read_number_list<float>(const char*, std::size_t);
template std::vector<double> read_number_list<double>(const char*, std::size_t);
template std::vector<long> read_number_list<long>(const char*, std::size_t);
template std::vector<float> xml_decode_numbers<float>(const char*, std::size_t, const char*);
template std::vector<double> xml_decode_numbers<double>(const char*, std::size_t, const char*);
template std::vector<long> xml_decode_numbers<long>(const char*, std::size_t, const char*);
template std::vector<float> xml_read_number_list<float>(const std::string&);
template std::vector<double> xml_read_number_list<double>(const std::string&);
template std::vector<long> xml_read_number_list<long>(const std::string&);
