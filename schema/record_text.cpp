/*
 * Converts single column values to and from their SQL and XML text, and splits a record's XML
 * element into its direct children. The XML readers both locate the value through xml_value_start,
 * and text then passes through entity decoding into store_text, which fixes the width.
 * child_elements scans once, in its constructor, and keeps only offsets; find and text resolve
 * them against the caller's string, held by reference, so that string must outlive the object and
 * stay unchanged.
 */
#include "schema/record_text.h"

#include <cstring>
#include <string>

#include "codec/char_class.h"
#include "codec/number_text.h"
#include "codec/sql_value_list.h"
#include "codec/xml_field.h"
#include "codec/xml_tags.h"
#include "codec/xml_text_codecs.h"

namespace qvx {

std::string integer_text(long v) { return std::to_string(v); }

std::string real_text(double v) { return format_general(v, schema_real_digits); }

// The length scan is bounded by width, so a column filled to its last byte without a NUL is not
// read past its end.
std::string sql_text_value(const char* column, std::size_t width) {
  return sql_quote_text(std::string(column, strnlen(column, width)));
}

template <typename T>
void read_sql_number(const std::string& value, T& column) {
  const char* p = value.data();
  const char* end = p + value.size();
  while (p < end && qvx_ascii::is_space(qvx_ascii::byte(*p))) ++p;
  if (p == end) return;  // empty or blank: the column keeps its value
  T v{};
  if (read_number(p, end, v))
    column = v;
  else
    column = T(0);
}

// The template bodies are visible only here, so a further column type needs its own instantiation
// line or callers fail to link.
template void read_sql_number<long>(const std::string&, long&);
template void read_sql_number<float>(const std::string&, float&);
template void read_sql_number<double>(const std::string&, double&);

std::size_t xml_value_start(const std::string& element) {
  std::size_t p = element.find('>');
  // Returning the size gives callers an empty range: numbers become 0 and text columns are
  // cleared.
  if (p == std::string::npos) return element.size();
  ++p;
  while (p < element.size() && element[p] == '\n') ++p;
  return p;
}

template <typename T>
void read_xml_number(const std::string& element, T& column) {
  std::size_t start = xml_value_start(element);
  const char* p = element.data() + start;
  const char* end = element.data() + element.size();
  T v{};
  if (read_number(p, end, v))
    column = v;
  else
    column = T(0);
}

template void read_xml_number<long>(const std::string&, long&);
template void read_xml_number<float>(const std::string&, float&);
template void read_xml_number<double>(const std::string&, double&);

// With width 5 and "abcdefg", keep stops at 4 and the column holds "abcd" plus one NUL.
void store_text(char* column, std::size_t width, const char* s, std::size_t n) {
  if (width == 0) return;
  std::size_t keep = 0;
  while (s && keep < n && keep + 1 < width && s[keep] != '\0') ++keep;
  // A null s leaves keep at 0, so memcpy never sees it; an empty decoded vector may pass one.
  if (keep) std::memcpy(column, s, keep);
  // keep is at most width - 1, so at least one NUL is written, and no bytes of a longer earlier
  // value remain.
  std::memset(column + keep, 0, width - keep);
}

void read_xml_text(const std::string& element, char* column, std::size_t width) {
  std::size_t start = xml_value_start(element);
  std::size_t stop = element.find('<', start);
  if (stop == std::string::npos) stop = element.find('\n', start);
  if (stop == std::string::npos) stop = element.size();
  std::vector<unsigned char> decoded;
  if (stop > start) decoded = xml_decode_string<unsigned char>(element.data() + start, stop - start, "x_xml_entity");
  store_text(column, width, reinterpret_cast<const char*>(decoded.data()), decoded.size());
}

std::string xml_text_value(const char* column, std::size_t width) {
  return x_xml_entity_encode(column, strnlen(column, width));
}

namespace {

// The end of the string counts because a cut element stops right after its end tag's name, without
// ">".
bool is_name_end(const std::string& s, std::size_t i) { return i >= s.size() || is_tag_terminator(s[i]); }

// First "</" + name followed by a terminator (or the end) at or after from.
std::size_t find_end_tag(const std::string& s, const char* name, std::size_t name_size, std::size_t from) {
  for (;;) {
    std::size_t at = s.find("</", from);
    if (at == std::string::npos) return at;
    // The terminator test keeps "</ab" from closing an element named "a".
    if (s.compare(at + 2, name_size, name, name_size) == 0 && is_name_end(s, at + 2 + name_size)) return at;
    from = at + 1;
  }
}

}  // namespace

child_elements::child_elements(const std::string& element) : element_(element) {
  const std::string& s = element_;
  std::size_t i = s.find('>');
  if (i == std::string::npos) return;
  ++i;
  for (;;) {
    std::size_t lt = s.find('<', i);
    if (lt == std::string::npos || lt + 1 >= s.size()) break;
    char next = s[lt + 1];
    if (next == '/') {  // a stray end tag, or the record's own at the end
      i = lt + 2;
      continue;
    }
    if (next == '!' || next == '?') {  // comment, declaration
      std::size_t gt = s.find('>', lt);
      if (gt == std::string::npos) break;
      i = gt + 1;
      continue;
    }
    std::size_t name_end = lt + 1;
    while (!is_name_end(s, name_end)) ++name_end;
    if (name_end == lt + 1) {
      i = lt + 1;
      continue;
    }
    // Only the start tag itself can make it an empty element: the search
    // stops at the next "<", so a start tag without ">" costs no scan of the
    // rest of the text.
    std::size_t gt = s.find_first_of("<>", name_end);
    if (gt != std::string::npos && s[gt] == '>' && s[gt - 1] == '/') {  // "<x/>": no content
      i = gt + 1;
      continue;
    }
    std::size_t name_size = name_end - lt - 1;
    std::size_t close = find_end_tag(s, s.c_str() + lt + 1, name_size, name_end);
    if (close == std::string::npos) break;  // unterminated child: keep what was read
    std::size_t end = close + 2 + name_size;
    // For "<r><a>1</a><b/></r" the one entry is {4, 1, 3, 10}, whose text is "<a>1</a".
    children_.push_back(child_element{lt + 1, name_size, lt, end});
    i = end;
  }
}

// The pointer refers into children_, so it is valid only while this object lives.
const child_element* child_elements::find(const char* name) const {
  std::size_t n = std::strlen(name);
  for (const child_element& c : children_)
    if (c.name_size == n && element_.compare(c.name_begin, n, name) == 0) return &c;
  return nullptr;
}

std::string child_elements::text(const child_element& c) const { return element_.substr(c.begin, c.end - c.begin); }

// 3 gives "?,?,?"; 0 gives an empty string.
std::string placeholder_marks(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += '?';
  }
  return out;
}

}  // namespace qvx
