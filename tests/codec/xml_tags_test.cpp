/*
 * Checks the indentation helper, which keeps the nesting depth in the global xml_indent_level,
 * then the search for tags in text, and finally some small system helpers. A name matches when "<"
 * stands before it and a terminator, or the end of the text, comes after it. Extraction returns
 * the text from such a start tag through the end tag, without the final ">".
 */
#include <gtest/gtest.h>

#include <string>

#include "codec/sys_util.h"
#include "codec/xml_indent.h"
#include "codec/xml_tags.h"

namespace {

class Indent : public ::testing::Test {
 protected:
  void SetUp() override { xml_indent_level = 0; }
  void TearDown() override { xml_indent_level = 0; }
};

TEST_F(Indent, ClampsTheLevelAtZeroAndTheWidthAtForty) {
  // The rows share one running level, so their order matters. From 2, a delta of -5 stops at 0,
  // not -3. At 44 the string is held to 40 blanks but the level keeps the full 44, so matching
  // outdents still balance: blanks shrink once the level drops to 38.
  struct step {
    int delta;
    int level_after;
    std::size_t blanks;
  };
  // Starting from 0.
  const step steps[] = {
      {2, 2, 2},    {-5, 0, 0},  {2, 2, 2},   {42, 44, 40}, {0, 44, 40},
      {-2, 42, 40}, {-2, 40, 40}, {-2, 38, 38}, {-38, 0, 0}, {0, 0, 0},
  };
  for (const auto& s : steps) {
    std::string r = xml_indent(s.delta);
    EXPECT_EQ(xml_indent_level, s.level_after) << "delta " << s.delta;
    EXPECT_EQ(r, std::string(s.blanks, ' ')) << "delta " << s.delta;
  }
}

TEST_F(Indent, ZeroDeltaMendsANegativeLevel) {
  // Adding 0 still applies the lower limit, so a call that changes nothing repairs a bad level.
  xml_indent_level = -7;
  EXPECT_EQ(xml_indent(0), "");
  EXPECT_EQ(xml_indent_level, 0);
}

TEST(TagSearch, Terminators) {
  for (char c : std::string("\n\r ,<>")) EXPECT_TRUE(is_tag_terminator(c)) << int(c);
  // Tested separately because a string built from a literal stops before its NUL.
  EXPECT_TRUE(is_tag_terminator('\0'));
  for (char c : std::string("\t/a_-=\"")) EXPECT_FALSE(is_tag_terminator(c)) << int(c);
}

TEST(TagSearch, HasTag) {
  struct has_case {
    std::string text;
    const char* tag;
    bool found;
  };
  // The tag may be given bare or with its brackets. Tab and "/" are not terminators, so "<spike/>"
  // and "<spike\t>" are not found.
  const has_case cases[] = {
      {"", "spike", false},
      {"<spike", "spike", true},
      {"<spike>", "spike", true},
      {"<spike length=3", "spike", true},
      {"<spike_count>", "spike", false},
      {"<spike_count><spike>", "spike", true},
      {"<spike/>", "spike", false},
      {"<spike\t>", "spike", false},
      {"x <best_spike>\n", "<best_spike>", true},
      {"<best_spike>", "best_spike", true},
      {"</spike>", "</spike>", true},
      {"</spike_count>", "</spike>", false},
      {"spike", "spike", false},
      {"<a>", "", false},   // a tag of nothing never matches
      {"<a>", ">", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xml_has_tag(c.text, c.tag), c.found) << '"' << c.text << "\" / " << c.tag;
    EXPECT_EQ(xml_has_tag(c.text.c_str(), c.tag), c.found) << '"' << c.text << "\" / " << c.tag;
  }
  // The string form stops at the first NUL, like the array form.
  EXPECT_FALSE(xml_has_tag(std::string("ab\0<spike>", 10), "spike"));
}

TEST(TagSearch, FindTag) {
  // A literal selects the array form, which reports failure as the length of the text, here 5,
  // while the string form returns npos. Callers must not mix up the two.
  EXPECT_EQ(xml_find_tag("spike", "spike"), 5u);
  EXPECT_EQ(xml_find_tag(std::string("spike"), "spike"), std::string::npos);
  EXPECT_EQ(xml_find_tag("spike<spike>", "spike"), 5u);
  EXPECT_EQ(xml_find_tag(std::string("spike<spike>"), "spike"), 5u);
  EXPECT_EQ(xml_find_tag("", "spike"), 0u);
  // A failed occurrence resumes one character after its "<".
  EXPECT_EQ(xml_find_tag(std::string("<ab<a>"), "a"), 3u);

  // From a position on: offsets still count from the text's start, and the
  // text still ends at its first NUL.
  struct from_case {
    std::string text;
    std::size_t from;
    std::string::size_type at;
  };
  // The start position is inclusive, so 3 finds the tag at 3 and 4 misses it. A start past the end
  // is a plain miss, not an error.
  const from_case from_cases[] = {
      {"<a><a>", 0, 0},
      {"<a><a>", 1, 3},
      {"<a><a>", 3, 3},
      {"<a><a>", 4, std::string::npos},
      {"<a><a>", 99, std::string::npos},
      {"x<a", 1, 1},                                   // the end of the text ends the name
      {std::string("<b>\0<a>", 7), 0, std::string::npos},
      {std::string("<b><a\0>", 7), 1, 3},               // the NUL ends the name
  };
  for (const auto& c : from_cases) EXPECT_EQ(xml_find_tag(c.text, "a", c.from), c.at) << c.text << " from " << c.from;
}

TEST(TagSearch, LongTagsAreCutToThePatternBuffer) {
  std::string name(9000, 'n');
  // The kept part of the name is followed by "x", so the character right after the cut decides the
  // match. Names that differ only beyond the cut cannot be told apart.
  std::string text = "<" + name.substr(0, xml_tag_pattern_max - 2) + "x>";
  // The tag is cut to 8191 characters with its "<": a name that goes on
  // past the cut does not match, one that ends there does.
  EXPECT_FALSE(xml_has_tag(text, name.c_str()));
  EXPECT_TRUE(xml_has_tag("<" + name.substr(0, xml_tag_pattern_max - 2) + ">", name.c_str()));
}

TEST(TagSearch, ExtractElement) {
  struct extract_case {
    std::string text;
    const char* tag;
    bool found;
    std::string out;
  };
  // A failed extraction leaves the output string as it was. End tags before the start are passed
  // over, nesting is not balanced, and unlike xml_has_tag the name has to come without "<".
  const extract_case cases[] = {
      {"<ra>5</ra>", "ra", true, "<ra>5</ra"},
      {"head <ra>5</ra> tail", "ra", true, "<ra>5</ra"},
      {"<ra>5", "ra", false, "old"},
      {"<ra>5</ra_x>", "ra", false, "old"},
      {"<rax>1</rax><ra>2</ra>", "ra", true, "<ra>2</ra"},
      {"<a><a>1</a>2</a>", "a", true, "<a><a>1</a"},  // the first end tag wins
      {"<ra>5</ra>", "<ra", false, "old"},
      {"</ra><ra>1</ra>", "ra", true, "<ra>1</ra"},
  };
  for (const auto& c : cases) {
    std::string out = "old";
    EXPECT_EQ(xml_extract_element(c.text, c.tag, out), c.found) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
  }
}

TEST(Utilities, CopyAlnumKeepsLettersAndDigitsOnly) {
  char dst[16];
  // The count limits the characters read, not those written: 14 ends at the \xe9 byte, so "more"
  // is never reached.
  copy_alnum("Intel(R) i7-9\xe9 more", dst, 14);
  EXPECT_STREQ(dst, "IntelRi79");
  char full[4];
  copy_alnum("abcd", full, 4);
  // When all characters are kept they fill the array and leave no room for a NUL, so the
  // comparison needs an explicit length.
  EXPECT_EQ(std::string(full, 4), "abcd");
  char part[8];
  copy_alnum("a-b\0zz", part, 3);
  EXPECT_STREQ(part, "ab");
}

TEST(Utilities, ReleaseStringAndSleep) {
  // The text depends on the machine, so being non-empty is all that can be checked.
  EXPECT_FALSE(os_release_string().empty());
  sleep_ms(1);
}

}  // namespace
