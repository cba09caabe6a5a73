#include "codec/sql_value_list.h"

#include <cstdio>
#include <cstring>

#include "codec/char_class.h"
#include "codec/number_text.h"

const std::string empty_sql_value;
const sql_value_list empty_sql_value_list;

namespace {

// Set while a split is under way: only the first value of a fresh split
// has its ROW or LIST unwrapped.
bool nesting_flag = false;

using str = std::string;

bool starts_with(const str& s, std::size_t pos, const char* word) {
  return s.compare(pos, std::char_traits<char>::length(word), word) == 0;
}

// Index of the bracket that closes the one at open_at, counting only
// brackets outside quoted text ('…' or "…", a doubled quote staying inside);
// npos when it never closes.
std::size_t matching_close(const str& s, std::size_t open_at, char open, char close) {
  int depth = 1;
  char quote = 0;
  for (std::size_t i = open_at + 1; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      if (c == quote) {
        if (i + 1 < s.size() && s[i + 1] == quote)
          ++i;
        else
          quote = 0;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == open) {
      ++depth;
    } else if (c == close) {
      if (--depth == 0) return i;
    }
  }
  return str::npos;
}

struct field_bounds {
  bool found = false;
  std::size_t bracket = 0;  // position of the opening bracket
  std::size_t end = 0;      // the comma after the field, or the text's end
  std::size_t inner_end = 0;  // the matching close, or the text's end
};

// The bracketed field at pos: its opening bracket must come before the
// first comma; an unclosed field runs to the end of the text.
field_bounds nested_bounds(const str& s, std::size_t pos, char open, char close) {
  field_bounds b;
  // Look for the bracket only up to the comma, so that words such as ROWS
  // cost no scan of the rest of the text.
  const std::size_t comma = s.find(',', pos);
  const std::size_t stop = comma == str::npos ? s.size() : comma;
  const void* hit = pos < stop ? std::memchr(s.data() + pos, open, stop - pos) : nullptr;
  if (hit == nullptr) return b;
  const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
  b.found = true;
  b.bracket = at;
  std::size_t m = matching_close(s, at, open, close);
  if (m == str::npos) {
    b.inner_end = b.end = s.size();
  } else {
    b.inner_end = m;
    std::size_t c = s.find(',', m + 1);
    b.end = c == str::npos ? s.size() : c;
  }
  return b;
}

char bracket_for(char open) {
  if (open == 'R') return '(';
  if (open == 'L') return '{';
  return open;
}

std::vector<str> split_at(const str& s, std::size_t& pos);

// Values inside the field at pos (flag as the caller left it).
std::vector<str> nested_values(const str& s, std::size_t& pos, char open, char close) {
  field_bounds b = nested_bounds(s, pos, open, close);
  if (!b.found) return {};
  pos = b.end;
  bool blank = true;
  for (std::size_t i = b.bracket + 1; i < b.inner_end && blank; ++i)
    blank = qvx_ascii::is_space(qvx_ascii::byte(s[i]));
  if (blank) return {};  // "LIST {}" and "ROW()" hold no values
  str inside = s.substr(b.bracket + 1, b.end - b.bracket - 1);
  std::size_t inner_pos = 0;
  return split_at(inside, inner_pos);
}

str byte_field(const str& s, std::size_t& pos) {
  std::size_t gt = s.find('>', pos);
  if (gt == str::npos) {
    str v = pos + 1 < s.size() ? s.substr(pos + 1) : str();
    pos = s.size();
    return v;
  }
  const std::size_t left = s.size() - gt - 1;
  std::size_t n = left;
  std::size_t eq = s.find('=', pos);
  if (eq != str::npos && eq < gt) {
    const char* p = s.data() + eq + 1;
    long long len = 0;
    if (read_number(p, s.data() + gt, len) && len >= 0)
      n = static_cast<unsigned long long>(len) < left ? static_cast<std::size_t>(len) : left;
  }
  str v = s.substr(gt + 1, n);
  pos = gt + 1 + n;
  return v;
}

// A plain or quoted value at pos.
str plain_value(const str& s, std::size_t& pos) {
  std::size_t at = s.find_first_of(",'\"", pos);
  if (at == str::npos) {
    str v = s.substr(pos);
    pos = s.size();
    return v;
  }
  if (s[at] == ',') {
    str v = s.substr(pos, at - pos);
    pos = at + 1;
    return v;
  }
  const char quote = s[at];
  str v;
  for (std::size_t i = at + 1; i < s.size(); ++i) {
    if (s[i] != quote) {
      v += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == quote) {
      v += quote;  // a doubled quote stands for one
      ++i;
    } else {
      // The closing quote and the one character after it (the comma).
      pos = i + 2 < s.size() ? i + 2 : s.size();
      return v;
    }
  }
  // No closing quote: up to the next comma, opening quote included.
  std::size_t comma = s.find(',', at);
  if (comma == str::npos) {
    v = s.substr(at);
    pos = s.size();
  } else {
    v = s.substr(at, comma - at);
    pos = comma + 1;
  }
  return v;
}

std::vector<str> split_at(const str& s, std::size_t& pos) {
  std::vector<str> out;
  for (;;) {
    if (pos >= s.size()) {
      nesting_flag = false;
      return out;
    }
    while (pos < s.size() && qvx_ascii::is_space(qvx_ascii::byte(s[pos]))) ++pos;
    while (pos < s.size() && s[pos] == ',') ++pos;
    const bool is_list = starts_with(s, pos, "LIST");
    const bool is_row = !is_list && starts_with(s, pos, "ROW");
    bool taken = false;
    if (is_list || is_row) {
      const char open = is_list ? '{' : '(';
      const char close = is_list ? '}' : ')';
      if (nested_bounds(s, pos, open, close).found) {
        taken = true;
        if (!nesting_flag) {
          nesting_flag = true;
          std::vector<str> inner = nested_values(s, pos, open, close);
          for (str& v : inner) out.push_back(std::move(v));
        } else {
          field_bounds b = nested_bounds(s, pos, open, close);
          out.push_back(s.substr(pos, b.end - pos));
          pos = b.end;
        }
      }
    } else if (starts_with(s, pos, "<BYTE")) {
      out.push_back(byte_field(s, pos));
      taken = true;
    }
    if (!taken) out.push_back(plain_value(s, pos));
    nesting_flag = true;
  }
}

}  // namespace

std::vector<std::string> split_sql_values(std::string& text) {
  nesting_flag = false;  // one malformed text never spoils the next split
  std::size_t pos = 0;
  std::vector<std::string> out = split_at(text, pos);
  text.clear();
  return out;
}

std::string extract_nested_field(std::string& text, char open, char close) {
  field_bounds b = nested_bounds(text, 0, bracket_for(open), close);
  if (!b.found) return std::string();
  std::size_t start = (open == 'R' || open == 'L') ? 0 : b.bracket;
  std::string field = text.substr(start, b.end - start);
  text.erase(0, b.end);
  return field;
}

std::vector<std::string> split_nested_list(std::string& text, char open, char close) {
  std::size_t pos = 0;
  nesting_flag = true;
  std::vector<std::string> out = nested_values(text, pos, open, close);
  text.erase(0, pos);
  return out;
}

std::vector<std::string> split_row(std::string& text) { return split_nested_list(text, '(', ')'); }
std::vector<std::string> split_list(std::string& text) { return split_nested_list(text, '{', '}'); }

std::string extract_byte_field(std::string& text) {
  std::size_t pos = 0;
  std::string v = byte_field(text, pos);
  text.erase(0, pos);
  return v;
}

std::string escape_sql_char(unsigned char c) {
  if (qvx_ascii::is_print(c)) {
    if (c == '"' || c == '\'' || c == ',' || c == '\\') return std::string{'\\', static_cast<char>(c)};
    return std::string(1, static_cast<char>(c));
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\%.4o", static_cast<unsigned>(c));
  return buf;
}

unsigned char unescape_sql_char(const char*& cursor, const char* end) {
  if (cursor >= end) return 0;
  if (*cursor != '\\' || cursor + 1 >= end) return static_cast<unsigned char>(*cursor);
  if (cursor[1] != '0') return static_cast<unsigned char>(*++cursor);
  // Up to four octal digits starting at the '0'.
  const char* p = cursor + 1;
  unsigned value = 0;
  int k = 0;
  for (; k < 4 && p + k < end && p[k] >= '0' && p[k] <= '7'; ++k) value = value * 8 + static_cast<unsigned>(p[k] - '0');
  const char* last = p + 3 < end ? p + 3 : end - 1;
  cursor = last;
  return static_cast<unsigned char>(value & 0xffu);
}

std::string sql_escape_quotes(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string sql_quote_text(const std::string& text) { return "'" + sql_escape_quotes(text) + "'"; }

// ---- the list ---------------------------------------------------------------------------

sql_value_list::sql_value_list(const std::string* text, std::size_t count) {
  if (text == nullptr) {
    elements_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) elements_.emplace_back(new std::string());
    return;
  }
  std::string copy = *text;
  for (std::string& v : split_sql_values(copy)) elements_.emplace_back(new std::string(std::move(v)));
}

sql_value_list::sql_value_list(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& p : parts) joined += p;
  for (std::string& v : split_sql_values(joined)) elements_.emplace_back(new std::string(std::move(v)));
}

sql_value_list::sql_value_list(const char* const* strings, int count) {
  for (int i = 0; i < count; ++i) {
    // A null array (a literal nullptr picks this constructor) gives empty texts.
    if (strings == nullptr)
      elements_.emplace_back(new std::string());
    else if (strings[i] == nullptr)
      elements_.emplace_back();
    else
      elements_.emplace_back(new std::string(strings[i]));
  }
}

sql_value_list::sql_value_list(const sql_value_list& other, std::int64_t first, std::int64_t last) {
  if (last < first) last = static_cast<std::int64_t>(other.size()) - 1;
  if (last < first) return;
  for (std::int64_t i = first; i <= last; ++i) {
    const std::string* e =
        (i >= 0 && static_cast<std::uint64_t>(i) < other.size()) ? other.element(static_cast<std::size_t>(i)) : nullptr;
    if (e == nullptr)
      elements_.emplace_back();
    else
      elements_.emplace_back(new std::string(*e));
  }
}

sql_value_list::sql_value_list(const sql_value_list& other) : sql_value_list(other, 0, -1) {}

sql_value_list& sql_value_list::operator=(const sql_value_list& other) {
  if (this == &other) return *this;
  std::vector<std::unique_ptr<std::string>> copy;
  copy.reserve(other.size());
  for (const auto& e : other.elements_) copy.emplace_back(e ? new std::string(*e) : nullptr);
  elements_.swap(copy);
  return *this;
}

const std::string& sql_value_list::operator[](std::size_t i) const {
  const std::string* e = element(i);
  return e ? *e : empty_sql_value;
}

const std::string* sql_value_list::element(std::size_t i) const {
  return i < elements_.size() ? elements_[i].get() : nullptr;
}
