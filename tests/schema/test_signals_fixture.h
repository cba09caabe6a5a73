// Shared fixtures of the signal-record tests: one record of each class with
// every column set to a value of its own (so a swapped or dropped column
// shows), its XML and SQL text as the writers must give them, and
// column-by-column comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/xml_indent.h"
#include "schema/signals.h"

namespace signals_test {

using bytes = std::vector<unsigned char>;

// Returns a copy of the bytes, so the caller's value does not change when the blob is edited
// later. The blob's bytes pointer must be set.
inline bytes pot_bytes(const sqlblob<unsigned char>& pot) { return *pot.bytes; }

// Takes raw byte values, not encoded text; enc only records how a writer is to present them. The
// contents are replaced through the pointer, so the blob keeps its own vector.
inline void set_pot(sqlblob<unsigned char>& pot, const bytes& b, tag_xml_encoding enc) {
  *pot.bytes = b;
  pot.encoding = enc;
}

// The work-unit header inside a result: the names that also stand among a
// signal's own columns (time, ra, fft_len, sb_id, id) get values that differ
// from the signal's.
inline void fill_header(workunit_header& h) {
  h.id = 23;
  // The blank and the markup characters matter wherever the header passes through XML, where they
  // need escaping. strcpy needs room for nine bytes: eight characters and the closing zero.
  std::strcpy(h.name, "wu_7 <&>");
  h.sb_id = 9;
  // A reference, so the group values below land in h itself and not in a copy.
  workunit_grp& g = h.group_info.record;
  g.id = 31;
  g.sb_id = 8;
  std::strcpy(g.name, "group");
  coordinate_t c;
  c.time = 2455198.25;
  c.ra = 3.5;
  c.dec = 1.25;
  g.data_desc.coords.push_back(c);
  // Only time and ra change, so both entries hold dec 1.25. Two entries with different times let a
  // comparison notice a lost or reordered coordinate.
  c.time = 2455198.75;
  c.ra = 3.75;
  g.data_desc.coords.push_back(c);
  g.data_desc.nsamples = 1048576;
  g.splitter_cfg.record.fft_len = 4096;
  g.splitter_cfg.record.id = 41;
  g.analysis_cfg.record.max_signals = 30;
  h.subband_desc.number = 2;
  h.subband_desc.center = 1420.5;
}

// Setting the inline records is enough to give the references their keys, because key_ref points
// at the id inside the inline record. The keys are 17 for the result and 23 for its header.
inline void fill_result(result& r) {
  r.id = 17;
  r.boinc_result = 99;
  fill_header(r.wuid.record);
  r.received = 2455200.25;
  r.hostid = 4242;
  r.versionid = 822;
  r.return_code = -1;
  r.overflow = 1;
  r.reserved = 5;
  r.sb_id = 6;
}

// Fills the columns all five signal classes share; columns of a class's own are left to its
// filled(). The numbers have at most 14 significant digits, as many as the expected texts carry,
// so a record read back from text can be compared exactly. A value with more digits, such as
// 1420188256.8359375, would come back as 1420188256.8359 and fail.
template <typename S>
void fill_common(S& s) {
  s.id = 5;
  fill_result(s.result_id.record);
  s.peak_power = 24.5;
  // Small enough to be written with an exponent, so the texts cover that number form too.
  s.mean_power = 1.5e-05;
  s.time = 2455198.5123457;
  s.ra = 17.5;
  s.decl = -28.9;
  s.q_pix = 123456;
  s.freq = 1420188256.8359;
  s.detection_freq = 1420188250.25;
  s.barycentric_freq = 1420188240.125;
  s.fft_len = 64;
  s.chirp_rate = -0.5;
  s.rfi_checked = 1;
  s.rfi_found = 2;
  s.reserved = -3;
}

// The XML lines of the common columns as print_xml(0, 0, 1, tag) writes
// them at level 0, split where autocorr puts "delay".
constexpr const char* leading_xml =
    "  <peak_power>24.5</peak_power>\n"
    "  <mean_power>1.5e-05</mean_power>\n"
    "  <time>2455198.5123457</time>\n"
    "  <ra>17.5</ra>\n"
    "  <decl>-28.9</decl>\n"
    "  <q_pix>123456</q_pix>\n";
// Follows leading_xml directly in every signal but autocorr. The own columns of triplet, gaussian
// and pulse come after it.
constexpr const char* trailing_xml =
    "  <freq>1420188256.8359</freq>\n"
    "  <detection_freq>1420188250.25</detection_freq>\n"
    "  <barycentric_freq>1420188240.125</barycentric_freq>\n"
    "  <fft_len>64</fft_len>\n"
    "  <chirp_rate>-0.5</chirp_rate>\n"
    "  <rfi_checked>1</rfi_checked>\n"
    "  <rfi_found>2</rfi_found>\n"
    "  <reserved>-3</reserved>\n";

// The same columns as print(0, 1, 0) writes them after the key and the
// result's key.
constexpr const char* leading_sql = "24.5,1.5e-05,2455198.5123457,17.5,-28.9,123456";
// Neither SQL half has a comma at its ends; the sql() methods add the separators. With the two
// keys in front, the row has 2 + 6 + 8 = 16 values, the column count of spike.
constexpr const char* trailing_sql = "1420188256.8359,1420188250.25,1420188240.125,64,-0.5,1,2,-3";

inline void expect_same_header(const workunit_header& a, const workunit_header& b) {
  EXPECT_EQ(a.id, b.id);
  // Compares the characters up to the closing zero. EXPECT_EQ on the arrays would compare
  // addresses, which differ between two records.
  EXPECT_STREQ(a.name, b.name);
  EXPECT_EQ(a.sb_id, b.sb_id);
  const workunit_grp& ga = a.group_info.record;
  const workunit_grp& gb = b.group_info.record;
  EXPECT_EQ(ga.id, gb.id);
  EXPECT_EQ(ga.sb_id, gb.sb_id);
  EXPECT_STREQ(ga.name, gb.name);
  // Must stop here when the sizes differ, since the loop indexes both lists by the size of the
  // first. ASSERT leaves only this function: the group and subband checks below are skipped, while
  // the callers go on with their own.
  ASSERT_EQ(ga.data_desc.coords.size(), gb.data_desc.coords.size());
  for (std::size_t i = 0; i < ga.data_desc.coords.size(); ++i) {
    EXPECT_EQ(ga.data_desc.coords[i].time, gb.data_desc.coords[i].time);
    EXPECT_EQ(ga.data_desc.coords[i].ra, gb.data_desc.coords[i].ra);
    EXPECT_EQ(ga.data_desc.coords[i].dec, gb.data_desc.coords[i].dec);
  }
  EXPECT_EQ(ga.data_desc.nsamples, gb.data_desc.nsamples);
  EXPECT_EQ(ga.splitter_cfg.record.fft_len, gb.splitter_cfg.record.fft_len);
  EXPECT_EQ(ga.splitter_cfg.record.id, gb.splitter_cfg.record.id);
  EXPECT_EQ(ga.analysis_cfg.record.max_signals, gb.analysis_cfg.record.max_signals);
  EXPECT_EQ(a.subband_desc.number, b.subband_desc.number);
  EXPECT_EQ(a.subband_desc.center, b.subband_desc.center);
}

// Descends into the inline header as well. A record read from text without the header's columns
// therefore matches only after the expected one has had them dropped.
inline void expect_same_result(const result& a, const result& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.boinc_result, b.boinc_result);
  expect_same_header(a.wuid.record, b.wuid.record);
  EXPECT_EQ(a.received, b.received);
  EXPECT_EQ(a.hostid, b.hostid);
  EXPECT_EQ(a.versionid, b.versionid);
  EXPECT_EQ(a.return_code, b.return_code);
  EXPECT_EQ(a.overflow, b.overflow);
  EXPECT_EQ(a.reserved, b.reserved);
  EXPECT_EQ(a.sb_id, b.sb_id);
}

// Compares floating-point columns exactly, which works because fill_common picks values that
// survive the text form. Columns outside the shared set are the caller's to check.
template <typename S>
void expect_same_common(const S& a, const S& b) {
  EXPECT_EQ(a.id, b.id);
  expect_same_result(a.result_id.record, b.result_id.record);
  EXPECT_EQ(a.peak_power, b.peak_power);
  EXPECT_EQ(a.mean_power, b.mean_power);
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.ra, b.ra);
  EXPECT_EQ(a.decl, b.decl);
  EXPECT_EQ(a.q_pix, b.q_pix);
  EXPECT_EQ(a.freq, b.freq);
  EXPECT_EQ(a.detection_freq, b.detection_freq);
  EXPECT_EQ(a.barycentric_freq, b.barycentric_freq);
  EXPECT_EQ(a.fft_len, b.fft_len);
  EXPECT_EQ(a.chirp_rate, b.chirp_rate);
  EXPECT_EQ(a.rfi_checked, b.rfi_checked);
  EXPECT_EQ(a.rfi_found, b.rfi_found);
  EXPECT_EQ(a.reserved, b.reserved);
}

// Equal bytes with different encodings count as different, so a test has to expect the encoding
// that its way of reading gives, such as x_hex after SQL text.
inline void expect_same_pot(const sqlblob<unsigned char>& a, const sqlblob<unsigned char>& b) {
  EXPECT_EQ(pot_bytes(a), pot_bytes(b));
  EXPECT_EQ(a.encoding, b.encoding);
}

// One trait per class: its tag, a filled record, its texts, its
// comparison, and how to drop what print_xml(0, 0, 1, tag) leaves out.
template <typename T>
struct record_case;

template <>
struct record_case<result> {
  // The element name differs from the class name: a result is written under the name of the column
  // that refers to it.
  static constexpr const char* tag = "result_id";
  static constexpr bool has_pot = false;
  static result filled() {
    result r;
    fill_result(r);
    return r;
  }
  // Has neither the id nor the wuid element, because this print form leaves out the key and the
  // reference.
  static std::string xml() {
    return "<result_id>\n"
           "  <boinc_result>99</boinc_result>\n"
           "  <received>2455200.25</received>\n"
           "  <hostid>4242</hostid>\n"
           "  <versionid>822</versionid>\n"
           "  <return_code>-1</return_code>\n"
           "  <overflow>1</overflow>\n"
           "  <reserved>5</reserved>\n"
           "  <sb_id>6</sb_id>\n"
           "</result_id>\n";
  }
  // The third value, 23, is the id of the inline header standing in for the whole reference.
  static std::string sql() { return "17,99,23,2455200.25,4242,822,-1,1,5,6"; }
  static void expect_same(const result& a, const result& b) { expect_same_result(a, b); }
  // Resets the whole header, so its group, coordinates and subband go back to defaults too. A test
  // that expects keys to read back has to set them again afterwards.
  static void drop_key_and_ref(result& r) {
    r.id = 0;
    r.wuid.record = workunit_header();
  }
  // The reference's key as print(0, 1, 0) writes it.
  static long ref_key(const result& r) { return r.wuid.record.id; }
};

// Shared by the signal classes, whose reference is result_id. The result case has its own versions
// because its reference is wuid.
template <typename S>
struct signal_case_base {
  static void drop_key_and_ref(S& s) {
    s.id = 0;
    // A default result also holds a default header, so this clears both nested levels at once.
    s.result_id.record = result();
  }
  static long ref_key(const S& s) { return s.result_id.record.id; }
};

template <>
struct record_case<spike> : signal_case_base<spike> {
  static constexpr const char* tag = "spike";
  static constexpr bool has_pot = false;
  static spike filled() {
    spike s;
    fill_common(s);
    return s;
  }
  // Starts from a std::string because two character pointers cannot be joined with +.
  static std::string xml() { return std::string("<spike>\n") + leading_xml + trailing_xml + "</spike>\n"; }
  static std::string sql() { return std::string("5,17,") + leading_sql + "," + trailing_sql; }
  static void expect_same(const spike& a, const spike& b) { expect_same_common(a, b); }
};

template <>
struct record_case<autocorr> : signal_case_base<autocorr> {
  static constexpr const char* tag = "autocorr";
  static constexpr bool has_pot = false;
  static autocorr filled() {
    autocorr s;
    fill_common(s);
    s.delay = 0.0625;
    return s;
  }
  static std::string xml() {
    return std::string("<autocorr>\n") + leading_xml + "  <delay>0.0625</delay>\n" + trailing_xml +
           "</autocorr>\n";
  }
  // Here delay stands between q_pix and freq, at position 8 counted from 0, so every later column
  // sits one place further on than in a spike.
  static std::string sql() { return std::string("5,17,") + leading_sql + ",0.0625," + trailing_sql; }
  static void expect_same(const autocorr& a, const autocorr& b) {
    expect_same_common(a, b);
    EXPECT_EQ(a.delay, b.delay);
  }
};

template <>
struct record_case<triplet> : signal_case_base<triplet> {
  static constexpr const char* tag = "triplet";
  static constexpr bool has_pot = false;
  static triplet filled() {
    triplet s;
    fill_common(s);
    s.period = 0.75;
    return s;
  }
  static std::string xml() {
    // Unlike delay in autocorr, period comes after all the shared columns, in the SQL row as well.
    return std::string("<triplet>\n") + leading_xml + trailing_xml + "  <period>0.75</period>\n" + "</triplet>\n";
  }
  static std::string sql() { return std::string("5,17,") + leading_sql + "," + trailing_sql + ",0.75"; }
  static void expect_same(const triplet& a, const triplet& b) {
    expect_same_common(a, b);
    EXPECT_EQ(a.period, b.period);
  }
};

template <>
struct record_case<gaussian> : signal_case_base<gaussian> {
  static constexpr const char* tag = "gaussian";
  static constexpr bool has_pot = true;
  // Holds the lowest and highest byte values and one, two and three digit numbers. The 0 also
  // shows whether the hex form keeps its leading zeros.
  static bytes pot() { return {0, 17, 255}; }
  static gaussian filled() {
    gaussian s;
    fill_common(s);
    s.sigma = 3.25;
    s.chisqr = 1.125;
    s.null_chisqr = 9.5;
    s.score = 2.75;
    s.max_power = 6.5;
    set_pot(s.pot, pot(), x_csv);
    return s;
  }
  // Leaves out the enclosing tags, so that the texts with and without a pot are built from the
  // same columns.
  static std::string columns_xml() {
    return std::string(leading_xml) + trailing_xml +
           "  <sigma>3.25</sigma>\n"
           "  <chisqr>1.125</chisqr>\n"
           "  <null_chisqr>9.5</null_chisqr>\n"
           "  <score>2.75</score>\n"
           "  <max_power>6.5</max_power>\n";
  }
  // The x-csv text: a line feed, the values at level 4, a line feed and the
  // blanks of level 2.
  static std::size_t pot_text_size() { return 16; }
  // The length counts everything between the pot tags: 1 line feed, 4 blanks, 8 characters of
  // "0,17,255", 1 line feed and 2 blanks make 16.
  static std::string xml() {
    return "<gaussian>\n" + columns_xml() +
           "  <pot length=16 encoding=\"x-csv\">\n"
           "    0,17,255\n"
           "  </pot>\n"
           "</gaussian>\n";
  }
  static std::string xml_without_pot() { return "<gaussian>\n" + columns_xml() + "</gaussian>\n"; }
  // The pot is written in hex here although its encoding is x_csv. The len counts hex characters,
  // not bytes: 3 bytes give 6. The row has 16 shared values, 5 own numbers and the pot, 22 in all.
  static std::string sql() {
    return std::string("5,17,") + leading_sql + "," + trailing_sql + ",3.25,1.125,9.5,2.75,6.5,<BYTE len=6>0011FF";
  }
  static void expect_same(const gaussian& a, const gaussian& b) {
    expect_same_common(a, b);
    EXPECT_EQ(a.sigma, b.sigma);
    EXPECT_EQ(a.chisqr, b.chisqr);
    EXPECT_EQ(a.null_chisqr, b.null_chisqr);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.max_power, b.max_power);
    expect_same_pot(a.pot, b.pot);
  }
};

template <>
struct record_case<pulse> : signal_case_base<pulse> {
  static constexpr const char* tag = "pulse";
  static constexpr bool has_pot = true;
  static bytes pot() { return {1, 2, 3, 254}; }
  static pulse filled() {
    pulse s;
    fill_common(s);
    s.period = 1.875;
    s.snr = 11.5;
    s.thresh = 8.25;
    s.score = 0.375;
    // Independent of the pot, which holds 4 bytes; nothing in these fixtures ties the two
    // together.
    s.len_prof = 16;
    set_pot(s.pot, pot(), x_csv);
    return s;
  }
  static std::string columns_xml() {
    return std::string(leading_xml) + trailing_xml +
           "  <period>1.875</period>\n"
           "  <snr>11.5</snr>\n"
           "  <thresh>8.25</thresh>\n"
           "  <score>0.375</score>\n"
           "  <len_prof>16</len_prof>\n";
  }
  // One more than for gaussian, as "1,2,3,254" has 9 characters: 1 + 4 + 9 + 1 + 2 = 17.
  static std::size_t pot_text_size() { return 17; }
  static std::string xml() {
    return "<pulse>\n" + columns_xml() +
           "  <pot length=17 encoding=\"x-csv\">\n"
           "    1,2,3,254\n"
           "  </pot>\n"
           "</pulse>\n";
  }
  static std::string xml_without_pot() { return "<pulse>\n" + columns_xml() + "</pulse>\n"; }
  // Each byte takes two upper-case hex digits, so 1,2,3,254 becomes 010203FE with len=8.
  static std::string sql() {
    return std::string("5,17,") + leading_sql + "," + trailing_sql + ",1.875,11.5,8.25,0.375,16,<BYTE len=8>010203FE";
  }
  static void expect_same(const pulse& a, const pulse& b) {
    expect_same_common(a, b);
    EXPECT_EQ(a.period, b.period);
    EXPECT_EQ(a.snr, b.snr);
    EXPECT_EQ(a.thresh, b.thresh);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.len_prof, b.len_prof);
    expect_same_pot(a.pot, b.pot);
  }
};

// Every line of a text with two more blanks in front.
inline std::string indented_by_two(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line feed ends at the final character. For "ab\ncd" the second pass
    // has start 3 and end 4, appends "cd", and moves start to 5, which ends the loop. Empty text
    // never gets here.
    if (end == std::string::npos) end = text.size() - 1;
    out += "  ";
    // The added 1 takes the line feed along, so an empty line becomes two blanks and a line feed.
    out.append(text, start, end - start + 1);
    start = end + 1;
  }
  return out;
}

// Sets the process-wide indentation level for one test and puts it back.
class indent_level {
 public:
  explicit indent_level(int level) {
    // Has to run before set, which overwrites the level. An argument of 0 reads the level without
    // changing it.
    saved_ = static_cast<int>(xml_indent(0).size());
    set(level);
  }
  // Runs on every way out of the scope, a failed ASSERT included, so later tests start from the
  // level they expect. Nested objects restore in reverse order.
  ~indent_level() { set(saved_); }
  static int current() {
    // The level below 40 equals the blanks returned; tests stay below it.
    return static_cast<int>(xml_indent(0).size());
  }

 private:
  static void set(int level) {
    // xml_indent takes a change, not a level, so the large negative step first brings the level
    // down to 0. From level 2, the two calls for level 4 go 2, 0, 4.
    xml_indent(-100000);
    xml_indent(level);
  }
  int saved_ = 0;
};

using record_types = ::testing::Types<result, spike, autocorr, triplet, gaussian, pulse>;
using signal_types = ::testing::Types<spike, autocorr, triplet, gaussian, pulse>;
using pot_types = ::testing::Types<gaussian, pulse>;

// The spike of the worked example: the columns the search sets for one
// spike, every other column 0.
inline spike worked_spike() {
  spike s;
  // Has more digits than the SQL text carries: it is written as 24.516123771667. This record
  // therefore suits checks of the written text, not an exact comparison after reading back.
  s.peak_power = 24.51612377166748;
  s.mean_power = 1.0;
  s.time = 2455198.51234567;
  s.ra = 17.5;
  s.decl = -28.9;
  s.freq = 1420188256.8359375;
  // Equal to freq here, while barycentric_freq stays 0, so the expected row shows the same number
  // twice and then a 0.
  s.detection_freq = 1420188256.8359375;
  s.fft_len = 64;
  s.chirp_rate = -0.5;
  return s;
}

}  // namespace signals_test
