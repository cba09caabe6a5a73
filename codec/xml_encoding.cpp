#include "codec/xml_encoding.h"

#include <cstring>

const char* const xml_encoding_keywords[xml_encoding_count] = {
    "x-xml-entity", "x-xml-cdata", "x-xml-values", "quoted-printable", "base64", "x-base85",
    "x-quorvex",    "x-hex",       "x-csv",        "x-uuencode",       "8bit",   "binary",
};

const char* xml_encoding_keyword(int encoding) {
  if (encoding < 0 || encoding >= xml_encoding_count) return xml_encoding_keywords[x_xml_entity];
  return xml_encoding_keywords[encoding];
}

tag_xml_encoding xml_encoding_from_keyword(const char* keyword_text, bool* matched) {
  if (matched) *matched = false;
  if (keyword_text == nullptr) return x_xml_entity;
  // Pass over an opening quote or blanks, but never past the keyword's own
  // end (its closing quote or the tag's ">"), so an unknown keyword cannot
  // pick up a keyword from the text that follows it.
  const char* p = keyword_text;
  char open_quote = 0;
  while (*p && *p != 'x' && *p != 'q' && *p != 'b' && *p != '8') {
    if (*p == '>') return x_xml_entity;
    if (*p == '"' || *p == '\'') {
      if (open_quote) return x_xml_entity;
      open_quote = *p;
    }
    ++p;
  }
  for (int i = 0; i < xml_encoding_count; ++i) {
    const char* k = xml_encoding_keywords[i];
    std::size_t n = std::strlen(k);
    // strncmp stops at the text's NUL, so a short text never reads past it.
    if (std::strncmp(p, k, n) == 0) {
      if (matched) *matched = true;
      return static_cast<tag_xml_encoding>(i);
    }
  }
  return x_xml_entity;
}
