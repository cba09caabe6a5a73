/*
 * Finds tags in XML-like text by plain pattern search, without parsing or keeping state. A tag
 * name becomes a "<name" pattern in tag_pattern, and find_pattern looks for it followed by a
 * terminator or the end of the text. The public functions differ in how they bound the text and
 * report a miss, and xml_extract_element combines a start-tag and an end-tag search to cut out one
 * element.
 */
#include "codec/xml_tags.h"

#include <cstring>

// This is what keeps "<pot" from matching inside "<potential". A tab or "/" is not a terminator,
// so "<pot/>" is not found as "pot".
bool is_tag_terminator(char c) {
  switch (c) {
    case '\0':
    case '\n':
    case '\r':
    case ' ':
    case ',':
    case '<':
    case '>':
      return true;
    default:
      return false;
  }
}

namespace {

// "<" + tag with trailing terminators removed, cut to the pattern buffer.
std::string tag_pattern(const char* tag) {
  std::string p;
  if (tag == nullptr) tag = "";
  if (tag[0] != '<') p = "<";
  // Room is left so that the pattern, with its "<", stays below xml_tag_pattern_max characters;
  // longer tags are cut and match by the part kept.
  std::size_t room = xml_tag_pattern_max - 1 - p.size();
  std::size_t n = strnlen(tag, room);
  p.append(tag, n);
  while (!p.empty() && is_tag_terminator(p.back())) p.pop_back();
  return p;
}

// First match of pattern in text[0, n) followed by a terminator or the end.
// An empty pattern never matches.
std::size_t find_pattern(const char* text, std::size_t n, const std::string& pattern) {
  // A miss is reported as n, which no match can return because the pattern is never empty.
  if (pattern.empty() || pattern.size() > n) return n;
  const std::size_t last = n - pattern.size();
  for (std::size_t i = 0; i <= last; ++i) {
    // memchr jumps to the next possible first character; stopping at last keeps the memcmp below
    // inside the text.
    const void* hit = std::memchr(text + i, pattern[0], last - i + 1);
    if (hit == nullptr) break;
    i = static_cast<const char*>(hit) - text;
    if (std::memcmp(text + i, pattern.data(), pattern.size()) == 0) {
      std::size_t after = i + pattern.size();
      if (after == n || is_tag_terminator(text[after])) return i;
    }
  }
  return n;
}

std::size_t text_len(const std::string& s) { return strnlen(s.c_str(), s.size()); }

}  // namespace

bool xml_has_tag(const char* text, const char* tag) {
  if (text == nullptr || text[0] == '\0') return false;
  std::size_t n = std::strlen(text);
  return find_pattern(text, n, tag_pattern(tag)) != n;
}

bool xml_has_tag(const std::string& text, const char* tag) {
  std::size_t n = text_len(text);
  if (n == 0) return false;
  return find_pattern(text.data(), n, tag_pattern(tag)) != n;
}

// A miss returns the text's length here, not npos as in the string overloads, and null text
// returns 0.
std::size_t xml_find_tag(const char* text, const char* tag) {
  if (text == nullptr) return 0;
  std::size_t n = std::strlen(text);
  return find_pattern(text, n, tag_pattern(tag));
}

std::string::size_type xml_find_tag(const std::string& text, const char* tag) {
  return xml_find_tag(text, tag, 0);
}

std::string::size_type xml_find_tag(const std::string& text, const char* tag, std::string::size_type from) {
  if (from >= text.size()) return std::string::npos;
  // The text ends at its first NUL; looking for one only up to the match
  // keeps a scan over many elements linear.
  const char* base = text.data() + from;
  const std::string pattern = tag_pattern(tag);
  std::size_t n = text.size() - from;
  std::size_t at = find_pattern(base, n, pattern);
  // A NUL before the match puts the match past the end of the text; the search over the shortened
  // range then misses, and the result is npos.
  if (const void* nul = std::memchr(base, '\0', at)) {
    n = static_cast<std::size_t>(static_cast<const char*>(nul) - base);
    at = find_pattern(base, n, pattern);
  }
  return at == n ? std::string::npos : from + at;
}

bool xml_extract_element(const std::string& text, const char* tag, std::string& out) {
  if (tag == nullptr) return false;
  std::string name(tag, strnlen(tag, xml_element_tag_max));
  std::string::size_type start = xml_find_tag(text, name.c_str());
  if (start == std::string::npos) return false;
  std::string end_pattern = "</" + name;
  while (!end_pattern.empty() && is_tag_terminator(end_pattern.back())) end_pattern.pop_back();
  std::size_t n = text_len(text);
  // start lies before the first NUL, so n - start cannot wrap. The first end tag after start
  // closes the element, even if an element of the same name is nested inside.
  std::size_t rel = find_pattern(text.data() + start, n - start, end_pattern);
  if (rel == n - start || end_pattern.size() <= 2) return false;
  // The end tag's ">" is left out: "a<pot>hi</pot>" gives "<pot>hi</pot". On every false return,
  // out is untouched.
  out.assign(text, start, rel + end_pattern.size());
  return true;
}
