// candidate_t: the keyless candidate value, written as a ROW value.
#include <gtest/gtest.h>

#include <string>

#include "codec/xml_indent.h"
#include "schema/science.h"

namespace {

// Checks that a five-column candidate value writes itself as ROW(...) and as XML, and reads both
// forms back. The record from sample() supplies distinct leading values, so a misplaced column
// shows in the text. Most checks compare printed text: a record is printed, the text goes through
// parse, parse_xml or the text constructor, and the result is printed again. Constructors start
// from defaults, while the parse calls change an existing record in place.
candidate_t sample() {
  candidate_t c;
  c.type = 1;
  c.id = 2;
  c.num_obs = 3;
  c.score = 4.5;
  c.is_rfi = 0;
  return c;
}

TEST(CandidateT, RowTextWhateverTheFlags) {
  candidate_t d;
  // The three low bits run through all eight flag combinations; 5, for example, sets the first and
  // third flags.
  for (int flags = 0; flags < 8; ++flags)
    EXPECT_EQ(d.print(flags & 1, flags & 2, flags & 4), "ROW(0,0,0,0,0)") << flags;
  EXPECT_EQ(sample().print(0, 0, 0), "ROW(1,2,3,4.5,0)");
  candidate_t big = sample();
  big.score = 1e20;
  EXPECT_EQ(big.print(0, 0, 0), "ROW(1,2,3,1e+20,0)");
  big.score = 0.1;
  EXPECT_EQ(big.print(0, 0, 0), "ROW(1,2,3,0.1,0)");
}

TEST(CandidateT, PlaceholdersCountTheIdAsAColumn) {
  // There is no separate key column to leave out, so the update text has as many marks as the
  // insert text.
  EXPECT_EQ(candidate_t::update_format(), "ROW(?,?,?,?,?)");
  EXPECT_EQ(candidate_t::insert_format(), "ROW(?,?,?,?,?)");
  EXPECT_EQ(candidate_t::field_marks(), "?,?,?,?,?");
}

TEST(CandidateT, XmlAlwaysHoldsTheId) {
  const std::string expected =
      "<candidate_t>\n  <type>0</type>\n  <id>0</id>\n  <num_obs>0</num_obs>\n  <score>0</score>\n"
      "  <is_rfi>0</is_rfi>\n</candidate_t>\n";
  candidate_t d;
  EXPECT_EQ(d.print_xml(0, 0, 0, "candidate_t"), expected);
  // The id is an ordinary column here, so the flag that shows or hides keys has no effect on it.
  EXPECT_EQ(d.print_xml(1, 1, 1, "candidate_t"), expected);

  candidate_t back;
  back.parse_xml(sample().print_xml(0, 0, 0, "c"), "c");
  EXPECT_EQ(back.print(0, 0, 0), "ROW(1,2,3,4.5,0)");
  EXPECT_EQ(xml_indent(0), "");
}

TEST(CandidateT, ReadsRowAndPlainValueText) {
  for (const char* text : {"ROW(1,2,3,4.5,0)", "1,2,3,4.5,0"}) {
    candidate_t c;
    // The text ends in 0, which is also the default; starting from 7 proves that the last column
    // was really read.
    c.is_rfi = 7;
    c.parse(std::string(text));
    EXPECT_EQ(c.print(0, 0, 0), "ROW(1,2,3,4.5,0)") << text;
    candidate_t built(text, "candidate_t");
    EXPECT_EQ(built.print(0, 0, 0), "ROW(1,2,3,4.5,0)") << text;
  }
  candidate_t precise = sample();
  // Two thirds is written as 0.66666666666667, fourteen digits, so the value read back is that
  // decimal and not the original double.
  precise.score = 2.0 / 3;
  candidate_t back(precise.print(0, 0, 0), "candidate_t");
  EXPECT_EQ(back.score, 0.66666666666667);
  candidate_t from_xml(precise.print_xml(0, 0, 0, "candidate_t"), "candidate_t");
  EXPECT_EQ(from_xml.print(0, 0, 0), precise.print(0, 0, 0));
}

TEST(CandidateT, PartialInputChangesOnlyWhatItHolds) {
  candidate_t c = sample();
  c.parse(std::string("8,9"));
  EXPECT_EQ(c.print(0, 0, 0), "ROW(8,9,3,4.5,0)");
  // The first five values fill the five columns and the surplus 6 and 7 are dropped.
  c.parse(std::string("1,2,3,4,5,6,7"));
  EXPECT_EQ(c.print(0, 0, 0), "ROW(1,2,3,4,5)");
  c.parse_xml("<c><score>9.25</score></c>", "c");
  EXPECT_EQ(c.print(0, 0, 0), "ROW(1,2,3,9.25,5)");
  // The text has no element c, so the record stays as it was even though a score element is
  // present.
  c.parse_xml("<d><score>1</score></d>", "c");
  EXPECT_EQ(c.score, 9.25);

  candidate_t partial(std::string("ROW(4,5)"), "candidate_t");
  EXPECT_EQ(partial.print(0, 0, 0), "ROW(4,5,0,0,0)") << "columns start from their defaults";

  // A ROW without its closer is malformed; it must not spoil the next text.
  candidate_t broken(std::string("ROW(7,8"), "candidate_t");
  candidate_t after(std::string("ROW(1,2,3,4.5,0)"), "candidate_t");
  EXPECT_EQ(after.print(0, 0, 0), "ROW(1,2,3,4.5,0)");

  candidate_t copy(c);
  copy = *&copy;
  EXPECT_EQ(copy.print(0, 0, 0), c.print(0, 0, 0));
}

}  // namespace
