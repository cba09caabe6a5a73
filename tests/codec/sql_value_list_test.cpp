/*
 * Checks how SQL value text is cut into strings and how sql_value_list stores the result. Most
 * tests go through split, which builds a list from a text and copies its values out for
 * comparison. A ROW or LIST at the very start is unwrapped into its members, while a later one
 * stays a single value with its brackets. The free functions tested further down take their text
 * by reference and remove what they have read, so those tests check the remainder as well as the
 * result.
 */
#include "codec/sql_value_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

strings split(const std::string& text) {
  sql_value_list l(&text, 0);
  strings out;
  for (std::size_t i = 0; i < l.size(); ++i) out.push_back(l[i]);
  return out;
}

struct split_case {
  std::string text;
  strings values;
};

TEST(SqlValueList, SplitsValueText) {
  // A comma that ends the text adds no value: "1,2," gives two, and "1,2,," gives a third, empty
  // one. When the leading ROW or LIST is unwrapped, its last member keeps the closing bracket, so
  // "ROW(1,2)" ends in "2)"; callers have to expect that. After "<BYTE len=4>" the next four
  // characters are data whatever they are, so the comma in "AB,D" does not split.
  const split_case cases[] = {
      {"", {}},
      {"   ", {""}},
      {"1,2,", {"1", "2"}},
      {"1,2,,", {"1", "2", ""}},
      {"1,,3", {"1", "3"}},
      {"'a,b','c'", {"a,b", "c"}},
      {"x'y',z", {"y", "z"}},
      {"'abc", {"'abc"}},
      {"'abc,5", {"'abc", "5"}},
      {"a b ,c", {"a b ", "c"}},
      {"\"q,(\",2", {"q,(", "2"}},
      {"ROW(1,2,3)", {"1", "2", "3)"}},
      {"LIST {1,2}", {"1", "2}"}},
      {"LIST {}", {}},
      {"ROW()", {}},
      {"ROW(),5", {"5"}},
      {"ROW(1,2),LIST {3,4}", {"1", "2)", "LIST {3,4}"}},
      {"5,ROW(1,2),7", {"5", "ROW(1,2)", "7"}},
      {"7,LIST {ROW(1,2,3),ROW(4,5,6)},8", {"7", "LIST {ROW(1,2,3),ROW(4,5,6)}", "8"}},
      {"LIST {ROW(1,2,3),ROW(4,5,6)}", {"ROW(1,2,3)", "ROW(4,5,6)}"}},
      {"ROW(4,5,6)}", {"4", "5", "6)}"}},
      {"<BYTE len=4>AB,D,5", {"AB,D", "5"}},
      {"1,<BYTE len=1>", {"1", ""}},
      {"'last'", {"last"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text), c.values) << '"' << c.text << '"';
}

TEST(SqlValueList, DoubledQuotesStandForOne) {
  const std::string text = sql_quote_text("it's") + ",'',''''," + sql_quote_text("a,'b'") + ",9";
  // In '''' the outer two quotes delimit and the inner pair stands for one quote, while '' is an
  // empty value.
  EXPECT_EQ(text, "'it''s','','''','a,''b''',9");
  EXPECT_EQ(split(text), (strings{"it's", "", "'", "a,'b'", "9"}));
  EXPECT_EQ(sql_escape_quotes("no quote"), "no quote");
  EXPECT_EQ(sql_escape_quotes("''"), "''''");
}

TEST(SqlValueList, BracketsCountOnlyOutsideQuotes) {
  // Quoted brackets and the capitals R and L no longer upset the depth.
  EXPECT_EQ(split("5,ROW('a)b','Rx(',2),7"), (strings{"5", "ROW('a)b','Rx(',2)", "7"}));
  EXPECT_EQ(split("ROW('x)y',2),3"), (strings{"x)y", "2)", "3"}));
  EXPECT_EQ(split("1,LIST {'}',ROW(Lz)},2"), (strings{"1", "LIST {'}',ROW(Lz)}", "2"}));
  EXPECT_EQ(split("ROW('it''s)',1)"), (strings{"it's)", "1)"}));
}

TEST(SqlValueList, MalformedTextStillSplitsToTheEnd) {
  const split_case cases[] = {
      {"ROW(1,2", {"1", "2"}},                 // missing close: the rest of the text
      {"5,ROW(1,(2,3", {"5", "ROW(1,(2,3"}},
      {"LIST {1,{2}", {"1", "{2}"}},
      {"ROWS,4", {"ROWS", "4"}},               // keyword without a bracket: a plain value
      {"LIST", {"LIST"}},
      {"ROW", {"ROW"}},
      {"<BYTE len=99>ab", {"ab"}},             // length clamped to what is left
      {"<BYTE len=-3>ab,c", {"ab,c"}},         // unusable length: the rest
      {"<BYTE len=x>ab", {"ab"}},
      {"<BYTE len=2", {"BYTE len=2"}},         // no ">": the text after its first character
      {"<BYTE>xyz", {"xyz"}},
      {"'", {"'"}},
      {"'a'", {"a"}},
      {",,,", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text), c.values) << '"' << c.text << '"';
}

TEST(SqlValueList, KeywordsWithoutBracketsCostNoRescan) {
  // Each ROW or LIST word looks for its bracket only up to its comma; a
  // search through the rest of the text made this split take minutes.
  std::string text;
  // The closing comma adds no value, so the count is exactly one million, and the odd last index
  // holds "ROWS".
  for (int i = 0; i < 1000000; ++i) text += i % 2 ? "ROWS," : "LISTED,";
  const auto start = std::chrono::steady_clock::now();
  sql_value_list l(&text, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(l.size(), 1000000u);
  EXPECT_EQ(l[999999], "ROWS");
  // A generous limit: a slow machine passes, but work that grows with the square of the text does
  // not.
  EXPECT_LT(seconds, 15.0);
}

TEST(SqlValueList, EachSplitStartsAfresh) {
  // A first ROW is unwrapped whatever the split before it left behind.
  std::string bad = "ROW(1,";
  // The text ends inside an open ROW, so any nesting state kept between calls would show up in the
  // next split.
  split_sql_values(bad);
  std::string t = "ROW(1,2)";
  EXPECT_EQ(split_sql_values(t), (strings{"1", "2)"}));
  EXPECT_TRUE(t.empty());
  split_nested_list(bad = "(1,2", '(', ')');
  EXPECT_EQ(split("ROW(3,4)"), (strings{"3", "4)"}));
}

TEST(SqlValueList, FieldHelpers) {
  std::string t = "ROW(1,2),3";
  EXPECT_EQ(extract_nested_field(t, 'R', ')'), "ROW(1,2)");
  EXPECT_EQ(t, ",3");
  t = "ROW(1,2),3";
  // The bracket need not come first: "ROW" is skipped and left out of the result.
  EXPECT_EQ(extract_nested_field(t, '(', ')'), "(1,2)");
  t = "abc,ROW(1)";
  // The comma after "abc" comes before any bracket, so the search ends there, the result is empty
  // and the text stays whole.
  EXPECT_EQ(extract_nested_field(t, '(', ')'), "");
  EXPECT_EQ(t, "abc,ROW(1)");
  t = "(1,2,3),4";
  EXPECT_EQ(split_row(t), (strings{"1", "2", "3)"}));
  EXPECT_EQ(t, ",4");
  t = "{a,b}";
  EXPECT_EQ(split_list(t), (strings{"a", "b}"}));
  t = "<BYTE len=2>abcd";
  EXPECT_EQ(extract_byte_field(t), "ab");
  EXPECT_EQ(t, "cd");
}

TEST(SqlValueList, Constructors) {
  // Without a text the second argument is the number of empty values; with one, as in counted
  // below, the text decides and the 9 has no effect.
  sql_value_list none(nullptr, 3);
  ASSERT_EQ(none.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(none[i], "");
  const std::string text = "1,2";
  sql_value_list counted(&text, 9);
  EXPECT_EQ(counted.size(), 2u);
  EXPECT_EQ(text, "1,2");   // the caller's text is not consumed

  // The pieces are joined into "ROW(1,2)" before splitting, so brackets may open in one string and
  // close in another.
  sql_value_list joined(strings{"ROW(", "1,2", ")"});
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_EQ(joined[1], "2)");

  const char* const raw[] = {"a,b", nullptr, "c"};
  // An array of pointers is taken element by element without splitting, so "a,b" stays one value
  // and a null entry stays null.
  sql_value_list arr(raw, 3);
  ASSERT_EQ(arr.size(), 3u);
  EXPECT_EQ(arr[0], "a,b");
  EXPECT_EQ(arr.element(1), nullptr);
  // element reports a null as null, while indexing gives a reference to the shared empty value,
  // for null entries and for positions past the end. Comparing addresses proves it is that very
  // object.
  EXPECT_EQ(&arr[1], &empty_sql_value);
  EXPECT_EQ(&arr[7], &empty_sql_value);

  const std::string two = "x,y";
  sql_value_list src(&two, 0);
  // Start 1, count 3: only "y" exists from there on, so the other two places are null. A count of
  // -1 takes everything to the end, and a start past the end gives an empty list.
  sql_value_list sub(src, 1, 3);
  ASSERT_EQ(sub.size(), 3u);
  EXPECT_EQ(sub[0], "y");
  EXPECT_EQ(sub.element(1), nullptr);
  EXPECT_EQ(sub.element(2), nullptr);
  sql_value_list whole(src, 0, -1);
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(whole[0], "x");
  EXPECT_EQ(sql_value_list(src, 5, 1).size(), 0u);
  EXPECT_EQ(empty_sql_value_list.size(), 0u);

  sql_value_list assigned(nullptr, 1);
  assigned = arr;
  ASSERT_EQ(assigned.size(), 3u);
  EXPECT_EQ(assigned.element(1), nullptr);
  EXPECT_NE(assigned.element(0), arr.element(0));   // never shares a text
  EXPECT_EQ(assigned[2], "c");
  assigned = assigned;
  EXPECT_EQ(assigned.size(), 3u);
}

TEST(SqlValueList, CharacterEscapes) {
  struct esc_case {
    unsigned char c;
    std::string text;
  };
  // Other characters become a backslash, a 0 and three octal digits: 200 is 3*64 + 1*8 + 0, hence
  // 0310.
  const esc_case cases[] = {
      {'a', "a"}, {',', "\\,"}, {'"', "\\\""}, {'\'', "\\'"}, {'\\', "\\\\"}, {'\n', "\\0012"}, {200, "\\0310"}, {0, "\\0000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_sql_char(c.c), c.text) << int(c.c);
  }
  for (int b = 0; b < 256; ++b) {
    // The added "!" shows that decoding stops at the end of the escape rather than at the end of
    // the text.
    std::string t = escape_sql_char(static_cast<unsigned char>(b)) + "!";
    const char* cur = t.c_str();
    EXPECT_EQ(unescape_sql_char(cur, t.c_str() + t.size()), b);
    // The cursor is left on the last character used, not after it, so a calling loop has to step
    // forward once itself.
    EXPECT_EQ(cur + 1, t.c_str() + t.size() - 1) << b;   // on the last character consumed
  }
  // Cut short: never reads past the end.
  const std::string cut = "\\01";
  const char* cur = cut.c_str();
  EXPECT_EQ(unescape_sql_char(cur, cut.c_str() + cut.size()), 1);
  EXPECT_EQ(cur, cut.c_str() + 2);
}

}  // namespace
