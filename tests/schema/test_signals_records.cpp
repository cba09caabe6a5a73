// The signal records as values: defaults, deep copies, assignment, and the
// pot encoding that each way of building a record gives.
#include <gtest/gtest.h>

#include <string>

#include "codec/sql_value_list.h"
#include "tests/schema/test_signals_fixture.h"

using namespace signals_test;

template <typename T>
class SignalRecords : public ::testing::Test {};
TYPED_TEST_SUITE(SignalRecords, signal_types);

TYPED_TEST(SignalRecords, DefaultRecordIsZeroAndPointsIntoItself) {
  const TypeParam s;
  EXPECT_EQ(s.self_ref.get(), &s);
  EXPECT_FALSE(s.header_flag);
  EXPECT_EQ(s.header_number, -1);
  EXPECT_EQ(s.id, 0);
  EXPECT_EQ(s.fft_len, 0);
  EXPECT_EQ(s.peak_power, 0.0);
  EXPECT_EQ(s.result_id.key_ref, &s.result_id.record.id);
  EXPECT_EQ(*s.result_id.key_ref, 0);
  EXPECT_EQ(s.result_id.record.wuid.key_ref, &s.result_id.record.wuid.record.id);
  EXPECT_STREQ(s.result_id.record.wuid.record.name, "");
  if constexpr (record_case<TypeParam>::has_pot) {
    EXPECT_TRUE(s.pot.empty());
    EXPECT_EQ(s.pot.encoding, x_csv);
  }
}

TYPED_TEST(SignalRecords, CopyIsDeepAndPointsIntoTheCopy) {
  using C = record_case<TypeParam>;
  TypeParam source = C::filled();
  source.header_number = 12;
  source.header_flag = true;
  const TypeParam copy(source);
  C::expect_same(copy, source);
  EXPECT_EQ(copy.self_ref.get(), &copy);
  EXPECT_FALSE(copy.header_flag);
  EXPECT_EQ(copy.header_number, -1);
  EXPECT_EQ(copy.result_id.key_ref, &copy.result_id.record.id);

  TypeParam changed(source);
  changed.result_id.record.id = 44;
  EXPECT_EQ(*changed.result_id.key_ref, 44);
  changed.result_id.record.wuid.record.group_info.record.data_desc.coords.clear();
  EXPECT_EQ(*source.result_id.key_ref, 17);
  EXPECT_EQ(source.result_id.record.wuid.record.group_info.record.data_desc.coords.size(), 2u);
  if constexpr (C::has_pot) {
    (*changed.pot.bytes)[0] = 99;
    EXPECT_EQ(pot_bytes(source.pot), C::pot());
  }
}

TYPED_TEST(SignalRecords, AssignmentCopiesColumnsAndKeepsTheHeader) {
  using C = record_case<TypeParam>;
  const TypeParam source = C::filled();
  TypeParam target;
  target.header_number = 3;
  target = source;
  C::expect_same(target, source);
  EXPECT_EQ(target.header_number, 3);
  EXPECT_EQ(target.self_ref.get(), &target);
  EXPECT_EQ(target.result_id.key_ref, &target.result_id.record.id);
  // The target's lists keep their own encodings.
  EXPECT_EQ(target.result_id.record.wuid.record.group_info.record.data_desc.coords.encoding, x_xml_values);

  TypeParam& same = target;
  target = same;
  C::expect_same(target, source);
}

template <typename T>
class PotEncodings : public ::testing::Test {};
TYPED_TEST_SUITE(PotEncodings, pot_types);

TYPED_TEST(PotEncodings, EachConstructorGivesItsEncoding) {
  using C = record_case<TypeParam>;
  EXPECT_EQ(TypeParam().pot.encoding, x_csv);
  EXPECT_EQ(TypeParam(sql_value_list()).pot.encoding, x_hex);
  // Text without the element, read as value text.
  EXPECT_EQ(TypeParam(std::string(), C::tag).pot.encoding, x_hex);
  // The element without a pot: the constructor's encoding stays.
  const TypeParam no_pot(C::xml_without_pot(), C::tag);
  EXPECT_TRUE(no_pot.pot.empty());
  EXPECT_EQ(no_pot.pot.encoding, x_hex);
  // The element with a pot: the encoding it names.
  const TypeParam with_pot(C::xml(), C::tag);
  EXPECT_EQ(pot_bytes(with_pot.pot), C::pot());
  EXPECT_EQ(with_pot.pot.encoding, x_csv);

  // Copy and assignment take the source's encoding.
  TypeParam source;
  set_pot(source.pot, {0, 17, 255}, x_hex);
  const TypeParam copy(source);
  EXPECT_EQ(copy.pot.encoding, x_hex);
  TypeParam target;
  target = source;
  EXPECT_EQ(pot_bytes(target.pot), (bytes{0, 17, 255}));
  EXPECT_EQ(target.pot.encoding, x_hex);
}

// The pot element as each encoding writes it, and what reads back.
TYPED_TEST(PotEncodings, PotElementByEncoding) {
  using C = record_case<TypeParam>;
  struct pot_case {
    tag_xml_encoding encoding;
    bytes pot;
    const char* line;  // the pot line at level 0 (the element's columns at 2)
    bool reads_back;
  };
  const pot_case cases[] = {
      {x_csv, {0, 17, 255}, "  <pot length=16 encoding=\"x-csv\">\n    0,17,255\n  </pot>\n", true},
      {x_uuencode, {1, 2}, "  <pot length=0 encoding=\"x-uuencode\"></pot>\n", false},
      {eight_bit, {'A', 'B', 'C'}, "  <pot length=3 encoding=\"8bit\">ABC</pot>\n", true},
      {binary, {'x', 'y'}, "  <pot length=2 encoding=\"binary\">xy</pot>\n", true},
  };
  indent_level level(0);
  for (const pot_case& c : cases) {
    SCOPED_TRACE(c.line);
    TypeParam rec = C::filled();
    set_pot(rec.pot, c.pot, c.encoding);
    const std::string text = rec.print_xml(0, 0, 1, C::tag);
    const std::string expected = C::xml_without_pot();
    EXPECT_EQ(text, expected.substr(0, expected.rfind("</")) + c.line + "</" + C::tag + ">\n");
    if (c.reads_back) {
      TypeParam parsed;
      parsed.parse_xml(text, C::tag);
      EXPECT_EQ(pot_bytes(parsed.pot), c.pot);
      EXPECT_EQ(parsed.pot.encoding, c.encoding);
    }
  }
}

// A pot whose bytes include blanks, line breaks and markup reads back whole
// in every encoding whose text carries any byte: the reader decodes the
// element's text as written, line breaks included. Twelve bytes fill whole
// groups of base64, base85 and x-quorvex, which record no byte count.
TYPED_TEST(PotEncodings, PotWithWhiteSpaceBytesReadsBackInEveryTextEncoding) {
  using C = record_case<TypeParam>;
  const bytes pot = {' ', '\n', '\r', '\t', 'a', ' ', ' ', '<', '>', 0, 255, '\n'};
  for (tag_xml_encoding enc : {x_xml_entity, x_xml_cdata, quoted_printable, base64, x_base85, x_quorvex, x_hex,
                               x_csv}) {
    SCOPED_TRACE(xml_encoding_keyword(enc));
    TypeParam rec = C::filled();
    set_pot(rec.pot, pot, enc);
    TypeParam parsed;
    parsed.parse_xml(rec.print_xml(0, 0, 1, C::tag), C::tag);
    EXPECT_EQ(pot_bytes(parsed.pot), pot);
    EXPECT_EQ(parsed.pot.encoding, enc);
  }
}

// Pot elements that other writers may give: the keyword decides the
// decoding, and a missing or unknown one reads as entity text.
TYPED_TEST(PotEncodings, PotKeywordsOnReading) {
  using C = record_case<TypeParam>;
  struct read_case {
    const char* element;
    bytes pot;
    tag_xml_encoding encoding;
  };
  const read_case cases[] = {
      {"<pot length=99 encoding=\"x-csv\">\n 4,5,\n 6\n</pot>", {4, 5, 6}, x_csv},
      {"<pot encoding=\"x-csv\">7,8</pot>", {7, 8}, x_csv},
      {"<pot length=3>a&amp;b</pot>", {'a', '&', 'b'}, x_xml_entity},
      {"<pot length=3 encoding=\"x-nothing\">abc</pot>", {'a', 'b', 'c'}, x_xml_entity},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.element);
    TypeParam rec;
    rec.parse_xml(std::string("<") + C::tag + ">\n  " + c.element + "\n</" + C::tag + ">\n", C::tag);
    EXPECT_EQ(pot_bytes(rec.pot), c.pot);
    EXPECT_EQ(rec.pot.encoding, c.encoding);
  }
}

// The run's pot form reads back whole however many lines it takes.
TYPED_TEST(PotEncodings, LongPotsReadBack) {
  using C = record_case<TypeParam>;
  bytes all;
  for (int i = 0; i < 600; ++i) all.push_back(static_cast<unsigned char>(i * 7));
  for (const tag_xml_encoding enc : {x_csv, x_hex}) {
    SCOPED_TRACE(enc);
    TypeParam rec;
    set_pot(rec.pot, all, enc);
    indent_level level(2);
    const std::string text = rec.print_xml(0, 0, 1, C::tag);
    TypeParam parsed;
    parsed.parse_xml(text, C::tag);
    EXPECT_EQ(pot_bytes(parsed.pot), all);
    EXPECT_EQ(parsed.pot.encoding, enc);
  }
}

TYPED_TEST(PotEncodings, AbsentPotElementKeepsThePot) {
  using C = record_case<TypeParam>;
  TypeParam rec;
  set_pot(rec.pot, {5, 6}, x_hex);
  rec.parse_xml(C::xml_without_pot(), C::tag);
  EXPECT_EQ(pot_bytes(rec.pot), (bytes{5, 6}));
  EXPECT_EQ(rec.pot.encoding, x_hex);
  EXPECT_EQ(rec.score, C::filled().score);
}
