// Tag search used by every XML reader.
#pragma once

#include <cstddef>
#include <string>

// The search pattern ("<" + tag) is built in a buffer of this size, so a tag
// (with its "<") counts at most xml_tag_pattern_max - 1 characters.
constexpr std::size_t xml_tag_pattern_max = 8192;
// xml_extract_element takes tags of at most this many characters.
constexpr std::size_t xml_element_tag_max = 254;

// NUL, LF, CR, blank, ',', '<' and '>' may follow a tag name inside a tag.
bool is_tag_terminator(char c);

// True when the text holds "<" + tag directly followed by a terminator
// (the end of the text counts). A leading "<" on the tag is optional and
// trailing terminators on it are dropped. An empty text gives false.
// The string form searches up to the string's first NUL.
bool xml_has_tag(const char* text, const char* tag);
bool xml_has_tag(const std::string& text, const char* tag);

// Offset of the first match; the text's length when there is none.
std::size_t xml_find_tag(const char* text, const char* tag);
// Offset of the first match; std::string::npos when there is none.
std::string::size_type xml_find_tag(const std::string& text, const char* tag);
// The same, searching from position from on (a scan over many elements
// need not copy the rest of the text for each).
std::string::size_type xml_find_tag(const std::string& text, const char* tag, std::string::size_type from);

// Copies into out the element from the "<" of the first start tag of tag
// through the name of the first end tag after it (the end tag's ">" is not
// copied) and returns true. Returns false, leaving out as it was, when
// either tag is missing. The tag is a bare element name.
bool xml_extract_element(const std::string& text, const char* tag, std::string& out);
