// Splitting SQL value text into the ordered value texts a record reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The shared empty text read in place of an element a list does not have.
extern const std::string empty_sql_value;

class sql_value_list;
// A process-wide list without elements.
extern const sql_value_list empty_sql_value_list;

class sql_value_list {
 public:
  sql_value_list() = default;
  // With a null text: count empty texts. Otherwise the values split from a
  // copy of *text; count is then not used.
  sql_value_list(const std::string* text, std::size_t count);
  // The strings joined with nothing between them, then split.
  explicit sql_value_list(const std::vector<std::string>& parts);
  // One element per string, copied, not split; a null string is an absent
  // element, a null array count empty texts.
  sql_value_list(const char* const* strings, int count);
  // Elements first..last inclusive of other. last < first means up to the
  // end of other; positions past its end give absent elements.
  sql_value_list(const sql_value_list& other, std::int64_t first, std::int64_t last);
  sql_value_list(const sql_value_list& other);
  sql_value_list& operator=(const sql_value_list& other);
  ~sql_value_list() = default;

  std::size_t size() const { return elements_.size(); }
  // Element i, or empty_sql_value when it is absent or i >= size().
  const std::string& operator[](std::size_t i) const;
  // Element i, or nullptr when it is absent or i >= size().
  const std::string* element(std::size_t i) const;

 private:
  std::vector<std::unique_ptr<std::string>> elements_;
};

// Splits SQL value text: numbers, quoted texts ('…' or "…", a doubled quote
// inside standing for one), ROW(…) and LIST {…} values and <BYTE len=N>
// fields, separated by commas. A ROW or LIST that stands first is unwrapped
// into its inner values; later ones stay whole. The text is consumed. Every
// call starts afresh (the nesting state is reset), and the split always ends.
std::vector<std::string> split_sql_values(std::string& text);

// Takes a bracketed field off the front of text. For open '(' or '{' the
// field starts at that bracket; for 'R' or 'L' it starts at the keyword and
// the bracket is '(' or '{'. Depth counts real brackets outside quoted text;
// the field runs to the comma after the matching close (the comma stays on
// text), or to the end of the text when the close is missing. No opening
// bracket before the first comma: empty field, text unchanged.
std::string extract_nested_field(std::string& text, char open, char close);

// The values inside a bracketed field taken off text ("ROW(1,2,3)" gives
// "1", "2" and "3)"); nothing between the brackets gives no values.
std::vector<std::string> split_nested_list(std::string& text, char open, char close);
std::vector<std::string> split_row(std::string& text);
std::vector<std::string> split_list(std::string& text);

// Takes "<BYTE len=N>" and the N characters after it off text; N is clamped
// to the characters left, and a missing, unreadable or negative N counts as
// the characters after ">".
std::string extract_byte_field(std::string& text);

// SQL character escapes: printable ASCII stands for itself except ", ', ','
// and '\', which get a backslash; any other byte is '\' and four octal digits.
std::string escape_sql_char(unsigned char c);
// Reads one character at *cursor, leaving the cursor on the last character
// consumed; never reads at or past end.
unsigned char unescape_sql_char(const char*& cursor, const char* end);

// Quote escaping of SQL text values: every single quote doubled ("it's" ->
// "it''s"), which split_sql_values reads back as one quote.
std::string sql_escape_quotes(const std::string& text);
// The text in single quotes with its quotes doubled ("it's" -> "'it''s'").
std::string sql_quote_text(const std::string& text);
