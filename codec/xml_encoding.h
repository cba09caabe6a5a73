// The twelve text encodings of list and blob fields and their keywords.
#pragma once

#include <cstdint>

enum tag_xml_encoding : std::int32_t {
  x_xml_entity = 0,
  x_xml_cdata = 1,
  x_xml_values = 2,
  quoted_printable = 3,
  base64 = 4,
  x_base85 = 5,
  x_quorvex = 6,
  x_hex = 7,
  x_csv = 8,
  x_uuencode = 9,
  eight_bit = 10,
  binary = 11,
};

constexpr int xml_encoding_count = 12;

// Keyword of each encoding, indexed by its value. No keyword begins another;
// their first letters are x, q, b and 8.
extern const char* const xml_encoding_keywords[xml_encoding_count];

// Keyword to write for an encoding value; values outside 0..11 write
// "x-xml-entity", the encoding they are encoded with.
const char* xml_encoding_keyword(int encoding);

// Encoding named by a keyword text: characters other than x, q, b and 8 are
// passed over (an opening quote, blanks), but not past a second quote or a
// ">"; then the first keyword in value order that the text begins with wins,
// whatever follows it (the closing quote) being ignored. Matching stops at
// the text's NUL. A text matching no keyword gives x_xml_entity; *matched
// (when given) tells whether one matched.
tag_xml_encoding xml_encoding_from_keyword(const char* keyword_text, bool* matched = nullptr);
