// Reduced signal records: spike_small, autocorr_small, triplet_small,
// pulse_small, gaussian_small. Each holds a whole result row by value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/xml_indent.h"
#include "schema/reduced.h"
#include "schema/signals.h"
#include "tests/schema/schema_test_text.h"

namespace {

using namespace schema_test;

// What each class adds to the sixteen common columns, written by hand: the
// XML element names of its number columns in order, and a reader that gives
// the same columns' values in the same order.
template <class T> struct shape;

template <> struct shape<spike_small> {
  // The count takes in the record's own key and the result's key, which names() and values() leave
  // out. Both vectors therefore hold n - 2 entries, here 14, and a test that pairs them with
  // printed columns has to skip the first two.
  static constexpr int n = 16;
  static std::vector<std::string> names() { return head_names + tail_names; }
  // Integer and real columns alike are widened to double, so one vector comparison covers the
  // whole row.
  static std::vector<double> values(const spike_small& r) { return head_values(r) + tail_values(r); }
};
// delay stands between the common head and tail, after q_pix and before freq. It is the ninth
// column, and each tail column sits one place later than in spike_small.
template <> struct shape<autocorr_small> {
  static constexpr int n = 17;
  static std::vector<std::string> names() { return head_names + std::vector<std::string>{"delay"} + tail_names; }
  static std::vector<double> values(const autocorr_small& r) {
    return head_values(r) + std::vector<double>{r.delay} + tail_values(r);
  }
};
// period follows the common tail, so the first sixteen columns keep the positions they have in
// spike_small.
template <> struct shape<triplet_small> {
  static constexpr int n = 17;
  static std::vector<std::string> names() { return head_names + tail_names + std::vector<std::string>{"period"}; }
  static std::vector<double> values(const triplet_small& r) {
    return head_values(r) + tail_values(r) + std::vector<double>{r.period};
  }
};
// Four columns follow the common tail, at positions 17 to 20; the order here must match the order
// in which the record writes them.
template <> struct shape<pulse_small> {
  static constexpr int n = 20;
  static std::vector<std::string> names() {
    return head_names + tail_names + std::vector<std::string>{"period", "snr", "thresh", "score"};
  }
  static std::vector<double> values(const pulse_small& r) {
    return head_values(r) + tail_values(r) + std::vector<double>{r.period, r.snr, r.thresh, r.score};
  }
};
// The five fit columns follow the common tail at positions 17 to 21, with max_power last.
template <> struct shape<gaussian_small> {
  static constexpr int n = 21;
  static std::vector<std::string> names() {
    return head_names + tail_names +
           std::vector<std::string>{"sigma", "chisqr", "null_chisqr", "score", "max_power"};
  }
  static std::vector<double> values(const gaussian_small& r) {
    return head_values(r) + tail_values(r) +
           std::vector<double>{r.sigma, r.chisqr, r.null_chisqr, r.score, r.max_power};
  }
};

template <class T>
class ReducedRecord : public ::testing::Test {};
using ReducedTypes = ::testing::Types<spike_small, autocorr_small, triplet_small, pulse_small, gaussian_small>;
// Each typed test below runs once per class in ReducedTypes. A class added to that list also needs
// a shape specialization, because the primary template is only declared and would not compile.
TYPED_TEST_SUITE(ReducedRecord, ReducedTypes);

TYPED_TEST(ReducedRecord, PlaceholderTextsCountEveryColumn) {
  constexpr int n = shape<TypeParam>::n;
  // The update text has one mark fewer than the insert text because it leaves out the record's
  // key: 15 against 16 for spike_small.
  EXPECT_EQ(TypeParam::update_format(), marks(n - 1));
  EXPECT_EQ(TypeParam::insert_format(), marks(n));
  EXPECT_EQ(TypeParam::field_marks(), marks(n));
}

TYPED_TEST(ReducedRecord, DefaultRecordPrintsUnderEveryFlag) {
  constexpr int n = shape<TypeParam>::n;
  TypeParam r;
  EXPECT_EQ(r.print(0, 1, 0), zeros(n));
  // The flags are, in order, full_subtables, show_ids and no_refs. Without ids the key becomes an
  // empty element, and with no_refs the result's key does too, but both commas stay, so the
  // columns after them keep their places.
  EXPECT_EQ(r.print(0, 0, 1), ",," + zeros(n - 2));
  EXPECT_EQ(r.print(0, 0, 0), "," + zeros(n - 1));
  EXPECT_EQ(r.print(1, 0, 1), r.print(0, 0, 1)) << "no_refs wins over full_subtables";
}

TYPED_TEST(ReducedRecord, DefaultRecordXmlHasOneLinePerColumn) {
  TypeParam r;
  std::string expected = "<rec>\n";
  for (const std::string& name : shape<TypeParam>::names()) expected += "  <" + name + ">0</" + name + ">\n";
  expected += "</rec>\n";
  EXPECT_EQ(r.print_xml(0, 0, 1, "rec"), expected);

  std::string with_ids = expected;
  // The insertion point is just past the opening line, six characters in, because both key
  // elements come before the number columns.
  with_ids.insert(std::string("<rec>\n").size(), "  <id>0</id>\n  <result_id><id>0</id></result_id>\n");
  EXPECT_EQ(r.print_xml(0, 1, 0, "rec"), with_ids);
  // print_xml moves the shared indentation level while it writes; an empty string here shows that
  // it moved the level back.
  EXPECT_EQ(xml_indent(0), "");
}

// Each value i + 1 stands at position i, so a column read from the wrong
// element shows up as the wrong number.
TYPED_TEST(ReducedRecord, ValueListFillsColumnsByPosition) {
  constexpr int n = shape<TypeParam>::n;
  const std::string text = counting(1, n);
  TypeParam r(text, "rec");
  EXPECT_EQ(r.id, 1);
  EXPECT_EQ(r.result_id.record.id, 2);
  std::vector<double> expected;
  for (int i = 3; i <= n; ++i) expected.push_back(i);
  EXPECT_EQ(shape<TypeParam>::values(r), expected);
  EXPECT_EQ(r.print(0, 1, 0), text);

  // The XML lines carry the same numbers under the hand-written names.
  std::vector<std::string> xml = lines_of(r.print_xml(0, 1, 0, "rec"));
  // One line for each of the n columns, plus the opening and closing tags. The assertion is fatal
  // because the lines below index into the vector.
  ASSERT_EQ(int(xml.size()), n + 2);
  EXPECT_EQ(xml[1], "  <id>1</id>");
  EXPECT_EQ(xml[2], "  <result_id><id>2</id></result_id>");
  const std::vector<std::string> names = shape<TypeParam>::names();
  for (int i = 0; i < n - 2; ++i)
    EXPECT_EQ(xml[3 + i], "  <" + names[i] + ">" + std::to_string(i + 3) + "</" + names[i] + ">");
}

TYPED_TEST(ReducedRecord, XmlRoundTripKeepsKeyResultKeyAndColumns) {
  constexpr int n = shape<TypeParam>::n;
  // Reals that need all fourteen digits, and an exponent form.
  std::string text = "-7,99";
  // 3.0123456789012 has exactly fourteen digits, but from column 10 on there are fifteen:
  // 10.0123456789012 is written as 10.012345678901.
  for (int i = 3; i <= n; ++i) text += "," + std::to_string(i) + ".0123456789012";
  // The text holds no tag "none", so the constructor reads it as a value list.
  TypeParam filled(text, "none");
  TypeParam back;
  back.parse_xml(filled.print_xml(0, 1, 0, "rec"), "rec");
  EXPECT_EQ(back.id, -7);
  EXPECT_EQ(back.result_id.record.id, 99);
  // The reals come back as written, to fourteen digits.
  const TypeParam written(filled.print(0, 1, 0), "none");
  EXPECT_EQ(shape<TypeParam>::values(back), shape<TypeParam>::values(written));
  // Proves that the input really loses digits in writing; otherwise the comparison with written
  // would show nothing about rounding.
  EXPECT_NE(shape<TypeParam>::values(back), shape<TypeParam>::values(filled));
  EXPECT_EQ(back.print(0, 1, 0), filled.print(0, 1, 0));
}

TYPED_TEST(ReducedRecord, FullXmlRoundTripReadsOwnColumnsNotTheNestedResults) {
  constexpr int n = shape<TypeParam>::n;
  // The key is 101, the result's key 102 and the columns run from 103, so no value of the record
  // can be mistaken for one set in the nested result.
  TypeParam filled(counting(101, 100 + n), "none");
  filled.result_id.record.reserved = 555;   // same name as the record's own column
  filled.result_id.record.boinc_result = 42;
  // The angle brackets have to be escaped in the nested text, or they would be taken for a tag
  // when it is read back.
  std::strcpy(filled.result_id.record.wuid.record.name, "wu <1>");
  filled.result_id.record.wuid.record.group_info.record.id = 31;
  std::string xml = filled.print_xml(1, 1, 0, "rec");

  TypeParam back;
  back.parse_xml(xml, "rec");
  EXPECT_EQ(back.id, 101);
  EXPECT_EQ(back.reserved, filled.reserved);
  EXPECT_EQ(back.result_id.record.id, 102);
  EXPECT_EQ(back.result_id.record.reserved, 555);
  EXPECT_EQ(back.result_id.record.boinc_result, 42);
  EXPECT_STREQ(back.result_id.record.wuid.record.name, "wu <1>");
  EXPECT_EQ(back.result_id.record.wuid.record.group_info.record.id, 31);
  // A reader that searched the whole text for a name could pick up 555 from the nested result for
  // reserved; spike_small must still show its own 116.
  EXPECT_EQ(shape<TypeParam>::values(back), shape<TypeParam>::values(filled));

  // Written without its own key, the record keeps its key even though the
  // nested result's key stands in the text.
  TypeParam keep;
  keep.id = 5;
  keep.parse_xml(filled.print_xml(1, 0, 0, "rec"), "rec");
  EXPECT_EQ(keep.id, 5);
  // Likewise with the reference in key form, whose <id> is the result's.
  TypeParam keep_key;
  keep_key.id = 6;
  keep_key.parse_xml(filled.print_xml(0, 0, 0, "rec"), "rec");
  EXPECT_EQ(keep_key.id, 6);
  EXPECT_EQ(keep_key.result_id.record.id, 102);
}

TYPED_TEST(ReducedRecord, ShortValueListLeavesLaterColumnsAlone) {
  TypeParam r(counting(1, shape<TypeParam>::n), "none");
  const std::vector<double> before = shape<TypeParam>::values(r);
  // Three elements reach the key, the result's key and peak_power, which is entry 0 of values();
  // the columns from mean_power on must keep what the first list gave them.
  r.parse(std::string("50,60,70"));
  EXPECT_EQ(r.id, 50);
  EXPECT_EQ(r.result_id.record.id, 60);
  std::vector<double> expected = before;
  expected[0] = 70;
  EXPECT_EQ(shape<TypeParam>::values(r), expected);

  // A list of one element parses the result from the empty text: its key stays.
  r.parse(std::string("8"));
  EXPECT_EQ(r.id, 8);
  EXPECT_EQ(r.result_id.record.id, 60);
}

TYPED_TEST(ReducedRecord, ConstructorsFromTextStartFromDefaults) {
  TypeParam r(std::string("1,2,3"), "rec");
  EXPECT_EQ(r.id, 1);
  EXPECT_EQ(r.result_id.record.id, 2);
  // Columns past the end of a short list hold 0 here because the constructor sets defaults before
  // it parses, whereas parse on a filled record keeps the old values.
  EXPECT_EQ(r.reserved, 0);
  TypeParam from_xml(std::string("<rec><peak_power>4.5</peak_power></rec>"), "rec");
  EXPECT_EQ(from_xml.peak_power, 4.5);
  EXPECT_EQ(from_xml.id, 0);
  EXPECT_EQ(from_xml.print(0, 1, 0).substr(0, 8), "0,0,4.5,");
}

TYPED_TEST(ReducedRecord, CopyOwnsItsResultAndAssignmentCopiesIt) {
  TypeParam source(counting(1, shape<TypeParam>::n), "none");
  source.result_id.record.hostid = 77;
  TypeParam copy(source);
  // Changing the source after the copy tells a deep copy from a shared one: a copy that still
  // referred to the source's result would now show 1000 and 1.
  source.result_id.record.id = 1000;
  source.result_id.record.hostid = 1;
  EXPECT_EQ(copy.result_id.record.id, 2);
  EXPECT_EQ(copy.result_id.record.hostid, 77);
  EXPECT_EQ(copy.print(0, 1, 0).substr(0, 4), "1,2,") << "the copy prints its own result's key";

  TypeParam target;
  target = copy;
  EXPECT_EQ(target.print(0, 1, 0), copy.print(0, 1, 0));
  EXPECT_EQ(target.result_id.record.hostid, 77);
  // The same check in the other direction for assignment: a change in the target must not reach
  // the record it was assigned from.
  target.result_id.record.id = 3;
  EXPECT_EQ(copy.result_id.record.id, 2);

  // Equal result keys still copy the rest of the result.
  TypeParam same_key;
  same_key.result_id.record.id = 2;
  // An assignment that took equal keys as proof of equal results would leave hostid at its default
  // instead of 77.
  same_key = copy;
  EXPECT_EQ(same_key.result_id.record.hostid, 77);

  // The whole nested result is written here, so a self-assignment that cleared or damaged any
  // printed part of it would change the text.
  const std::string before = copy.print(1, 1, 0);
  copy = *&copy;
  EXPECT_EQ(copy.print(1, 1, 0), before);
}

TYPED_TEST(ReducedRecord, TextConstructorChoosesXmlOnlyWhenTheTagStands) {
  TypeParam xml(std::string("<rec>\n  <id>4</id>\n</rec>\n"), "rec");
  EXPECT_EQ(xml.id, 4);
  // "<record" is not the tag "rec": read as value text, whose first value
  // does not begin with a number.
  TypeParam sql(std::string("<record><id>4</id></record>"), "rec");
  EXPECT_EQ(sql.id, 0);
  TypeParam empty(std::string(""), "rec");
  // Empty text holds no tag either, so it is read as a value list without values and the defaults
  // stand.
  EXPECT_EQ(empty.print(0, 1, 0), zeros(shape<TypeParam>::n));
}

// One class in full: every number form the writer has, at a nested level.
TEST(SpikeSmall, GoldenTexts) {
  spike_small s;
  s.id = 12;
  s.result_id.record.id = 34;
  // Reals are written with fourteen significant digits: this one ends as 24.516123771667, and
  // freq, with ten digits before the point, keeps four after it.
  s.peak_power = 24.51612377166748;
  s.mean_power = 1;
  s.time = 2455198.51234567;
  s.ra = 17.5;
  s.decl = -28.9;
  // This value needs more than 32 bits and must be written out in full as an integer.
  s.q_pix = 987654321012;
  s.freq = 1420188256.8359375;
  s.detection_freq = 0.00001;
  // With fourteen digits, 1e14 is the first power of ten that goes over to the exponent form.
  s.barycentric_freq = 1e14;
  s.fft_len = 131072;
  s.chirp_rate = -0.5;
  s.rfi_checked = 1;
  s.rfi_found = -2;
  s.reserved = 3;
  EXPECT_EQ(s.print(0, 1, 0),
            "12,34,24.516123771667,1,2455198.5123457,17.5,-28.9,987654321012,1420188256.8359,1e-05,1e+14,"
            "131072,-0.5,1,-2,3");
  EXPECT_EQ(s.print(0, 0, 1),
            ",,24.516123771667,1,2455198.5123457,17.5,-28.9,987654321012,1420188256.8359,1e-05,1e+14,"
            "131072,-0.5,1,-2,3");

  // The call adds to a level shared by all writers, so it has to be undone by the matching -2. At
  // level 2 the record's tags get two blanks and its columns four.
  xml_indent(2);
  const std::string xml = s.print_xml(0, 1, 0, "spike_small");
  xml_indent(-2);
  EXPECT_EQ(xml,
            "  <spike_small>\n"
            "    <id>12</id>\n"
            "    <result_id><id>34</id></result_id>\n"
            "    <peak_power>24.516123771667</peak_power>\n"
            "    <mean_power>1</mean_power>\n"
            "    <time>2455198.5123457</time>\n"
            "    <ra>17.5</ra>\n"
            "    <decl>-28.9</decl>\n"
            "    <q_pix>987654321012</q_pix>\n"
            "    <freq>1420188256.8359</freq>\n"
            "    <detection_freq>1e-05</detection_freq>\n"
            "    <barycentric_freq>1e+14</barycentric_freq>\n"
            "    <fft_len>131072</fft_len>\n"
            "    <chirp_rate>-0.5</chirp_rate>\n"
            "    <rfi_checked>1</rfi_checked>\n"
            "    <rfi_found>-2</rfi_found>\n"
            "    <reserved>3</reserved>\n"
            "  </spike_small>\n");
  EXPECT_EQ(xml_indent(0), "");
}

TEST(SpikeSmall, FullSubtablesWriteTheWholeResultInPlace) {
  spike_small s;
  s.result_id.record.id = 9;
  s.result_id.record.boinc_result = 8;
  s.peak_power = 2.5;
  const result alone(s.result_id.record);
  // The result's complete row takes the place of its key between the record's key and peak_power;
  // thirteen zero columns remain after the 2.5.
  EXPECT_EQ(s.print(1, 1, 0), "0," + alone.print(1, 1, 0) + ",2.5," + std::string("0,0,0,0,0,0,0,0,0,0,0,0,0"));

  // The nested result is written inside the record, one step of two blanks deeper, so the
  // separately written one needs the same level to compare equal.
  xml_indent(2);
  const std::string nested = alone.print_xml(1, 0, 0, "result_id");
  xml_indent(-2);
  const std::string xml = s.print_xml(1, 0, 0, "spike_small");
  const std::string open = "<spike_small>\n";
  EXPECT_EQ(xml.substr(0, open.size() + nested.size()), open + nested);
  EXPECT_EQ(xml.substr(open.size() + nested.size(), 30), "  <peak_power>2.5</peak_power>");
  EXPECT_EQ(nested.substr(0, 14), "  <result_id>\n");
}

TEST(AutocorrSmall, SpikeRowReadsOneColumnEarlyFromDelayOn) {
  spike_small spike(counting(1, 16), "none");
  autocorr_small a;
  a.reserved = 99;
  // The value list carries no column names, so reading is purely by position. The spike row has 16
  // values and the record 17 columns, which leaves reserved, the last one, at 99.
  a.parse(spike.print(0, 1, 0));
  EXPECT_EQ(a.q_pix, 8);
  EXPECT_EQ(a.delay, 9) << "the spike's freq lands in delay";
  EXPECT_EQ(a.rfi_found, 16);
  EXPECT_EQ(a.reserved, 99);
}

// Rows of the full signal records carry a power-over-time blob at the end;
// the reduced records read every other column and pass over the blob.
TEST(GaussianSmall, ReadsAFullGaussianAndPassesOverItsBlob) {
  gaussian g;
  g.id = 3;
  g.result_id.record.id = 4;
  g.peak_power = 5;
  g.sigma = 1.25;
  g.max_power = 6.5;
  // The bytes include 0 and 255, so the blob is not plain text in either form that the reduced
  // record has to get past.
  g.pot.bytes->assign({0, 17, 255});
  gaussian_small from_xml;
  from_xml.parse_xml(g.print_xml(0, 1, 0, "gaussian"), "gaussian");
  EXPECT_EQ(from_xml.id, 3);
  EXPECT_EQ(from_xml.result_id.record.id, 4);
  EXPECT_EQ(from_xml.sigma, 1.25);
  EXPECT_EQ(from_xml.max_power, 6.5);

  // The value list has no "gaussian" tag and is read by position. The blob comes after max_power,
  // so it is a surplus element at the end.
  gaussian_small from_sql(g.print(0, 1, 0), "gaussian");
  EXPECT_EQ(from_sql.peak_power, 5);
  EXPECT_EQ(from_sql.sigma, 1.25);
  EXPECT_EQ(from_sql.max_power, 6.5);
}

TEST(PulseSmall, ReadsAFullPulseAndPassesOverLenProfAndBlob) {
  pulse p;
  p.period = 0.75;
  p.score = 12.5;
  p.len_prof = 64;
  p.pot.bytes->assign({1, 2});
  pulse_small small;
  // The XML form is read by element name, so len_prof and the blob need no counterpart in the
  // reduced record.
  small.parse_xml(p.print_xml(0, 0, 1, "pulse"), "pulse");
  EXPECT_EQ(small.period, 0.75);
  EXPECT_EQ(small.score, 12.5);
  EXPECT_EQ(small.print_xml(0, 0, 1, "p").find("len_prof"), std::string::npos);
}

}  // namespace
