// Sky-region signal records: spike_tinysky, autocorr_tinysky,
// triplet_tinysky, gaussian_tinysky, pulse_tinysky. Each holds a whole
// result row by value; gaussian and pulse add a power-over-time blob.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/sql_value_list.h"
#include "codec/xml_indent.h"
#include "schema/tinysky.h"
#include "tests/schema/schema_test_text.h"

namespace {

using namespace schema_test;

// The result row a record holds inline.
template <class T>
result& res(T& r) { return r.result_id.record; }
template <class T>
const result& res(const T& r) { return r.result_id.record; }

// Each class by hand: its column count, the names of its number columns
// after result_id in order, their values, and whether a blob ends the row.
template <class T> struct shape;
template <> struct shape<spike_tinysky> {
  static constexpr int n = 16;
  static constexpr bool blob = false;
  static std::vector<std::string> names() { return head_names + tail_names; }
  static std::vector<double> values(const spike_tinysky& r) { return head_values(r) + tail_values(r); }
};
template <> struct shape<autocorr_tinysky> {
  static constexpr int n = 17;
  static constexpr bool blob = false;
  static std::vector<std::string> names() { return head_names + std::vector<std::string>{"delay"} + tail_names; }
  static std::vector<double> values(const autocorr_tinysky& r) {
    return head_values(r) + std::vector<double>{r.delay} + tail_values(r);
  }
};
template <> struct shape<triplet_tinysky> {
  static constexpr int n = 17;
  static constexpr bool blob = false;
  static std::vector<std::string> names() { return head_names + tail_names + std::vector<std::string>{"period"}; }
  static std::vector<double> values(const triplet_tinysky& r) {
    return head_values(r) + tail_values(r) + std::vector<double>{r.period};
  }
};
template <> struct shape<gaussian_tinysky> {
  static constexpr int n = 22;
  static constexpr bool blob = true;
  static std::vector<std::string> names() {
    return head_names + tail_names + std::vector<std::string>{"sigma", "chisqr", "null_chisqr", "score", "max_power"};
  }
  static std::vector<double> values(const gaussian_tinysky& r) {
    return head_values(r) + tail_values(r) + std::vector<double>{r.sigma, r.chisqr, r.null_chisqr, r.score, r.max_power};
  }
};
template <> struct shape<pulse_tinysky> {
  static constexpr int n = 22;
  static constexpr bool blob = true;
  static std::vector<std::string> names() {
    return head_names + tail_names + std::vector<std::string>{"period", "snr", "thresh", "score", "len_prof"};
  }
  static std::vector<double> values(const pulse_tinysky& r) {
    return head_values(r) + tail_values(r) + std::vector<double>{r.period, r.snr, r.thresh, r.score, double(r.len_prof)};
  }
};

// Number columns after result_id: n - 2, less the blob.
template <class T>
constexpr int numbers() { return shape<T>::n - 2 - (shape<T>::blob ? 1 : 0); }

// The row's end: the empty blob's byte field for the blob classes.
template <class T>
std::string row_end() { return shape<T>::blob ? ",<BYTE len=1>" : ""; }

// A row of distinct values: key 1, result key 2, then 3, 4, ... with a
// fraction on every number column that is a double.
template <class T>
std::string distinct_row() {
  std::string s = "1,2";
  for (int i = 0; i < numbers<T>(); ++i) s += "," + std::to_string(i + 3) + ".25";
  return s;
}

template <class T>
class TinyskyRecord : public ::testing::Test {};
using TinyskyTypes =
    ::testing::Types<spike_tinysky, autocorr_tinysky, triplet_tinysky, gaussian_tinysky, pulse_tinysky>;
TYPED_TEST_SUITE(TinyskyRecord, TinyskyTypes);

TYPED_TEST(TinyskyRecord, PlaceholderListsCountTheReferenceAsOneColumn) {
  constexpr int n = shape<TypeParam>::n;
  EXPECT_EQ(TypeParam::update_format(), marks(n - 1));
  EXPECT_EQ(TypeParam::insert_format(), marks(n));
  EXPECT_EQ(TypeParam::field_marks(), marks(n));
}

TYPED_TEST(TinyskyRecord, DefaultRecordUnderEveryFlag) {
  const TypeParam r;
  const int k = numbers<TypeParam>();
  const std::string end = row_end<TypeParam>();
  EXPECT_EQ(r.print(0, 1, 0), "0,0," + zeros(k) + end);
  EXPECT_EQ(r.print(0, 0, 0), ",0," + zeros(k) + end);
  EXPECT_EQ(r.print(0, 1, 1), "0,," + zeros(k) + end);
  EXPECT_EQ(r.print(0, 0, 1), ",," + zeros(k) + end);
  EXPECT_EQ(r.print(1, 0, 1), r.print(0, 0, 1)) << "no_refs wins over full_subtables";

  std::string body;
  for (const std::string& name : shape<TypeParam>::names()) body += "  <" + name + ">0</" + name + ">\n";
  EXPECT_EQ(r.print_xml(0, 0, 1, "rec"), "<rec>\n" + body + "</rec>\n");
  EXPECT_EQ(r.print_xml(0, 1, 0, "rec"), "<rec>\n  <id>0</id>\n  <result_id><id>0</id></result_id>\n" + body + "</rec>\n");
  EXPECT_EQ(r.print_xml(0, 0, 0, "rec"), "<rec>\n  <result_id><id>0</id></result_id>\n" + body + "</rec>\n");
  EXPECT_EQ(xml_indent_level, 0);
}

// Each position holds its own value, so a column read from the wrong
// element or written in the wrong place shows up as the wrong number.
TYPED_TEST(TinyskyRecord, ValueListFillsColumnsByPosition) {
  const int k = numbers<TypeParam>();
  const std::string row = counting(1, k + 2);
  TypeParam r(row, "rec");
  EXPECT_EQ(r.id, 1);
  EXPECT_EQ(res(r).id, 2);
  std::vector<double> expected;
  for (int i = 3; i <= k + 2; ++i) expected.push_back(i);
  EXPECT_EQ(shape<TypeParam>::values(r), expected);
  EXPECT_EQ(r.print(0, 1, 0), row + row_end<TypeParam>());

  const std::vector<std::string> xml = lines_of(r.print_xml(0, 1, 0, "rec"));
  ASSERT_EQ(int(xml.size()), k + 4);
  EXPECT_EQ(xml[1], "  <id>1</id>");
  EXPECT_EQ(xml[2], "  <result_id><id>2</id></result_id>");
  const std::vector<std::string> names = shape<TypeParam>::names();
  for (int i = 0; i < k; ++i)
    EXPECT_EQ(xml[3 + i], "  <" + names[i] + ">" + std::to_string(i + 3) + "</" + names[i] + ">");
}

TYPED_TEST(TinyskyRecord, KeyFormRoundTripsThroughBothTextForms) {
  TypeParam filled(distinct_row<TypeParam>(), "none");
  res(filled).hostid = 77;  // not written in the key form

  TypeParam from_xml(filled.print_xml(0, 1, 0, "rec"), "rec");
  EXPECT_EQ(from_xml.id, 1);
  EXPECT_EQ(res(from_xml).id, 2);
  EXPECT_EQ(res(from_xml).hostid, 0) << "a key-form reference gives a default result but its key";
  EXPECT_EQ(shape<TypeParam>::values(from_xml), shape<TypeParam>::values(filled));

  TypeParam from_sql(filled.print(0, 1, 0), "rec");
  EXPECT_EQ(from_sql.id, 1);
  EXPECT_EQ(res(from_sql).id, 2);
  EXPECT_EQ(shape<TypeParam>::values(from_sql), shape<TypeParam>::values(filled));
}

// Written in full, the nested result (and its header and group) carries
// elements named like the record's own columns: id, reserved, and in the
// group fft_len, time and ra. Only the record's direct children answer
// for its columns.
TYPED_TEST(TinyskyRecord, FullFormReadsOwnColumnsNotTheNestedOnes) {
  TypeParam filled(distinct_row<TypeParam>(), "none");
  res(filled).boinc_result = 42;
  res(filled).reserved = 555;
  res(filled).hostid = 9;
  res(filled).received = 2455000.75;
  workunit_header& header = res(filled).wuid.record;
  std::strcpy(header.name, "wu");
  workunit_grp& group = header.group_info.record;
  group.splitter_cfg.record.fft_len = 2048;
  coordinate_t point;
  point.time = 2455001.5;
  point.ra = 13.25;
  group.data_desc.coords.push_back(point);
  const std::string xml = filled.print_xml(1, 1, 0, "rec");
  // The nested elements stand before the record's own.
  ASSERT_LT(xml.find("<reserved>555</reserved>"), xml.rfind("<reserved>"));
  ASSERT_LT(xml.find("<fft_len>2048</fft_len>"), xml.rfind("<fft_len>"));
  ASSERT_LT(xml.find("<time>2455001.5</time>"), xml.rfind("<time>"));

  TypeParam back;
  back.parse_xml(xml, "rec");
  EXPECT_EQ(back.id, 1);
  EXPECT_EQ(res(back).id, 2);
  EXPECT_EQ(res(back).boinc_result, 42);
  EXPECT_EQ(res(back).reserved, 555);
  EXPECT_EQ(res(back).hostid, 9);
  EXPECT_EQ(res(back).received, 2455000.75);
  EXPECT_STREQ(res(back).wuid.record.name, "wu");
  const workunit_grp& back_group = res(back).wuid.record.group_info.record;
  EXPECT_EQ(back_group.splitter_cfg.record.fft_len, 2048);
  ASSERT_EQ(back_group.data_desc.coords.size(), 1u);
  EXPECT_EQ(back_group.data_desc.coords[0].ra, 13.25);
  EXPECT_EQ(shape<TypeParam>::values(back), shape<TypeParam>::values(filled));
  EXPECT_EQ(back.print_xml(1, 1, 0, "rec"), xml);

  // Without its own key the record keeps its key, though nested keys stand
  // in the text before its other columns.
  TypeParam keep;
  keep.id = 5;
  keep.parse_xml(filled.print_xml(1, 0, 0, "rec"), "rec");
  EXPECT_EQ(keep.id, 5);
  EXPECT_EQ(res(keep).boinc_result, 42);
  // Likewise with the reference in key form, whose <id> is the result's.
  TypeParam keep_key;
  keep_key.id = 6;
  keep_key.parse_xml(filled.print_xml(0, 0, 0, "rec"), "rec");
  EXPECT_EQ(keep_key.id, 6);
  EXPECT_EQ(res(keep_key).id, 2);
}

TYPED_TEST(TinyskyRecord, FullRowPutsTheResultValuesInPlace) {
  TypeParam filled(distinct_row<TypeParam>(), "none");
  res(filled).boinc_result = 8;
  const result alone(res(filled));
  const std::string own = filled.print(0, 1, 0);
  const std::string after_ref = own.substr(std::string("1,2").size());
  EXPECT_EQ(filled.print(1, 1, 0), "1," + alone.print(1, 1, 0) + after_ref);
  EXPECT_EQ(filled.print(1, 0, 0), "," + alone.print(1, 0, 0) + after_ref);
}

TYPED_TEST(TinyskyRecord, ShortValueListLeavesLaterNumbersAlone) {
  TypeParam r(distinct_row<TypeParam>(), "none");
  std::vector<double> expected = shape<TypeParam>::values(r);
  r.parse(std::string("50,60,70"));
  EXPECT_EQ(r.id, 50);
  EXPECT_EQ(res(r).id, 60);
  expected[0] = 70;
  EXPECT_EQ(shape<TypeParam>::values(r), expected);
  // One element: the result is parsed from the empty text and keeps its key.
  r.parse(std::string("8"));
  EXPECT_EQ(r.id, 8);
  EXPECT_EQ(res(r).id, 60);
}

TYPED_TEST(TinyskyRecord, TextConstructorsStartFromDefaults) {
  TypeParam sql(std::string("1,2,3"), "rec");
  EXPECT_EQ(sql.print(0, 1, 0), "1,2,3," + zeros(numbers<TypeParam>() - 1) + row_end<TypeParam>());
  TypeParam xml(std::string("<rec><peak_power>4.5</peak_power></rec>"), "rec");
  EXPECT_EQ(xml.print(0, 1, 0), "0,0,4.5," + zeros(numbers<TypeParam>() - 1) + row_end<TypeParam>());
  // "<record" is not the tag "rec": read as value text, no number at its start.
  TypeParam other(std::string("<record><id>4</id></record>"), "rec");
  EXPECT_EQ(other.id, 0);
}

TYPED_TEST(TinyskyRecord, CopyAndAssignmentAreDeepAndKeepTheirHeaders) {
  TypeParam source(distinct_row<TypeParam>(), "none");
  res(source).hostid = 77;
  source.header_number = 3;
  TypeParam copy(source);
  EXPECT_EQ(copy.self_ref.get(), &copy);
  EXPECT_EQ(copy.header_number, -1);
  EXPECT_EQ(copy.result_id.key_ref, &res(copy).id);
  res(source).id = 1000;
  res(source).hostid = 1;
  EXPECT_EQ(res(copy).id, 2);
  EXPECT_EQ(res(copy).hostid, 77);
  EXPECT_EQ(copy.print(0, 1, 0).substr(0, 4), "1,2,") << "the copy writes its own result's key";

  TypeParam target;
  target.header_number = 6;
  target = copy;
  EXPECT_EQ(target.header_number, 6);
  EXPECT_EQ(target.result_id.key_ref, &res(target).id);
  EXPECT_EQ(target.print(1, 1, 0), copy.print(1, 1, 0));
  res(target).id = 3;
  EXPECT_EQ(res(copy).id, 2);

  const std::string before = copy.print(1, 1, 0);
  TypeParam& self = copy;
  copy = self;
  EXPECT_EQ(copy.print(1, 1, 0), before);

  std::vector<TypeParam> grown(1, copy);
  for (int i = 0; i < 5; ++i) grown.push_back(copy);
  for (const TypeParam& g : grown) {
    EXPECT_EQ(g.self_ref.get(), &g);
    EXPECT_EQ(g.result_id.key_ref, &res(g).id);
  }
}

// ---- spike_tinysky: every number form, at a nested level ----

TEST(SpikeTinysky, GoldenTexts) {
  spike_tinysky s;
  s.id = 12;
  res(s).id = 34;
  s.peak_power = 24.51612377166748;
  s.mean_power = 1;
  s.time = 2455198.51234567;
  s.ra = 17.5;
  s.decl = -28.9;
  s.q_pix = 987654321012;
  s.freq = 1420188256.8359375;
  s.detection_freq = 0.00001;
  s.barycentric_freq = 1e14;
  s.fft_len = 131072;
  s.chirp_rate = -1.0 / 3.0;
  s.rfi_checked = 1;
  s.rfi_found = -2;
  s.reserved = 3;
  const std::string values =
      "24.516123771667,1,2455198.5123457,17.5,-28.9,987654321012,1420188256.8359,1e-05,1e+14,"
      "131072,-0.33333333333333,1,-2,3";
  EXPECT_EQ(s.print(0, 1, 0), "12,34," + values);
  EXPECT_EQ(s.print(0, 0, 1), ",," + values);
  EXPECT_EQ(s.print(0, 1, 1), "12,," + values);

  xml_indent(2);
  const std::string xml = s.print_xml(0, 1, 0, "spike_tinysky");
  xml_indent(-2);
  EXPECT_EQ(xml,
            "  <spike_tinysky>\n"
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
            "    <chirp_rate>-0.33333333333333</chirp_rate>\n"
            "    <rfi_checked>1</rfi_checked>\n"
            "    <rfi_found>-2</rfi_found>\n"
            "    <reserved>3</reserved>\n"
            "  </spike_tinysky>\n");
  EXPECT_EQ(xml_indent_level, 0);
}

TEST(SpikeTinysky, FullXmlNestsTheResultUnderItsColumnName) {
  spike_tinysky s;
  res(s).id = 9;
  xml_indent(2);
  const std::string nested = res(s).print_xml(1, 1, 0, "result_id");
  xml_indent(-2);
  const std::string xml = s.print_xml(1, 1, 0, "spike_tinysky");
  EXPECT_EQ(xml.substr(0, std::string("<spike_tinysky>\n  <id>0</id>\n").size() + nested.size()),
            "<spike_tinysky>\n  <id>0</id>\n" + nested);
  EXPECT_EQ(nested.substr(0, std::string("  <result_id>\n    <id>9</id>\n").size()),
            "  <result_id>\n    <id>9</id>\n");
}

// In value text the reference is a bare key or a whole ROW of the result's
// values; either way the record's own columns follow it.
TEST(SpikeTinysky, ReferenceReadsAsKeyOrAsRow) {
  spike_tinysky key_only;
  res(key_only).hostid = 4;
  key_only.parse(std::string("7,3,1.5"));
  EXPECT_EQ(res(key_only).id, 3);
  EXPECT_EQ(res(key_only).hostid, 4);
  EXPECT_EQ(key_only.peak_power, 1.5);

  spike_tinysky row(std::string("7,ROW(3,4,5,6.5,8),1.5,2.5"), "s");
  EXPECT_EQ(row.id, 7);
  EXPECT_EQ(res(row).id, 3);
  EXPECT_EQ(res(row).boinc_result, 4);
  EXPECT_EQ(res(row).wuid.record.id, 5);
  EXPECT_EQ(res(row).received, 6.5);
  EXPECT_EQ(res(row).hostid, 8);
  EXPECT_EQ(row.peak_power, 1.5);
  EXPECT_EQ(row.mean_power, 2.5);
}

// ---- the added columns of autocorr and triplet ----

TEST(AutocorrTinysky, DelayStandsBetweenQPixAndFreq) {
  autocorr_tinysky a;
  a.delay = 0.25;
  EXPECT_EQ(a.print(0, 1, 0), "0,0,0,0,0,0,0,0,0.25,0,0,0,0,0,0,0,0");
  autocorr_tinysky back(a.print(0, 1, 0), "a");
  EXPECT_EQ(back.delay, 0.25);
  EXPECT_EQ(back.freq, 0);

  // A spike row is one value short: from delay on, each value lands one
  // column early and reserved keeps its value.
  spike_tinysky spike(counting(1, 16), "s");
  autocorr_tinysky from_spike;
  from_spike.reserved = 99;
  from_spike.parse(spike.print(0, 1, 0));
  EXPECT_EQ(from_spike.q_pix, 8);
  EXPECT_EQ(from_spike.delay, 9);
  EXPECT_EQ(from_spike.rfi_found, 16);
  EXPECT_EQ(from_spike.reserved, 99);
}

TEST(TripletTinysky, PeriodStandsLast) {
  triplet_tinysky t;
  t.period = 0.25;
  EXPECT_EQ(t.print(0, 1, 0), "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0.25");
  EXPECT_EQ(lines_of(t.print_xml(0, 0, 1, "t"))[15], "  <period>0.25</period>");

  triplet_tinysky from_spike;
  from_spike.period = 7.5;
  from_spike.parse(counting(1, 16));
  EXPECT_EQ(from_spike.reserved, 16);
  EXPECT_EQ(from_spike.period, 7.5);
}

// ---- the power-over-time blob ----

void set_bytes(sqlblob<unsigned char>& blob, std::vector<unsigned char> bytes, tag_xml_encoding enc) {
  *blob.bytes = std::move(bytes);
  blob.encoding = enc;
}

TEST(GaussianTinysky, BlobGoldenTexts) {
  gaussian_tinysky g;
  EXPECT_EQ(g.pot.encoding, x_csv);
  set_bytes(g.pot, {0x01, 0x02, 0xFF}, x_hex);
  const std::string row = g.print(0, 1, 0);
  EXPECT_EQ(row, "0,0," + zeros(19) + ",<BYTE len=6>0102FF");

  const std::vector<std::string> hex = lines_of(g.print_xml(0, 0, 1, "g"));
  ASSERT_EQ(hex.size(), 22u);
  EXPECT_EQ(hex[19], "  <max_power>0</max_power>");
  EXPECT_EQ(hex[20], "  <pot length=6 encoding=\"x-hex\">0102ff</pot>");

  g.pot.encoding = x_csv;
  const std::string xml = g.print_xml(0, 0, 1, "g");
  EXPECT_NE(xml.find("  <max_power>0</max_power>\n"
                     "  <pot length=15 encoding=\"x-csv\">\n"
                     "    1,2,255\n"
                     "  </pot>\n"
                     "</g>\n"),
            std::string::npos);
  EXPECT_EQ(xml_indent_level, 0);
}

TEST(PulseTinysky, BlobGoldenTextsAndIntegerLenProf) {
  pulse_tinysky p;
  p.len_prof = 12;
  p.score = 2.5;
  set_bytes(p.pot, {0x01, 0xAB}, x_hex);
  EXPECT_EQ(p.print(0, 0, 1), ",," + zeros(17) + ",2.5,12,<BYTE len=4>01AB");
  const std::string xml = p.print_xml(0, 0, 1, "p");
  EXPECT_NE(xml.find("  <score>2.5</score>\n  <len_prof>12</len_prof>\n"
                     "  <pot length=4 encoding=\"x-hex\">01ab</pot>\n</p>\n"),
            std::string::npos);
  pulse_tinysky back(xml, "p");
  EXPECT_EQ(back.len_prof, 12);
  EXPECT_EQ(*back.pot.bytes, (std::vector<unsigned char>{0x01, 0xAB}));
}

// The bytes come back from the XML form in every encoding that has a codec
// (x-uuencode writes no text). Twelve bytes fill whole groups of the
// base64 and base85 texts. The reader turns every run of white space into
// one blank, so the value-list form, which writes each byte as the
// character it is, carries only bytes that are no blank, comma or control
// character. x-quorvex is left out: its text begins with a line feed, which
// the reader's blank turns into a data character.
TEST(GaussianTinysky, BlobRoundTripsInEveryEncoding) {
  const std::vector<unsigned char> any = {0x00, 0x01, '<', '&', 0x7F, 0x80, 0xFE, 0xFF, 'a', 'Z', ',', '"'};
  const std::vector<unsigned char> printable = {'a', '<', '&', 'Z', '9', '~', '"', '\''};
  struct Case { tag_xml_encoding encoding; const std::vector<unsigned char>& bytes; };
  const Case cases[] = {{x_xml_entity, any}, {x_xml_cdata, any}, {x_xml_values, printable},
                        {quoted_printable, any}, {base64, any}, {x_base85, any},
                        {x_hex, any}, {x_csv, any}};
  for (const Case& c : cases) {
    const char* keyword = xml_encoding_keyword(c.encoding);
    gaussian_tinysky g;
    g.sigma = 1.5;
    set_bytes(g.pot, c.bytes, c.encoding);
    for (int level : {0, 6}) {
      xml_indent(level);
      const std::string xml = g.print_xml(0, 1, 0, "g");
      xml_indent(-level);
      gaussian_tinysky back(xml, "g");
      EXPECT_EQ(*back.pot.bytes, c.bytes) << keyword << " at level " << level;
      EXPECT_EQ(back.pot.encoding, c.encoding) << keyword;
      EXPECT_EQ(back.sigma, 1.5) << keyword;
      EXPECT_EQ(back.print_xml(0, 1, 0, "g"), g.print_xml(0, 1, 0, "g")) << keyword;
    }
  }
}

// The group encodings do not record how many bytes the last group held:
// a blob that does not fill its last group reads back with zero bytes
// added up to the group's size.
TEST(GaussianTinysky, BlobInGroupEncodingsReadsBackWholeGroups) {
  struct Case { tag_xml_encoding encoding; std::size_t group; };
  for (const Case c : {Case{base64, 3}, Case{x_base85, 4}}) {
    const std::vector<unsigned char> bytes = {0x10, 0x20, 0x30, 0x40, 0x50};
    gaussian_tinysky g;
    set_bytes(g.pot, bytes, c.encoding);
    gaussian_tinysky back(g.print_xml(0, 0, 1, "g"), "g");
    std::vector<unsigned char> expected = bytes;
    expected.resize((bytes.size() + c.group - 1) / c.group * c.group, 0);
    EXPECT_EQ(*back.pot.bytes, expected) << xml_encoding_keyword(c.encoding);
  }
}

// x-uuencode has no codec: the element is written with no text and reads
// back as no bytes in that encoding.
TEST(GaussianTinysky, BlobWithoutCodecIsWrittenEmpty) {
  gaussian_tinysky g;
  set_bytes(g.pot, {1, 2, 3}, x_uuencode);
  const std::string xml = g.print_xml(0, 0, 1, "g");
  EXPECT_NE(xml.find("  <pot length=0 encoding=\"x-uuencode\"></pot>\n"), std::string::npos);
  gaussian_tinysky back(xml, "g");
  EXPECT_TRUE(back.pot.bytes->empty());
  EXPECT_EQ(back.pot.encoding, x_uuencode);
}

TEST(PulseTinysky, RawBlobEncodingsWriteTheBytesUnchanged) {
  for (tag_xml_encoding enc : {eight_bit, binary}) {
    pulse_tinysky p;
    set_bytes(p.pot, {'a', 'b', '1'}, enc);
    const std::string xml = p.print_xml(0, 0, 1, "p");
    EXPECT_NE(xml.find("  <pot length=3 encoding=\"" + std::string(xml_encoding_keyword(enc)) + "\">ab1</pot>\n"),
              std::string::npos);
    pulse_tinysky back(xml, "p");
    EXPECT_EQ(*back.pot.bytes, (std::vector<unsigned char>{'a', 'b', '1'}));
    EXPECT_EQ(back.pot.encoding, enc);
  }
}

TEST(GaussianTinysky, BlobElementReading) {
  struct Case {
    const char* name;
    std::string element;
    std::vector<unsigned char> bytes;
    tag_xml_encoding encoding;
  };
  const Case cases[] = {
      {"length attribute not read", "<pot length=999 encoding=\"x-hex\">0102ff</pot>", {0x01, 0x02, 0xFF}, x_hex},
      {"no attributes: entity text", "<pot>abc</pot>", {'a', 'b', 'c'}, x_xml_entity},
      {"nothing between the tags", "<pot></pot>", {}, x_xml_entity},
      {"single-quoted keyword", "<pot encoding='x-hex'>ff</pot>", {0xFF}, x_hex},
      {"unknown keyword", "<pot length=3 encoding=\"y-text\">abc</pot>", {'a', 'b', 'c'}, x_xml_entity},
      {"white space kept as written", "<pot>a  b\nc</pot>", {'a', ' ', ' ', 'b', '\n', 'c'}, x_xml_entity},
      {"csv over lines", "<pot length=9 encoding=\"x-csv\">\n  1,\n  2\n</pot>", {1, 2}, x_csv},
  };
  for (const Case& c : cases) {
    gaussian_tinysky g;
    set_bytes(g.pot, {9, 9}, base64);
    g.parse_xml("<g><max_power>2</max_power>" + c.element + "</g>", "g");
    EXPECT_EQ(*g.pot.bytes, c.bytes) << c.name;
    EXPECT_EQ(g.pot.encoding, c.encoding) << c.name;
    EXPECT_EQ(g.max_power, 2) << c.name;
  }

  gaussian_tinysky absent;
  set_bytes(absent.pot, {9, 9}, base64);
  absent.parse_xml("<g><max_power>2</max_power></g>", "g");
  EXPECT_EQ(*absent.pot.bytes, (std::vector<unsigned char>{9, 9}));
  EXPECT_EQ(absent.pot.encoding, base64);
}

// In value text the byte field's characters become the bytes as they stand.
TEST(GaussianTinysky, BlobInValueText) {
  gaussian_tinysky g;
  set_bytes(g.pot, {0x01, 0x02, 0xFF}, x_csv);
  gaussian_tinysky back(g.print(0, 1, 0), "g");
  EXPECT_EQ(*back.pot.bytes, (std::vector<unsigned char>{'0', '1', '0', '2', 'F', 'F'}));
  EXPECT_EQ(back.pot.encoding, x_hex);

  // A row without the blob's value empties the blob.
  gaussian_tinysky shorter;
  set_bytes(shorter.pot, {5}, base64);
  shorter.score = 3;
  shorter.parse(counting(1, 21));
  EXPECT_TRUE(shorter.pot.bytes->empty());
  EXPECT_EQ(shorter.pot.encoding, x_hex);
  EXPECT_EQ(shorter.max_power, 21);

  // Commas and quotes inside the byte field stay in it.
  gaussian_tinysky odd;
  odd.parse(counting(1, 21) + ",<BYTE len=4>a,'b");
  EXPECT_EQ(*odd.pot.bytes, (std::vector<unsigned char>{'a', ',', '\'', 'b'}));
}

TEST(GaussianTinysky, ConstructorsGiveTheBlobItsStartingEncoding) {
  EXPECT_EQ(gaussian_tinysky().pot.encoding, x_csv);
  EXPECT_EQ(gaussian_tinysky(std::string("<g></g>"), "g").pot.encoding, x_hex);
  EXPECT_EQ(pulse_tinysky(std::string("<p></p>"), "p").pot.encoding, x_hex);
  const std::string one_text = "1";
  sql_value_list one(&one_text, 0);
  EXPECT_EQ(pulse_tinysky(one).pot.encoding, x_hex);

  gaussian_tinysky source;
  set_bytes(source.pot, {1, 2}, base64);
  gaussian_tinysky copy(source);
  EXPECT_EQ(copy.pot.encoding, base64);
  gaussian_tinysky target(std::string("<g></g>"), "g");
  target = source;
  EXPECT_EQ(target.pot.encoding, base64);
  (*copy.pot.bytes)[0] = 7;
  (*target.pot.bytes)[1] = 8;
  EXPECT_EQ(*source.pot.bytes, (std::vector<unsigned char>{1, 2}));
  EXPECT_NE(copy.pot.bytes.get(), source.pot.bytes.get());
}

}  // namespace
