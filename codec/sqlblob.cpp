/*
 * Holds the out-of-line members of the byte blob and the reader that fills it from element text.
 * Stream input is first collapsed to single blanks and then handed to read_blob_element, which
 * finds the start tag, content and keyword and lets xml_decode_string produce the bytes. Each
 * constructor allocates a vector, which the other members rely on when they dereference bytes
 * unchecked.
 */
#include "codec/sqlblob.h"

#include <string>

#include "codec/xml_field.h"

sqlblob<unsigned char>::sqlblob(tag_xml_encoding enc) : encoding(enc), bytes(new std::vector<unsigned char>) {}

sqlblob<unsigned char>::sqlblob(const std::string& raw, tag_xml_encoding enc)
    : encoding(enc), bytes(new std::vector<unsigned char>(raw.begin(), raw.end())) {}

sqlblob<unsigned char>::sqlblob(const sqlblob& other)
    : encoding(other.encoding), bytes(new std::vector<unsigned char>(*other.bytes)) {}

sqlblob<unsigned char>& sqlblob<unsigned char>::operator=(const sqlblob& other) {
  if (this == &other) return *this;
  // The new vector is complete before reset frees the old one, and encoding changes last, so a
  // failed allocation leaves this blob as it was.
  bytes.reset(new std::vector<unsigned char>(*other.bytes));
  encoding = other.encoding;
  return *this;
}

std::string sqlblob<unsigned char>::print_hex() const {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes->size() * 2);
  for (unsigned char b : *bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::istream& operator>>(std::istream& in, sqlblob<unsigned char>& blob) {
  // Every run of white space becomes one blank.
  std::string text, word;
  // The loop ends only when an extraction fails, so the returned stream tests false even after a
  // blob was read.
  while (in >> word) {
    text += word;
    text += ' ';
  }
  read_blob_element(text, blob);
  return in;
}

void read_blob_element(const std::string& text, sqlblob<unsigned char>& blob) {
  static const char* const default_keyword = "x-xml-entity";
  const std::size_t s = text.find('<');
  if (s == std::string::npos) {
    blob.bytes.reset(new std::vector<unsigned char>);
    blob.encoding = x_xml_entity;
    return;
  }
  const std::size_t name_end = text.find_first_of(" \t\n\r\v\f>", s + 1);
  const std::string name = text.substr(s + 1, name_end == std::string::npos ? std::string::npos : name_end - s - 1);
  const std::size_t g = text.find('>', s);

  const char* keyword = default_keyword;
  const std::size_t enc = text.find("encoding=", s);
  if (enc != std::string::npos && (g == std::string::npos || enc < g)) keyword = text.c_str() + enc + 9;

  // For <pot encoding="x-hex">0A</pot>, g is 21, so begin is 22, end is 24 and two characters are
  // decoded; the keyword pointer starts at the quote, index 14.
  std::size_t begin = g == std::string::npos ? text.size() : g + 1;  // no ">": no content
  std::size_t end = text.find("</" + name, begin);
  if (end == std::string::npos) end = text.size();  // no end tag: content runs to the end

  // Decoding finishes before the old bytes are released. The keyword may point into text, so text
  // must stay unchanged until the encoding is set below.
  blob.bytes.reset(new std::vector<unsigned char>(
      xml_decode_string<unsigned char>(text.c_str() + begin, end - begin, keyword)));
  blob.encoding = xml_encoding_from_keyword(keyword);
}
