// Sky-map and bookkeeping records: qvx_pointing, sky_map, hotpix,
// hotpix_tinysky, classic_versions, classic_active_versions,
// classic_active_versionids, rfi_zone, bad_data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "codec/sql_value_list.h"
#include "codec/xml_indent.h"
#include "schema/skymap.h"
#include "tests/schema/schema_test_text.h"

namespace {

using namespace schema_test;

// Copies text into a fixed-width char column and cuts it at width - 1 characters. strncpy fills
// the rest with NULs but adds none when the text is as long as its limit, so the last byte is set
// by hand. Pass sizeof the array; a width of 0 would wrap the unsigned subtraction.
void set_text(char* column, std::size_t width, const std::string& text) {
  std::strncpy(column, text.c_str(), width - 1);
  column[width - 1] = '\0';
}

// Column count of each class, by hand.
template <class T> struct count_of;
// n counts the key as well as the other columns: qvx_pointing has time_id plus six more. The
// primary template has no definition, so a type put into SkymapTypes without a line here does not
// compile. Change n together with the columns of the class, since the placeholder and round-trip
// tests build their texts from it.
template <> struct count_of<qvx_pointing> { static constexpr int n = 7; };
template <> struct count_of<sky_map> { static constexpr int n = 13; };
template <> struct count_of<hotpix> { static constexpr int n = 2; };
template <> struct count_of<hotpix_tinysky> { static constexpr int n = 2; };
template <> struct count_of<classic_versions> { static constexpr int n = 10; };
template <> struct count_of<classic_active_versions> { static constexpr int n = 4; };
template <> struct count_of<classic_active_versionids> { static constexpr int n = 2; };
template <> struct count_of<rfi_zone> { static constexpr int n = 26; };
template <> struct count_of<bad_data> { static constexpr int n = 3; };

template <class T>
class SkymapRecord : public ::testing::Test {};
using SkymapTypes = ::testing::Types<qvx_pointing, sky_map, hotpix, hotpix_tinysky, classic_versions,
                                     classic_active_versions, classic_active_versionids, rfi_zone, bad_data>;
TYPED_TEST_SUITE(SkymapRecord, SkymapTypes);

// The update list is expected to be one entry shorter than the other two, because the key is not
// among the columns it sets: sky_map needs 12 marks there and 13 in the insert and field lists.
TYPED_TEST(SkymapRecord, PlaceholderListsCountTheKeyOnceInInsert) {
  constexpr int n = count_of<TypeParam>::n;
  EXPECT_EQ(TypeParam::update_format(), marks(n - 1));
  EXPECT_EQ(TypeParam::insert_format(), marks(n));
  EXPECT_EQ(TypeParam::field_marks(), marks(n));
}

// Counting values 1..n (texts hold the digits) survive both text forms
// written with their keys, and each form reads back the other's record.
TYPED_TEST(SkymapRecord, FilledRecordRoundTripsThroughBothTextForms) {
  constexpr int n = count_of<TypeParam>::n;
  const std::string row = counting(1, n);
  // The row has no <rec> element, so this constructor takes the value-text path. For hotpix the
  // row is "1,2", giving id 1 and last_hit_time 2.
  TypeParam filled(row, "rec");
  // Guards the comparisons below: if the constructor had read nothing, every record would hold its
  // defaults and all the texts would still agree. A default row has only zeros and empty texts, so
  // a '1' proves that values arrived.
  ASSERT_NE(filled.print(0, 1, 0).find('1'), std::string::npos);

  // Both print forms are compared, so a column that only one of the writers or readers handles
  // wrongly still shows up.
  TypeParam from_xml;
  from_xml.parse_xml(filled.print_xml(0, 1, 0, "rec"), "rec");
  EXPECT_EQ(from_xml.print(0, 1, 0), filled.print(0, 1, 0));
  EXPECT_EQ(from_xml.print_xml(0, 1, 0, "rec"), filled.print_xml(0, 1, 0, "rec"));

  TypeParam from_sql;
  from_sql.parse(filled.print(0, 1, 0));
  EXPECT_EQ(from_sql.print_xml(0, 1, 0, "rec"), filled.print_xml(0, 1, 0, "rec"));

  // Here the text does hold a <rec> element, so the same constructor takes the XML path. The tag
  // given to print_xml and to the constructor must match for that.
  TypeParam by_ctor(filled.print_xml(0, 1, 0, "rec"), "rec");
  EXPECT_EQ(by_ctor.print(0, 1, 0), filled.print(0, 1, 0));
}

// self_ref has to point at the object that holds it; a plain memberwise copy would leave it
// pointing at source. The copy constructor starts a new header (flag false, number -1), while
// assignment leaves the header the target already had, here the 5, and takes over only the
// columns.
TYPED_TEST(SkymapRecord, CopyAndAssignmentKeepTheirOwnHeader) {
  TypeParam source(counting(1, count_of<TypeParam>::n), "rec");
  source.header_flag = true;
  source.header_number = 12;
  TypeParam copy(source);
  EXPECT_EQ(copy.self_ref.get(), &copy);
  EXPECT_FALSE(copy.header_flag);
  EXPECT_EQ(copy.header_number, -1);
  EXPECT_EQ(copy.print(0, 1, 0), source.print(0, 1, 0));

  TypeParam target;
  target.header_number = 5;
  target = source;
  EXPECT_EQ(target.self_ref.get(), &target);
  EXPECT_EQ(target.header_number, 5);
  EXPECT_EQ(target.print(0, 1, 0), source.print(0, 1, 0));

  const std::string before = target.print(0, 1, 0);
  // target and self name one object, so an assignment that cleared its columns before reading the
  // source would lose them here.
  TypeParam& self = target;
  target = self;
  EXPECT_EQ(target.print(0, 1, 0), before);
}

// xml_indent adds its argument to a global level, so each step is undone with the negative amount.
// The levels lie on both sides of the 40-blank limit: the counter itself must go on past 40,
// because a level clamped to 40 would no longer read 44 after printing.
TYPED_TEST(SkymapRecord, XmlWriterRestoresTheIndentationLevel) {
  TypeParam r;
  for (int level : {0, 3, 39, 40, 44}) {
    xml_indent(level);
    r.print_xml(0, 1, 0, "rec");
    EXPECT_EQ(xml_indent_level, level);
    xml_indent(-level);
  }
  EXPECT_EQ(xml_indent_level, 0);
}

// Constructors from text start from the defaults, whichever form they read.
TYPED_TEST(SkymapRecord, TextConstructorsStartFromDefaults) {
  // The defaults are taken as printed text, so one comparison covers all columns of whichever
  // class is under test.
  const std::string defaults = TypeParam().print(0, 1, 0);
  TypeParam from_empty_xml(std::string("<rec></rec>"), "rec");
  EXPECT_EQ(from_empty_xml.print(0, 1, 0), defaults);
  TypeParam from_empty_sql(std::string(""), "rec");
  EXPECT_EQ(from_empty_sql.print(0, 1, 0), defaults);
  const std::string empty_text;
  // A list of length 0: every column is missing, and the constructor has to leave each one at its
  // default.
  sql_value_list none(&empty_text, 0);
  TypeParam from_list(none);
  EXPECT_EQ(from_list.print(0, 1, 0), defaults);
}

// ---- qvx_pointing: the full form, one class in detail ----

qvx_pointing sample_pointing() {
  // The values reach the edges of number printing: 1/3 is cut to 14 digits, 1e20 needs an
  // exponent, and two columns are negative. As the printed 1/3 does not read back to the same
  // double, tests that read this record back compare printed texts, not ra itself.
  qvx_pointing p;
  p.time_id = 5;
  p.time = 2455000.5;
  p.ra = 1.0 / 3.0;
  p.dec = -12.25;
  p.q_pix = -7;
  p.angle_range = 1e20;
  p.bad = 1;
  return p;
}

TEST(QvxPointing, GoldenTexts) {
  const qvx_pointing d;
  // Without the key its place stays empty, so the row begins with a comma and still has seven
  // fields. The XML form instead drops the key's element altogether.
  EXPECT_EQ(d.print(0, 0, 0), ",0,0,0,0,0,0");
  EXPECT_EQ(d.print(0, 1, 0), "0,0,0,0,0,0,0");

  const qvx_pointing p = sample_pointing();
  EXPECT_EQ(p.print(0, 1, 0), "5,2455000.5,0.33333333333333,-12.25,-7,1e+20,1");
  // This class refers to no other record, so the first and third flags change nothing here; only
  // the middle one, which shows the key, makes a difference.
  EXPECT_EQ(p.print(1, 0, 1), ",2455000.5,0.33333333333333,-12.25,-7,1e+20,1");
  EXPECT_EQ(p.print_xml(0, 1, 0, "qvx_pointing"),
            "<qvx_pointing>\n"
            "  <time_id>5</time_id>\n"
            "  <time>2455000.5</time>\n"
            "  <ra>0.33333333333333</ra>\n"
            "  <dec>-12.25</dec>\n"
            "  <q_pix>-7</q_pix>\n"
            "  <angle_range>1e+20</angle_range>\n"
            "  <bad>1</bad>\n"
            "</qvx_pointing>\n");
  EXPECT_EQ(p.print_xml(1, 0, 1, "pt"),
            "<pt>\n"
            "  <time>2455000.5</time>\n"
            "  <ra>0.33333333333333</ra>\n"
            "  <dec>-12.25</dec>\n"
            "  <q_pix>-7</q_pix>\n"
            "  <angle_range>1e+20</angle_range>\n"
            "  <bad>1</bad>\n"
            "</pt>\n");
}

// The blanks written are the smaller of the level and 40, and columns stand two deeper than their
// record. At level 39 the record line gets 39 blanks and the columns 40 instead of 41; from level
// 40 on both stand at 40.
TEST(QvxPointing, IndentationIsCappedAtFortyBlanks) {
  const qvx_pointing d;
  struct Case { int level; std::size_t outer, inner; };
  for (const Case c : {Case{2, 2, 4}, Case{39, 39, 40}, Case{40, 40, 40}, Case{44, 40, 40}}) {
    xml_indent(c.level);
    const std::string xml = d.print_xml(0, 0, 0, "p");
    // The level is put back before the checks, since it is global and would otherwise shift the
    // output of whatever prints next.
    xml_indent(-c.level);
    const std::string outer(c.outer, ' '), inner(c.inner, ' ');
    // The offsets come from text lengths: "<p>" with its line feed is 4 characters,
    // "<time>0</time>" is 14, and "</p>" with its line feed is 5.
    EXPECT_EQ(xml.substr(0, c.outer + 4), outer + "<p>\n") << c.level;
    EXPECT_EQ(xml.substr(c.outer + 4, c.inner + 14), inner + "<time>0</time>") << c.level;
    EXPECT_EQ(xml.substr(xml.size() - c.outer - 5), outer + "</p>\n") << c.level;
  }
}

// How a value text reaches an integer and a double column, in both forms.
TEST(QvxPointing, NumberTextsAreReadAsStreamExtractionReadsThem) {
  struct Case { const char* text; std::int64_t q_pix; double ra; };
  // One text goes into both column kinds. An integer stops at the first character that cannot
  // belong to it, so "2.75" gives 2 and "1e3" gives 1, where the double gives 2.75 and 1000. Text
  // without a leading number gives 0, and an integer too large for 64 bits becomes the nearest
  // limit.
  const Case cases[] = {
      {"42", 42, 42},       {" 42", 42, 42},     {"3abc", 3, 3},       {"abc", 0, 0},
      {"-17", -17, -17},    {"2.75", 2, 2.75},   {"1e3", 1, 1000},
      {"99999999999999999999", std::numeric_limits<std::int64_t>::max(), 1e20},
      {"-99999999999999999999", std::numeric_limits<std::int64_t>::min(), -1e20},
  };
  for (const Case& c : cases) {
    // Starting from the sample, with ra 1/3 and q_pix -7, makes an expected 0 mean that the column
    // was written, not left alone.
    qvx_pointing p = sample_pointing();
    // ra is the third column and q_pix the fifth, so the text stands in both places and the 4
    // between them goes to dec.
    p.parse(std::string("1,2,") + c.text + ",4," + c.text);
    EXPECT_EQ(p.ra, c.ra) << c.text;
    EXPECT_EQ(p.q_pix, c.q_pix) << c.text;

    qvx_pointing x = sample_pointing();
    x.parse_xml(std::string("<p><ra>") + c.text + "</ra><q_pix>\n\n" + c.text + "</q_pix></p>", "p");
    EXPECT_EQ(x.ra, c.ra) << c.text;
    EXPECT_EQ(x.q_pix, c.q_pix) << c.text;
  }
}

TEST(QvxPointing, MissingValuesLeaveColumnsAlone) {
  // A short list: the later columns keep their values.
  qvx_pointing p = sample_pointing();
  // Three values fill time_id, time and ra; dec and the columns after it keep the sample's values.
  p.parse(std::string("8,9,10"));
  EXPECT_EQ(p.print(0, 1, 0), "8,9,10,-12.25,-7,1e+20,1");
  // More values than columns: the extra ones are not read.
  p.parse(counting(11, 20));
  // Ten values are offered to seven columns, so 11 to 17 are stored and 18 to 20 are ignored.
  EXPECT_EQ(p.print(0, 1, 0), counting(11, 17));

  // XML: an absent element keeps its column, an empty one reads 0.
  qvx_pointing x = sample_pointing();
  // An element that is present but holds nothing, or only a line feed, counts as a value of 0. To
  // keep a column, its element must be left out.
  x.parse_xml("<p>\n  <time></time>\n  <bad>\n</bad>\n</p>\n", "p");
  EXPECT_EQ(x.time, 0);
  EXPECT_EQ(x.bad, 0);
  EXPECT_EQ(x.time_id, 5);
  EXPECT_EQ(x.angle_range, 1e20);

  // A text without the record element changes nothing.
  qvx_pointing y = sample_pointing();
  y.parse_xml("<other><time>1</time></other>", "p");
  EXPECT_EQ(y.print(0, 1, 0), sample_pointing().print(0, 1, 0));
}

// Elements may come in any order; a column name that begins another
// (<time> and <time_id>) never answers for it, and only the record's own
// children count.
TEST(QvxPointing, XmlReaderMatchesWholeNamesAmongDirectChildren) {
  qvx_pointing p;
  // The wrong answers stand before the right ones: <time_id> and the nested <time>99</time> both
  // precede the record's own <time>. A search by prefix would find 8 and a search at any depth
  // would find 99, instead of 2.5.
  p.parse_xml(
      "<p><bad>4</bad><time_id>8</time_id><extra><time>99</time><ra>98</ra></extra>"
      "<ra attr=\"1\">1.5</ra><time>2.5</time></p>",
      "p");
  EXPECT_EQ(p.time_id, 8);
  EXPECT_EQ(p.time, 2.5);
  EXPECT_EQ(p.ra, 1.5);
  EXPECT_EQ(p.bad, 4);
}

// Without the key, the row is one value short and the splitter drops the
// empty first field: every value lands one column early.
TEST(QvxPointing, RowWrittenWithoutKeyReadsOneColumnEarly) {
  qvx_pointing p = sample_pointing();
  qvx_pointing back = sample_pointing();
  // The six values left are 2455000.5, 0.33333333333333, -12.25, -7, 1e+20 and 1. The first goes
  // into the integer time_id and is cut to 2455000, and the final 1, written for bad, ends up in
  // angle_range. Rows meant to be read back need show_ids set.
  back.parse(p.print(0, 0, 0));
  EXPECT_EQ(back.time_id, 2455000);
  EXPECT_EQ(back.bad, 1) << "the last column has no value left and keeps its own";
  EXPECT_EQ(back.angle_range, 1);
}

// Malformed value text reads as far as it goes, and never spoils the next
// parse: a ROW value standing first is still unwrapped afterwards.
TEST(QvxPointing, MalformedValueTextDoesNotSpoilTheNextParse) {
  // The texts break off inside a ROW, a LIST, a quoted text, a BYTE value whose length exceeds
  // what follows, and a nested ROW. Two more hold a word that merely starts with ROW and a row of
  // bare commas.
  const char* malformed[] = {"ROW(1,2", "LIST {1,", "'open,3", "<BYTE len=999>12", "ROWS,4", ",,,", "ROW(ROW(1)"};
  for (const char* text : malformed) {
    qvx_pointing bad(std::string(text), "p");
    // None of these texts supplies a seventh value, so the last column must still be at its
    // default.
    EXPECT_EQ(bad.bad, 0) << text;
    // A new record is used for the second parse, so anything carried over from the malformed text
    // could only come from state outside the record.
    qvx_pointing p;
    p.parse(std::string("ROW(5,6.5,7)"));
    EXPECT_EQ(p.time_id, 5) << "after " << text;
    EXPECT_EQ(p.time, 6.5) << "after " << text;
    EXPECT_EQ(p.ra, 7) << "after " << text;
  }
}

// The tag decides between the two readers and must match the whole element name: "qvx_point" is
// only the beginning of "qvx_pointing" and so does not select the XML path.
TEST(QvxPointing, TextConstructorReadsXmlOnlyForItsOwnTag) {
  const std::string xml = sample_pointing().print_xml(0, 1, 0, "qvx_pointing");
  EXPECT_EQ(qvx_pointing(xml, "qvx_pointing").print(0, 1, 0), sample_pointing().print(0, 1, 0));
  // Another tag: the text is value text, whose first value is no number.
  EXPECT_EQ(qvx_pointing(xml, "qvx_point").time_id, 0);
  EXPECT_EQ(qvx_pointing(std::string("5,2455000.5,0.25,1,2,3,4"), "qvx_pointing").ra, 0.25);
}

// ---- sky_map ----

TEST(SkyMap, GoldenTexts) {
  sky_map m;
  EXPECT_EQ(m.print(0, 0, 0), ",0,0,0,0,0,0,0,0,0,0,0,0");
  // Each column gets a different value, so two columns swapped in the row or in the XML would show
  // in the golden texts.
  m.npix = 786432;
  m.qpix = 1;
  m.fpix = 2;
  m.spike_max_id = 3;
  m.gaussian_max_id = 4;
  m.pulse_max_id = 5;
  m.triplet_max_id = 6;
  m.spike_count = 7;
  m.gaussian_count = 8;
  m.pulse_count = 9;
  m.triplet_count = 10;
  m.new_data = -1;
  m.score = 0.125;
  EXPECT_EQ(m.print(0, 1, 0), "786432,1,2,3,4,5,6,7,8,9,10,-1,0.125");
  EXPECT_EQ(m.print_xml(0, 1, 0, "sky_map"),
            "<sky_map>\n"
            "  <npix>786432</npix>\n"
            "  <qpix>1</qpix>\n"
            "  <fpix>2</fpix>\n"
            "  <spike_max_id>3</spike_max_id>\n"
            "  <gaussian_max_id>4</gaussian_max_id>\n"
            "  <pulse_max_id>5</pulse_max_id>\n"
            "  <triplet_max_id>6</triplet_max_id>\n"
            "  <spike_count>7</spike_count>\n"
            "  <gaussian_count>8</gaussian_count>\n"
            "  <pulse_count>9</pulse_count>\n"
            "  <triplet_count>10</triplet_count>\n"
            "  <new_data>-1</new_data>\n"
            "  <score>0.125</score>\n"
            "</sky_map>\n");
  sky_map twelve;
  twelve.score = 4.5;
  // One value short of the thirteen columns: new_data takes the twelfth and score keeps its 4.5.
  twelve.parse(counting(1, 12));
  EXPECT_EQ(twelve.new_data, 12);
  EXPECT_EQ(twelve.score, 4.5);
}

// ---- the two-integer tables ----

TEST(TwoIntegerTables, GoldenTextsAndTheirSecondColumn) {
  hotpix h;
  h.id = 17;
  h.last_hit_time = -1234;
  hotpix_tinysky t;
  t.id = 17;
  t.last_hit_time = -1234;
  classic_active_versionids v;
  v.id = 17;
  v.versionid = -1234;

  EXPECT_EQ(h.print(0, 1, 0), "17,-1234");
  EXPECT_EQ(h.print(1, 0, 1), ",-1234");
  EXPECT_EQ(h.print_xml(0, 1, 0, "hotpix"), "<hotpix>\n  <id>17</id>\n  <last_hit_time>-1234</last_hit_time>\n</hotpix>\n");
  // Both hot-pixel tables have the same columns, so their texts must be equal once the tag is the
  // same.
  EXPECT_EQ(t.print(0, 1, 0), h.print(0, 1, 0));
  EXPECT_EQ(t.print_xml(0, 0, 0, "x"), h.print_xml(0, 0, 0, "x"));
  EXPECT_EQ(v.print(0, 0, 0), ",-1234");
  EXPECT_EQ(v.print_xml(0, 0, 0, "v"), "<v>\n  <versionid>-1234</versionid>\n</v>\n");

  classic_active_versionids only_id;
  only_id.versionid = 3;
  only_id.parse_xml("<v><id>\n9</id></v>", "v");
  EXPECT_EQ(only_id.id, 9);
  EXPECT_EQ(only_id.versionid, 3);

  // The keyless row puts the second value into the key.
  hotpix back;
  back.last_hit_time = 77;
  // The row is ",-1234". With the empty first field dropped, a single value remains; it goes to
  // id, and last_hit_time keeps its 77.
  back.parse(h.print(0, 0, 0));
  EXPECT_EQ(back.id, -1234);
  EXPECT_EQ(back.last_hit_time, 77);
}

// ---- classic_active_versions ----

TEST(ClassicActiveVersions, GoldenTexts) {
  classic_active_versions a;
  a.id = 3;
  a.versionid = 12;
  a.ver_major = 8;
  a.ver_minor = 5;
  EXPECT_EQ(a.print(0, 1, 0), "3,12,8,5");
  EXPECT_EQ(a.print(0, 0, 0), ",12,8,5");
  EXPECT_EQ(a.print_xml(0, 0, 0, "cav"),
            "<cav>\n  <versionid>12</versionid>\n  <ver_major>8</ver_major>\n  <ver_minor>5</ver_minor>\n</cav>\n");
  classic_active_versions two = a;
  // Two values reach id and versionid only; ver_major and ver_minor keep what was copied from a.
  two.parse(std::string("-1,-2"));
  EXPECT_EQ(two.print(0, 1, 0), "-1,-2,8,5");
}

// ---- classic_versions: integer and text columns of width 254 ----

classic_versions sample_versions() {
  // sum_cksum and cksum_cksum hold digits but are text columns, so their values are quoted in a
  // row, while the integer file_cksum is printed bare.
  classic_versions v;
  v.id = 1;
  v.ver_major = 8;
  v.ver_minor = 5;
  v.platformid = 2;
  set_text(v.comment, sizeof v.comment, "first");
  set_text(v.filename, sizeof v.filename, "app");
  set_text(v.md5_cksum, sizeof v.md5_cksum, "abc");
  set_text(v.sum_cksum, sizeof v.sum_cksum, "12");
  set_text(v.cksum_cksum, sizeof v.cksum_cksum, "34");
  v.file_cksum = 56;
  return v;
}

TEST(ClassicVersions, GoldenTexts) {
  EXPECT_EQ(classic_versions().print(0, 1, 0), "0,0,0,0,'','','','','',0");
  const classic_versions v = sample_versions();
  EXPECT_EQ(v.print(0, 1, 0), "1,8,5,2,'first','app','abc','12','34',56");
  EXPECT_EQ(v.print(0, 0, 0), ",8,5,2,'first','app','abc','12','34',56");
  EXPECT_EQ(v.print_xml(0, 1, 0, "classic_versions"),
            "<classic_versions>\n"
            "  <id>1</id>\n"
            "  <ver_major>8</ver_major>\n"
            "  <ver_minor>5</ver_minor>\n"
            "  <platformid>2</platformid>\n"
            "  <comment>first</comment>\n"
            "  <filename>app</filename>\n"
            "  <md5_cksum>abc</md5_cksum>\n"
            "  <sum_cksum>12</sum_cksum>\n"
            "  <cksum_cksum>34</cksum_cksum>\n"
            "  <file_cksum>56</file_cksum>\n"
            "</classic_versions>\n");
  EXPECT_EQ(classic_versions().print_xml(0, 0, 0, "c"),
            "<c>\n  <ver_major>0</ver_major>\n  <ver_minor>0</ver_minor>\n  <platformid>0</platformid>\n"
            "  <comment></comment>\n  <filename></filename>\n  <md5_cksum></md5_cksum>\n"
            "  <sum_cksum></sum_cksum>\n  <cksum_cksum></cksum_cksum>\n  <file_cksum>0</file_cksum>\n</c>\n");
}

// Quotes, commas, brackets and XML specials survive both forms; a single
// quote is doubled in value text and read back as one.
TEST(ClassicVersions, AwkwardTextsRoundTrip) {
  classic_versions v = sample_versions();
  // In value text only the single quote is changed; in XML the quotes, the angle brackets, the
  // ampersand and the tab all become entities. The filename looks like a ROW value with a comma in
  // it, and its quotes must keep the splitter from unwrapping or dividing it.
  set_text(v.comment, sizeof v.comment, "it's \"a\", <b> & 'c'");
  set_text(v.filename, sizeof v.filename, "ROW(1,2)");
  set_text(v.md5_cksum, sizeof v.md5_cksum, "tab\there");
  EXPECT_EQ(v.print(0, 1, 0),
            "1,8,5,2,'it''s \"a\", <b> & ''c''','ROW(1,2)','tab\there','12','34',56");
  const std::string xml = v.print_xml(0, 1, 0, "v");
  EXPECT_NE(xml.find("  <comment>it&apos;s &quot;a&quot;, &lt;b&gt; &amp; &apos;c&apos;</comment>\n"),
            std::string::npos);
  EXPECT_NE(xml.find("  <md5_cksum>tab&#009;here</md5_cksum>\n"), std::string::npos);

  classic_versions from_sql(v.print(0, 1, 0), "v");
  classic_versions from_xml(xml, "v");
  for (const classic_versions* back : {&from_sql, &from_xml}) {
    EXPECT_STREQ(back->comment, v.comment);
    EXPECT_STREQ(back->filename, v.filename);
    EXPECT_STREQ(back->md5_cksum, v.md5_cksum);
    EXPECT_EQ(back->file_cksum, 56);
  }
}

// Only line feeds at the very start are dropped; a carriage return ends that run and is kept with
// the blank after it. Entities are decoded before the text is stored, so &#000; puts a NUL into
// the column and the characters after it are no longer seen.
TEST(ClassicVersions, TextReadingEdges) {
  struct Case { const char* name; std::string element; std::string expected; };
  const Case cases[] = {
      {"leading line feeds dropped", "<comment>\n\nx</comment>", "x"},
      {"only line feeds", "<comment>\n\n</comment>", ""},
      {"empty", "<comment></comment>", ""},
      {"blank and carriage return kept", "<comment>\r x</comment>", "\r x"},
      {"entities decoded", "<comment>&lt;a&gt;&amp;&#065;</comment>", "<a>&A"},
      {"decoded NUL ends the text", "<comment>ab&#000;cd</comment>", "ab"},
  };
  for (const Case& c : cases) {
    // The sample's comment is "first", so an expected empty text shows that the element was read
    // and cleared the column.
    classic_versions v = sample_versions();
    v.parse_xml("<v>" + c.element + "</v>", "v");
    EXPECT_EQ(std::string(v.comment), c.expected) << c.name;
    EXPECT_STREQ(v.filename, "app") << c.name << ": an absent element keeps its text";
  }
}

// A column of 254 bytes holds 253 characters and the closing NUL. The text of exactly 253
// characters checks the other side of the limit: it must arrive without losing its last one.
TEST(ClassicVersions, OverlongTextsKeepTheirFirst253Characters) {
  const std::string long_text(300, 'q');
  classic_versions from_sql("1,2,3,4,'" + long_text + "'", "v");
  EXPECT_EQ(std::string(from_sql.comment), long_text.substr(0, 253));
  classic_versions from_xml("<v><comment>" + long_text + "</comment></v>", "v");
  EXPECT_EQ(std::string(from_xml.comment), long_text.substr(0, 253));
  // The quotes around the expected text show that the printed value ends right after the 253rd
  // character.
  EXPECT_NE(from_xml.print(0, 1, 0).find("'" + long_text.substr(0, 253) + "'"), std::string::npos);

  const std::string exact(253, 'e');
  classic_versions whole("<v><comment>" + exact + "</comment></v>", "v");
  EXPECT_EQ(std::string(whole.comment), exact);
}

// In a short list, text and number columns behave differently: missing texts are emptied, missing
// numbers stay. Here 9 and 10 go to id and ver_major, while 5, 2 and 56 are the sample's own. A
// short list is therefore no way to update only some columns. An element missing from XML leaves a
// text as it is.
TEST(ClassicVersions, MissingListElementsEmptyTextsButKeepNumbers) {
  classic_versions v = sample_versions();
  v.parse(std::string("9,10"));
  EXPECT_EQ(v.print(0, 1, 0), "9,10,5,2,'','','','','',56");
}

// ---- rfi_zone: 26 numbers, integers and doubles interleaved ----

TEST(RfiZone, GoldenTextsPositionsAndKinds) {
  rfi_zone d;
  std::string zeros25;
  for (int i = 0; i < 25; ++i) zeros25 += ",0";
  EXPECT_EQ(d.print(0, 0, 0), zeros25);
  EXPECT_EQ(d.print(0, 1, 0), "0" + zeros25);

  // Each value i + 0.5 at position i: integer columns show the truncation.
  std::string row;
  for (int i = 0; i < 26; ++i) row += (i ? "," : "") + std::to_string(i) + ".5";
  rfi_zone z(row, "rfi_zone");
  // Positions 0 to 12 and 21 to 22 are integers, 13 to 20 and 23 to 25 are doubles. A column
  // declared with the wrong kind would gain or lose its ".5" here.
  EXPECT_EQ(z.print(0, 1, 0),
            "0,1,2,3,4,5,6,7,8,9,10,11,12,13.5,14.5,15.5,16.5,17.5,18.5,19.5,20.5,21,22,23.5,24.5,25.5");
  EXPECT_EQ(z.print_xml(0, 1, 0, "rfi_zone"),
            "<rfi_zone>\n"
            "  <id>0</id>\n"
            "  <min_receiver_z8id>1</min_receiver_z8id>\n"
            "  <max_receiver_z8id>2</max_receiver_z8id>\n"
            "  <min_splitter_config>3</min_splitter_config>\n"
            "  <max_splitter_config>4</max_splitter_config>\n"
            "  <min_analysis_config>5</min_analysis_config>\n"
            "  <max_analysis_config>6</max_analysis_config>\n"
            "  <min_tape_id>7</min_tape_id>\n"
            "  <max_tape_id>8</max_tape_id>\n"
            "  <min_workunit_id>9</min_workunit_id>\n"
            "  <max_workunit_id>10</max_workunit_id>\n"
            "  <min_result_id>11</min_result_id>\n"
            "  <max_result_id>12</max_result_id>\n"
            "  <min_time>13.5</min_time>\n"
            "  <max_time>14.5</max_time>\n"
            "  <central_baseband_freq>15.5</central_baseband_freq>\n"
            "  <baseband_freq_width>16.5</baseband_freq_width>\n"
            "  <central_detection_freq>17.5</central_detection_freq>\n"
            "  <detection_freq_width>18.5</detection_freq_width>\n"
            "  <central_period>19.5</central_period>\n"
            "  <period_width>20.5</period_width>\n"
            "  <fft_len_flags>21</fft_len_flags>\n"
            "  <signal_type_flags>22</signal_type_flags>\n"
            "  <ra>23.5</ra>\n"
            "  <dec>24.5</dec>\n"
            "  <angular_distance>25.5</angular_distance>\n"
            "</rfi_zone>\n");

  // Read back without its key, min_time's 13.5 lands in max_result_id.
  rfi_zone shifted = z;
  // Every value moves one place forward: id gets 1, and max_result_id, an integer, cuts 13.5 to
  // 13. dec takes the 25.5 written for angular_distance, which finds no value left and keeps the
  // 25.5 copied from z.
  shifted.parse(z.print(0, 0, 0));
  EXPECT_EQ(shifted.id, 1);
  EXPECT_EQ(shifted.max_result_id, 13);
  EXPECT_EQ(shifted.dec, 25.5);
  EXPECT_EQ(shifted.angular_distance, 25.5);
}

// The record does not compare a minimum with its maximum, so code that uses a zone cannot count on
// min_tape_id being the smaller one. Doubles come back with the 14 digits that were printed, but
// integers are written in full, so even the smallest 64-bit value survives.
TEST(RfiZone, StoresInconsistentRangesAsTheyAre) {
  rfi_zone z;
  z.min_tape_id = 9;
  z.max_tape_id = 2;
  z.period_width = -1.0 / 3.0;
  z.signal_type_flags = std::numeric_limits<std::int64_t>::min();
  rfi_zone back(z.print(0, 1, 0), "z");
  EXPECT_EQ(back.min_tape_id, 9);
  EXPECT_EQ(back.max_tape_id, 2);
  EXPECT_EQ(back.period_width, -0.33333333333333);
  EXPECT_EQ(back.signal_type_flags, std::numeric_limits<std::int64_t>::min());
}

// ---- bad_data: the text key is always written ----

TEST(BadData, TextKeyIsWrittenWhateverTheFlags) {
  const bad_data d;
  // The three low bits of the counter stand for the three print flags, so 0 to 7 runs through all
  // their combinations.
  for (int flags = 0; flags < 8; ++flags) {
    EXPECT_EQ(d.print(flags & 1, flags & 2, flags & 4), "'',0,''") << flags;
    EXPECT_EQ(d.print_xml(flags & 1, flags & 2, flags & 4, "bad_data"),
              "<bad_data>\n  <name></name>\n  <beam>0</beam>\n  <reason></reason>\n</bad_data>\n")
        << flags;
  }

  // The same characters are treated differently by the two forms: a row keeps & and < and doubles
  // the quote, while XML turns all three into entities.
  bad_data b;
  set_text(b.name, sizeof b.name, "a&b<c");
  b.beam = 3;
  set_text(b.reason, sizeof b.reason, "it's");
  EXPECT_EQ(b.print(0, 0, 0), "'a&b<c',3,'it''s'");
  EXPECT_EQ(b.print_xml(0, 0, 0, "bad_data"),
            "<bad_data>\n  <name>a&amp;b&lt;c</name>\n  <beam>3</beam>\n  <reason>it&apos;s</reason>\n</bad_data>\n");

  // The key form written without show_ids still reads back whole.
  bad_data from_sql(b.print(0, 0, 0), "bad_data");
  bad_data from_xml(b.print_xml(0, 0, 0, "bad_data"), "bad_data");
  for (const bad_data* back : {&from_sql, &from_xml}) {
    EXPECT_STREQ(back->name, "a&b<c");
    EXPECT_EQ(back->beam, 3);
    EXPECT_STREQ(back->reason, "it's");
  }

  bad_data empty(d.print_xml(0, 0, 0, "bad_data"), "bad_data");
  EXPECT_STREQ(empty.name, "");
  EXPECT_EQ(empty.beam, 0);
}

// name keeps at most 127 characters and reason 254. The lengths fall around both limits: 127 fits
// both columns, 200 is cut only in name, 254 just fills reason, and 300 is cut in both.
TEST(BadData, TextWidthsOfKeyAndReason) {
  struct Case { std::size_t given, name_kept, reason_kept; };
  for (const Case c : {Case{127, 127, 127}, Case{200, 127, 200}, Case{254, 127, 254}, Case{300, 127, 254}}) {
    const std::string text(c.given, 'n');
    bad_data b("'" + text + "',1,'" + text + "'", "bad_data");
    EXPECT_EQ(std::strlen(b.name), c.name_kept) << c.given;
    EXPECT_EQ(std::strlen(b.reason), c.reason_kept) << c.given;
    bad_data x("<bad_data><name>" + text + "</name><reason>" + text + "</reason></bad_data>", "bad_data");
    EXPECT_EQ(std::strlen(x.name), c.name_kept) << c.given;
    EXPECT_EQ(std::strlen(x.reason), c.reason_kept) << c.given;
  }
}

TEST(BadData, MissingValuesEmptyTextsAndKeepTheBeam) {
  bad_data b;
  set_text(b.name, sizeof b.name, "n");
  b.beam = 4;
  set_text(b.reason, sizeof b.reason, "r");
  // One value only: it replaces name, beam keeps its 4, and reason is emptied because it is a
  // text.
  b.parse(std::string("'m'"));
  EXPECT_STREQ(b.name, "m");
  EXPECT_EQ(b.beam, 4);
  EXPECT_STREQ(b.reason, "");

  // From XML only the element present has an effect, so beam changes and the name "m" from the
  // step before stays.
  b.parse_xml("<b><beam>5</beam></b>", "b");
  EXPECT_STREQ(b.name, "m");
  EXPECT_EQ(b.beam, 5);
}

}  // namespace
