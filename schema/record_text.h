// Plain helpers of the record engine: number and text columns in both text
// forms, and the direct-child scan of a record's XML element.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qvx {

// Decimal text of an integer column; classic-locale text of a real column.
std::string integer_text(long v);
std::string real_text(double v);

// SQL value text of a text column: in single quotes, each single quote
// inside doubled so that the splitter gives the text back whole.
std::string sql_text_value(const char* column, std::size_t width);

// Reads a number column from one SQL value, as stream extraction reads it
// in the classic locale: leading white space skipped, the longest number
// prefix taken ("3)" and "3abc" read 3). An empty or blank value leaves the
// column unchanged; a value that begins no number gives 0. T: long, float,
// double.
template <typename T>
void read_sql_number(const std::string& value, T& column);

// Where the value of a number or text column's XML element starts: just past
// its first ">" and the line feeds right after that; the element's size when
// it has no ">".
std::size_t xml_value_start(const std::string& element);

// Reads a number column from its XML element ("<name>12.5</name"): the
// value starts at xml_value_start; no number there (an empty element
// included) gives 0.
template <typename T>
void read_xml_number(const std::string& element, T& column);

// Stores at most width - 1 characters of s[0, n), stopping at a NUL, and
// clears the rest of the column.
void store_text(char* column, std::size_t width, const char* s, std::size_t n);

// Reads a text column from its XML element: the text from xml_value_start up
// to the next "<" (else the next line feed, else the end), entity-decoded,
// cut to width - 1 characters.
void read_xml_text(const std::string& element, char* column, std::size_t width);

// XML of a text column's content: entity-encoded, up to its NUL.
std::string xml_text_value(const char* column, std::size_t width);

// One direct child element of a record element: [begin, end) runs from the
// child's "<" through the name of its end tag, the way xml_extract_element
// cuts an element.
struct child_element {
  std::size_t name_begin;
  std::size_t name_size;
  std::size_t begin;
  std::size_t end;
};

// The direct children of a record element (as cut by xml_extract_element),
// each stepped over whole, so that elements nested in a child are never
// taken for the record's own. A child without its end tag ends the scan;
// empty-element tags ("<x/>"), comments and stray end tags are passed over.
class child_elements {
 public:
  explicit child_elements(const std::string& element);
  // The first direct child of that name, or nullptr.
  const child_element* find(const char* name) const;
  // The child's text [begin, end) as a string.
  std::string text(const child_element& c) const;

 private:
  const std::string& element_;
  std::vector<child_element> children_;
};

// "?" marks joined by ",".
std::string placeholder_marks(std::size_t n);

}  // namespace qvx
