/*
 * Converts byte strings to and from four text forms: entity text, CDATA sections, value lists and
 * comma-separated decimals. The entity and CDATA encoders and decoders share one table of named
 * entities, with a numeric form as fallback for bytes that have no name. The comma-separated
 * encoder goes through csv_writer, which appends to a string owned by the caller and moves the
 * shared indentation level, so each list that is opened must also be closed. The decoders scan
 * once from left to right, stay within the given length and keep text they cannot interpret as
 * plain characters.
 */
#include "codec/xml_text_codecs.h"

#include <cstdio>
#include <cstring>

#include "codec/char_class.h"

namespace {

struct entity_entry {
  unsigned char byte;
  const char* text;
};

// Order matters: a byte encodes as its first entry; every entry decodes.
const entity_entry entity_table[] = {
    {7, "&bel;"},       {10, "&lf;"},       {13, "&cr;"},        {32, "&sp;"},       {33, "&excl;"},
    {34, "&quot;"},     {34, "&dquot;"},    {35, "&num;"},       {36, "&dollar;"},   {37, "&percnt;"},
    {38, "&amp;"},      {39, "&apos;"},     {40, "&lpar;"},      {41, "&rpar;"},     {42, "&ast;"},
    {43, "&plus;"},     {44, "&comma;"},    {45, "&hyphen;"},    {45, "&minus;"},    {46, "&period;"},
    {47, "&sol;"},      {58, "&colon;"},    {59, "&semi;"},      {60, "&lt;"},       {61, "&equals;"},
    {62, "&gt;"},       {63, "&quest;"},    {64, "&commat;"},    {91, "&lsqb;"},     {92, "&bsol;"},
    {93, "&rsqb;"},     {94, "&circ;"},     {95, "&lowbar;"},    {95, "&horbar;"},   {96, "&grave;"},
    {123, "&lcub;"},    {124, "&verbar;"},  {125, "&rcub;"},     {126, "&tilde;"},   {130, "&lsquor;"},
    {132, "&ldquor;"},  {133, "&ldots;"},   {138, "&Scaron;"},   {139, "&lsaquo;"},  {140, "&OElig;"},
    {145, "&lsquo;"},   {145, "&rsquor;"},  {146, "&rsquo;"},    {147, "&ldquo;"},   {147, "&rdquor;"},
    {148, "&rdquo;"},   {149, "&bull;"},    {150, "&ndash;"},    {150, "&endash;"},  {151, "&mdash;"},
    {151, "&emdash;"},
    // Latin-1, 160 to 255 in byte order.
    {160, "&nbsp;"},    {161, "&iexcl;"},   {162, "&cent;"},     {163, "&pound;"},   {164, "&curren;"},
    {165, "&yen;"},     {166, "&brvbar;"},  {167, "&sect;"},     {168, "&uml;"},     {169, "&copy;"},
    {170, "&ordf;"},    {171, "&laquo;"},   {172, "&not;"},      {173, "&shy;"},     {174, "&reg;"},
    {175, "&macr;"},    {176, "&deg;"},     {177, "&plusmn;"},   {178, "&sup2;"},    {179, "&sup3;"},
    {180, "&acute;"},   {181, "&micro;"},   {182, "&para;"},     {183, "&middot;"},  {184, "&cedil;"},
    {185, "&sup1;"},    {186, "&ordm;"},    {187, "&raquo;"},    {188, "&frac14;"},  {189, "&frac12;"},
    {190, "&frac34;"},  {191, "&iquest;"},  {192, "&Agrave;"},   {193, "&Aacute;"},  {194, "&Acirc;"},
    {195, "&Atilde;"},  {196, "&Auml;"},    {197, "&Aring;"},    {198, "&AElig;"},   {199, "&Ccedil;"},
    {200, "&Egrave;"},  {201, "&Eacute;"},  {202, "&Ecirc;"},    {203, "&Euml;"},    {204, "&Igrave;"},
    {205, "&Iacute;"},  {206, "&Icirc;"},   {207, "&Iuml;"},     {208, "&ETH;"},     {209, "&Ntilde;"},
    {210, "&Ograve;"},  {211, "&Oacute;"},  {212, "&Ocirc;"},    {213, "&Otilde;"},  {214, "&Ouml;"},
    {215, "&times;"},   {216, "&Oslash;"},  {217, "&Ugrave;"},   {218, "&Uacute;"},  {219, "&Ucirc;"},
    {220, "&Uuml;"},    {221, "&Yacute;"},  {222, "&THORN;"},    {223, "&szlig;"},   {224, "&agrave;"},
    {225, "&aacute;"},  {226, "&acirc;"},   {227, "&atilde;"},   {228, "&auml;"},    {229, "&aring;"},
    {230, "&aelig;"},   {231, "&ccedil;"},  {232, "&egrave;"},   {233, "&eacute;"},  {234, "&ecirc;"},
    {235, "&euml;"},    {236, "&igrave;"},  {237, "&iacute;"},   {238, "&icirc;"},   {239, "&iuml;"},
    {240, "&eth;"},     {241, "&ntilde;"},  {242, "&ograve;"},   {243, "&oacute;"},  {244, "&ocirc;"},
    {245, "&otilde;"},  {246, "&ouml;"},    {247, "&divide;"},   {248, "&oslash;"},  {249, "&ugrave;"},
    {250, "&uacute;"},  {251, "&ucirc;"},   {252, "&uuml;"},     {253, "&yacute;"},  {254, "&thorn;"},
    {255, "&yuml;"},
};
// Pins the table size, so adding or removing an entry means changing this number too.
static_assert(sizeof(entity_table) / sizeof(entity_table[0]) == 152, "entity table has 152 entries");

constexpr std::size_t entity_max_chars = 31;  // of an entity's text before its ';'

// Writes at least three digits: 7 becomes "&#007;" and 200 becomes "&#200;". Either way that is
// six characters and the NUL, which fits the buffer.
std::string numeric_entity(unsigned char b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "&#%.3d;", static_cast<int>(b));
  return buf;
}

// Continues after an entity at text[p] == '&': the position after its ';'
// within length, or length when there is none (decoding then ends).
std::size_t after_entity(const char* text, std::size_t p, std::size_t length) {
  const void* semi = std::memchr(text + p, ';', length - p);
  if (semi == nullptr) return length;
  return static_cast<std::size_t>(static_cast<const char*>(semi) - text) + 1;
}

}  // namespace

// The scan stops at the first match, which is why 34 gives "&quot;" although "&dquot;" also
// decodes to 34.
std::string xml_entity_for_char(unsigned char b) {
  for (const entity_entry& e : entity_table)
    if (e.byte == b) return e.text;
  return numeric_entity(b);
}

// Collects the entity's text, tries the table and then the numeric form. It returns only the byte;
// callers find where the entity ends with after_entity.
unsigned char xml_entity_to_char(const char* text, std::size_t available, bool* recognised) {
  if (recognised) *recognised = false;
  // The limit counts the leading '&' and keeps the scan inside the caller's text.
  std::size_t limit = available < entity_max_chars ? available : entity_max_chars;
  std::size_t n = 0;
  while (n < limit && text[n] != ';' && text[n] != '\0') ++n;
  std::string entity(text, n);
  // The ';' is added whatever ended the scan, so "&amp" cut off by the end of the text still
  // matches "&amp;".
  entity += ';';
  for (const entity_entry& e : entity_table) {
    if (entity == e.text) {
      if (recognised) *recognised = true;
      return e.byte;
    }
  }
  if (entity.size() > 2 && entity[1] == '#') {
    // Decimal number with optional blanks and sign; only the low 8 bits
    // are kept, so long digit runs cannot overflow.
    std::size_t q = 2;
    while (q < entity.size() && qvx_ascii::is_space(qvx_ascii::byte(entity[q]))) ++q;
    bool negative = false;
    if (q < entity.size() && (entity[q] == '+' || entity[q] == '-')) negative = entity[q++] == '-';
    unsigned value = 0;
    bool digits = false;
    while (q < entity.size() && qvx_ascii::is_digit(qvx_ascii::byte(entity[q]))) {
      // Masking at every step gives the same low 8 bits as masking once at the end: "&#300;" runs
      // through 3 and 30 to 300, which is kept as 44.
      value = (value * 10 + static_cast<unsigned>(entity[q] - '0')) & 0xffu;
      digits = true;
      ++q;
    }
    // Characters after the digits are ignored, while "&#;" has no digits and falls through to the
    // unknown case.
    if (digits) {
      if (recognised) *recognised = true;
      // A negative number wraps modulo 256, so "&#-1;" gives 255; the mask brings the 256 that
      // "-0" produces back to 0.
      return static_cast<unsigned char>(negative ? (256u - value) & 0xffu : value);
    }
  }
  std::fprintf(stderr, "Unknown XML entity \"%s\"\n", entity.c_str());
  return '&';
}

// Non-printable bytes take the numeric form even when the table has a name for them: a line feed
// becomes "&#010;", not "&lf;". The table is used just for the five markup characters.
std::string x_xml_entity_encode_bytes(const unsigned char* bytes, std::size_t n) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char b = bytes[i];
    if (!qvx_ascii::is_print(b))
      out += numeric_entity(b);
    else if (b == '"' || b == '&' || b == '\'' || b == '<' || b == '>')
      out += xml_entity_for_char(b);
    else
      out += static_cast<char>(b);
  }
  return out;
}

std::string x_xml_cdata_encode_bytes(const unsigned char* bytes, std::size_t n) {
  std::string out;
  // The extra 12 characters are the nine of the opening mark and the three of the closing one;
  // escapes can still make the string grow.
  out.reserve(n + 12);
  out += "<![CDATA[";
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char b = bytes[i];
    if (b < 32) {
      char buf[8];
      // The doubled '&' marks an escape, since a single '&' is ordinary text inside CDATA. Byte 10
      // becomes "&&#10;".
      std::snprintf(buf, sizeof buf, "&&#%.2d;", static_cast<int>(b));
      out += buf;
    } else if (b == ']' && i + 2 < n && bytes[i + 1] == ']' && bytes[i + 2] == '>') {
      // A literal "]]>" in the data would end the section early, so it is replaced as a whole. The
      // index moves by 2 here and by 1 in the loop header, past all three bytes.
      out += "&&endcdt;";
      i += 2;
    } else {
      out += static_cast<char>(b);
    }
  }
  out += "]]>";
  return out;
}

// ---- x-csv ---------------------------------------------------------------------------

csv_writer::csv_writer(std::string& out) : out_(out) {
  out_ += '\n';
  out_ += xml_indent(2);
  // An offset stays valid when out_ reallocates. It points behind the indentation, so add() has to
  // count the indentation separately.
  line_start_ = out_.size();
}

void csv_writer::add(const std::string& value, bool last) {
  out_ += value;
  if (last) {
    out_ += '\n';
    out_ += xml_indent(-2);
    return;
  }
  out_ += ',';
  std::size_t indent = static_cast<std::size_t>(xml_indent_level < xml_max_indent ? xml_indent_level : xml_max_indent);
  // The check comes after the comma, so a line may run past the width by part of its last value.
  // With an indentation of 2, eighteen values of the form "100," make 72 + 2 = 74 characters and
  // the line breaks.
  if (out_.size() - line_start_ + indent >= csv_line_width) {
    out_ += '\n';
    out_ += xml_indent(0);
    line_start_ = out_.size();
  }
}

// Lowers the level that the constructor raised; without values there is no last add() to do it.
void csv_writer::finish_empty() {
  out_ += '\n';
  out_ += xml_indent(-2);
}

std::string csv_encode_chars(const unsigned char* bytes, std::size_t n) { return x_csv_encode(bytes, n); }
std::string csv_encode_chars(const char* chars, std::size_t n) { return x_csv_encode(chars, n); }

// ---- decoders ------------------------------------------------------------------------

template <>
std::vector<unsigned char> x_xml_entity_decode<unsigned char>(const char* text, std::size_t length) {
  std::vector<unsigned char> out;
  // No entity decodes to more than one byte, so this reservation is enough.
  out.reserve(length);
  std::size_t p = 0;
  while (p < length) {
    if (text[p] != '&') {
      out.push_back(static_cast<unsigned char>(text[p++]));
      continue;
    }
    bool known = false;
    out.push_back(xml_entity_to_char(text + p, length - p, &known));
    // After an unknown entity only the '&' is consumed, so the rest follows as plain text and
    // "&foo;" comes out unchanged.
    p = known ? after_entity(text, p, length) : p + 1;
  }
  return out;
}

template <>
std::vector<unsigned char> x_xml_cdata_decode<unsigned char>(const char* text, std::size_t length) {
  static const char open[] = "<![CDATA[";
  static const char close[] = "]]>";
  static const char end_escape[] = "&&endcdt;";
  std::vector<unsigned char> out;
  out.reserve(length);
  std::size_t p = 0, end = length;
  // Both marks are optional, so bare CDATA content decodes as well. Once the opening mark is
  // skipped, p is at most end, which keeps the unsigned end - p from wrapping.
  if (end >= 9 && std::memcmp(text, open, 9) == 0) p = 9;
  if (end - p >= 3 && std::memcmp(text + end - 3, close, 3) == 0) end -= 3;
  while (p < end) {
    if (text[p] != '&') {
      out.push_back(static_cast<unsigned char>(text[p++]));
      continue;
    }
    // Tested before the general "&&" case, because the entity table has no "&endcdt;" and the
    // lookup would report it as unknown.
    if (end - p >= 9 && std::memcmp(text + p, end_escape, 9) == 0) {
      out.push_back(']');
      out.push_back(']');
      out.push_back('>');
      p += 9;
    } else if (p + 1 < end && text[p + 1] == '&') {
      bool known = false;
      out.push_back(xml_entity_to_char(text + p + 1, end - p - 1, &known));
      // The entity starts at the second '&'. If it is unknown, one '&' has been written and the
      // second is examined again, so "&&x" comes out as it stood.
      p = known ? after_entity(text, p + 1, end) : p + 1;
    } else {
      out.push_back('&');
      ++p;
    }
  }
  return out;
}

template <>
std::vector<unsigned char> x_xml_values_decode<unsigned char>(const char* text, std::size_t length) {
  std::vector<unsigned char> out;
  std::size_t p = 0;
  while (p < length && qvx_ascii::is_space(qvx_ascii::byte(text[p]))) ++p;
  while (p < length) {
    // The first character of a value is taken as it is, whatever it may be; separators are skipped
    // only after it. "a, b" and "ab" both give two values.
    out.push_back(static_cast<unsigned char>(text[p++]));
    while (p < length && (text[p] == ',' || qvx_ascii::is_space(qvx_ascii::byte(text[p])))) ++p;
  }
  return out;
}

// A sign or a decimal point separates numbers like any other non-digit: "12,-300" gives 12 and
// then 44, the low 8 bits of 300.
template <>
std::vector<unsigned char> x_csv_decode<unsigned char>(const char* text, std::size_t length) {
  std::vector<unsigned char> out;
  std::size_t p = 0;
  for (;;) {
    while (p < length && !qvx_ascii::is_digit(qvx_ascii::byte(text[p]))) ++p;
    if (p >= length) break;
    unsigned value = 0;  // low 8 bits only: long digit runs cannot overflow
    while (p < length && qvx_ascii::is_digit(qvx_ascii::byte(text[p])))
      value = (value * 10 + static_cast<unsigned>(text[p++] - '0')) & 0xffu;
    out.push_back(static_cast<unsigned char>(value));
  }
  return out;
}
