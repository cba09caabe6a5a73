// The SQL value text of the signal records: print, the placeholder lists,
// and reading a row back with parse and the value-list constructor.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "codec/sql_value_list.h"
#include "tests/schema/test_signals_fixture.h"

using namespace signals_test;

namespace {

// A pot read back from value text holds the hex characters as bytes.
bytes hex_characters(const bytes& b) {
  sqlblob<unsigned char> blob;
  *blob.bytes = b;
  const std::string hex = blob.print_hex();
  return bytes(hex.begin(), hex.end());
}

// An empty value for the work-unit header empties its texts and lists
// (the numbers keep their values).
void empty_header_texts(workunit_header& h) {
  h.name[0] = 0;
  h.group_info.record.name[0] = 0;
  h.group_info.record.data_desc.coords.clear();
}

workunit_header& header_of(result& r) { return r.wuid.record; }
template <typename S>
workunit_header& header_of(S& s) {
  return s.result_id.record.wuid.record;
}

template <typename T>
void set_ref_key(T& rec, long key) {
  if constexpr (std::is_same<T, result>::value)
    rec.wuid.record.id = key;
  else
    rec.result_id.record.id = key;
}

}  // namespace

template <typename T>
class SignalsSql : public ::testing::Test {};
TYPED_TEST_SUITE(SignalsSql, record_types);

TYPED_TEST(SignalsSql, KeyedTextIsTheGoldenText) {
  using C = record_case<TypeParam>;
  EXPECT_EQ(C::filled().print(0, 1, 0), C::sql());
}

// Keys and the reference's key read back; the referenced record's other
// columns are not in the text. A pot comes back as its hex characters.
TYPED_TEST(SignalsSql, KeyedTextReadsBack) {
  using C = record_case<TypeParam>;
  const TypeParam rec = C::filled();
  TypeParam expected = rec;
  C::drop_key_and_ref(expected);
  expected.id = rec.id;
  set_ref_key(expected, C::ref_key(rec));
  if constexpr (C::has_pot) set_pot(expected.pot, hex_characters(C::pot()), x_hex);

  TypeParam parsed;
  parsed.parse(rec.print(0, 1, 0));
  C::expect_same(parsed, expected);

  const std::string text = rec.print(0, 1, 0);
  const sql_value_list values(&text, TypeParam::column_count());
  const TypeParam built(values);
  C::expect_same(built, expected);

  const TypeParam from_text(text, C::tag);
  C::expect_same(from_text, expected);
}

TYPED_TEST(SignalsSql, EmptyListKeepsNumbers) {
  using C = record_case<TypeParam>;
  TypeParam rec = C::filled();
  TypeParam expected = rec;
  empty_header_texts(header_of(expected));
  if constexpr (C::has_pot) set_pot(expected.pot, {}, x_hex);
  rec.parse(sql_value_list());
  C::expect_same(rec, expected);

  // Built from an empty list: the default record, but for the pot's
  // encoding.
  TypeParam defaults;
  if constexpr (C::has_pot) defaults.pot.encoding = x_hex;
  C::expect_same(TypeParam(sql_value_list()), defaults);
}

// Every cut of a row reads without a fault and never beyond the text.
TYPED_TEST(SignalsSql, TruncatedTextReadsWithoutFault) {
  using C = record_case<TypeParam>;
  const std::string text = C::filled().print(1, 1, 0);
  for (std::size_t n = 0; n <= text.size(); ++n) {
    TypeParam parsed;
    parsed.parse(text.substr(0, n));
    const TypeParam built(text.substr(0, n), C::tag);
    (void)built;
  }
}

template <typename T>
class SignalsPotSql : public ::testing::Test {};
TYPED_TEST_SUITE(SignalsPotSql, pot_types);

TYPED_TEST(SignalsPotSql, EmptyPotIsWrittenAsOneAndReadsBackEmpty) {
  using C = record_case<TypeParam>;
  TypeParam rec = C::filled();
  set_pot(rec.pot, {}, x_csv);
  const std::string text = rec.print(0, 1, 0);
  const std::string tail = ",<BYTE len=1>";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  TypeParam parsed;
  set_pot(parsed.pot, {9, 9}, x_csv);
  parsed.parse(text);
  EXPECT_TRUE(parsed.pot.empty());
  EXPECT_EQ(parsed.pot.encoding, x_hex);
  EXPECT_EQ(parsed.score, rec.score);
}

TYPED_TEST(SignalsPotSql, PotIsReplacedWhateverTheListHolds) {
  using C = record_case<TypeParam>;
  const std::string text = C::filled().print(0, 1, 0);
  const sql_value_list full(&text, 0);
  ASSERT_EQ(full.size(), TypeParam::column_count());

  // 21 values: the pot's is missing, the pot becomes empty x-hex.
  const sql_value_list short_list(full, 0, TypeParam::column_count() - 2);
  TypeParam rec = C::filled();
  rec.parse(short_list);
  EXPECT_TRUE(rec.pot.empty());
  EXPECT_EQ(rec.pot.encoding, x_hex);

  // A cut byte field gives the characters that are there and no more.
  TypeParam cut;
  cut.parse(text.substr(0, text.size() - 3));
  const std::size_t hex_size = 2 * C::pot().size();
  EXPECT_EQ(pot_bytes(cut.pot), bytes(text.end() - hex_size, text.end() - 3));
  EXPECT_EQ(cut.pot.encoding, x_hex);
}

TEST(SignalsSql, RunFormOfTheWorkedSpike) {
  const spike s = worked_spike();
  EXPECT_EQ(s.print(0, 0, 1),
            ",,24.516123771667,1,2455198.5123457,17.5,-28.9,0,1420188256.8359,1420188256.8359,0,64,-0.5,0,0,0");
}

TEST(SignalsSql, DefaultRecords) {
  EXPECT_EQ(spike().print(0, 1, 0), "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(gaussian().print(0, 0, 1), ",,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,<BYTE len=1>");
  EXPECT_EQ(result().print(0, 1, 0), "0,0,0,0,0,0,0,0,0,0");
}

// Written whole, the nested result's values (and its header's) stand in
// the row unbracketed.
TEST(SignalsSql, FullFormNestsTheResultInPlace) {
  const triplet t = record_case<triplet>::filled();
  const result& r = t.result_id.record;
  EXPECT_EQ(t.print(1, 1, 0),
            "5," + r.print(1, 1, 0) + "," + leading_sql + "," + trailing_sql + ",0.75");
  EXPECT_EQ(r.print(1, 1, 0), "17,99," + r.wuid.record.print(1, 1, 0) + ",2455200.25,4242,822,-1,1,5,6");
  EXPECT_EQ(r.print(0, 1, 1), "17,99,,2455200.25,4242,822,-1,1,5,6");
}

TEST(SignalsSql, ReferenceElementsFillTheInlineRecord) {
  spike s;
  s.q_pix = 11;
  s.result_id.record.hostid = 12;
  s.parse(std::string("5,17,1.5"));
  EXPECT_EQ(s.id, 5);
  EXPECT_EQ(*s.result_id.key_ref, 17);
  EXPECT_EQ(s.peak_power, 1.5);
  EXPECT_EQ(s.q_pix, 11);
  EXPECT_EQ(s.result_id.record.hostid, 12);

  s.parse(std::string("5,ROW(7,8),1.5"));
  EXPECT_EQ(s.result_id.record.id, 7);
  EXPECT_EQ(s.result_id.record.boinc_result, 8);
  EXPECT_EQ(s.peak_power, 1.5);

  result r;
  r.wuid.record.sb_id = 4;
  r.parse(std::string("1,2,9"));
  EXPECT_EQ(*r.wuid.key_ref, 9);
  EXPECT_EQ(r.wuid.record.sb_id, 4);
}

TEST(SignalsSql, ColumnPositions) {
  // Column 8 of autocorr is delay; freq follows it.
  autocorr a;
  a.parse(std::string("1,2,3,4,5,6,7,8,9.5,10.5"));
  EXPECT_EQ(a.q_pix, 8);
  EXPECT_EQ(a.delay, 9.5);
  EXPECT_EQ(a.freq, 10.5);
  // Values past the last column are not read.
  triplet t;
  t.parse(std::string("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,-16,17.5,18"));
  EXPECT_EQ(t.reserved, -16);
  EXPECT_EQ(t.period, 17.5);
  // A short row leaves the later columns alone.
  pulse p = record_case<pulse>::filled();
  p.parse(std::string("1,2,3"));
  EXPECT_EQ(p.peak_power, 3.0);
  EXPECT_EQ(p.mean_power, 1.5e-05);
  EXPECT_EQ(p.len_prof, 16);
}

// Number values as other writers may give them.
TEST(SignalsSql, LenientNumberValues) {
  struct value_case {
    const char* text;
    long q_pix;
    double peak_power;
  };
  const value_case cases[] = {
      {"  42", 42, 42.0}, {"42)", 42, 42.0}, {"2.5", 2, 2.5},  {"abc", 0, 0.0},
      {"", 7, 7.0},       {"   ", 7, 7.0},   {"-3e1", -3, -30.0},
  };
  for (const value_case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    const char* const values[] = {"", "", c.text, "", "", "", "", c.text};
    spike s;
    s.q_pix = 7;
    s.peak_power = 7.0;
    s.parse(sql_value_list(values, 8));
    EXPECT_EQ(s.q_pix, c.q_pix);
    EXPECT_EQ(s.peak_power, c.peak_power);
  }
}

TEST(SignalsSql, PlaceholderLists) {
  struct marks_case {
    const char* cls;
    std::string update, insert, fields;
    std::size_t columns;
  };
  auto marks = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
    return s;
  };
  const marks_case cases[] = {
      {"result", result::update_format(), result::insert_format(), result::field_marks(), 10},
      {"spike", spike::update_format(), spike::insert_format(), spike::field_marks(), 16},
      {"autocorr", autocorr::update_format(), autocorr::insert_format(), autocorr::field_marks(), 17},
      {"triplet", triplet::update_format(), triplet::insert_format(), triplet::field_marks(), 17},
      {"gaussian", gaussian::update_format(), gaussian::insert_format(), gaussian::field_marks(), 22},
      {"pulse", pulse::update_format(), pulse::insert_format(), pulse::field_marks(), 22},
  };
  for (const marks_case& c : cases) {
    SCOPED_TRACE(c.cls);
    EXPECT_EQ(c.update, marks(c.columns - 1));
    EXPECT_EQ(c.insert, marks(c.columns));
    EXPECT_EQ(c.fields, marks(c.columns));
  }
}
