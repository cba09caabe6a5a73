// multiplet: number columns and the list of signal ids in both text forms.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "codec/xml_indent.h"
#include "schema/science.h"
#include "tests/schema/schema_test_text.h"

namespace {

using namespace schema_test;

// Checks a multiplet's 24 number columns and its list of signal ids through value text and XML.
// The helpers ids and set_ids move the list to and from a plain vector; the tests print a record,
// read the text into another one and compare the vectors. In value text the list is the 25th
// element, written LIST {...}. In XML its form depends on the encoding stored with the list, which
// the writer uses and the reader leaves unchanged.
std::vector<long> ids(const multiplet& m) { return std::vector<long>(m.signal_ids.begin(), m.signal_ids.end()); }

// Replaces the values only. Tests that choose an encoding before calling this rely on the clear
// leaving it alone.
void set_ids(multiplet& m, const std::vector<long>& values) {
  m.signal_ids.clear();
  for (long v : values) m.signal_ids.push_back(v);
}

TEST(Multiplet, DefaultTexts) {
  multiplet m;
  EXPECT_EQ(m.signal_ids.encoding, x_csv);
  // 24 zero columns, each with its comma, then the list, which is written even when empty; the XML
  // form drops it instead.
  EXPECT_EQ(m.print(0, 1, 0), repeat("0,", 24) + "LIST {}");
  EXPECT_EQ(m.print(0, 0, 0), "," + repeat("0,", 23) + "LIST {}");
  // 24 marks for an update, which leaves out the key, and 25 for an insert; the list counts as one
  // mark however many values it holds.
  EXPECT_EQ(multiplet::update_format(), repeat("?,", 23) + "?");
  EXPECT_EQ(multiplet::insert_format(), repeat("?,", 24) + "?");
  EXPECT_EQ(multiplet::field_marks(), multiplet::insert_format());
  const std::string xml = m.print_xml(0, 1, 0, "multiplet");
  EXPECT_EQ(xml.find("signal_ids"), std::string::npos) << "an empty list writes no element";
  const std::string tail = "  <num_detections>0</num_detections>\n</multiplet>\n";
  // num_detections directly before the closing tag confirms that nothing was written where the
  // list would stand.
  EXPECT_EQ(xml.substr(xml.size() - tail.size()), tail);
}

TEST(Multiplet, NumberColumnsByPosition) {
  // Each value equals its column's position, so a wrong number below names the column that was
  // read in its place.
  multiplet m(counting(1, 24) + ",LIST {}", "multiplet");
  EXPECT_EQ(m.id, 1);
  EXPECT_EQ(m.qpix, 5);
  EXPECT_EQ(m.freq_win, 6);
  EXPECT_EQ(m.angular_distance_stddev, 12);
  EXPECT_EQ(m.mean_period, 17);
  EXPECT_EQ(m.threshold_stddev, 22);
  EXPECT_EQ(m.score, 23);
  EXPECT_EQ(m.num_detections, 24);
  EXPECT_TRUE(m.signal_ids.empty());
}

struct list_text_case {
  std::vector<long> values;
  const char* text;
};

// One parameter gives both the values and their exact text, so the same case checks writing and
// reading.
class MultipletListText : public ::testing::TestWithParam<list_text_case> {};

TEST_P(MultipletListText, PrintsAndReadsBack) {
  multiplet m;
  m.id = 4;
  set_ids(m, GetParam().values);
  const std::string text = m.print(0, 1, 0);
  EXPECT_EQ(text, "4," + repeat("0,", 23) + GetParam().text);
  multiplet back;
  // The old values must be replaced, not added to; this matters most for the empty list, which
  // would otherwise leave 99 and 98 behind.
  set_ids(back, {99, 98});
  back.parse(text);
  EXPECT_EQ(back.id, 4);
  EXPECT_EQ(ids(back), GetParam().values);
}

// The two extreme values are spelled out as text, which ties this case to a platform where long
// has 64 bits.
INSTANTIATE_TEST_SUITE_P(Lists, MultipletListText,
                         ::testing::Values(list_text_case{{}, "LIST {}"}, list_text_case{{7}, "LIST {7}"},
                                           list_text_case{{1, 2, 3}, "LIST {1,2,3}"},
                                           list_text_case{{-5, LONG_MAX, LONG_MIN},
                                                          "LIST {-5,9223372036854775807,-9223372036854775808}"}));

TEST(Multiplet, OddListValues) {
  struct { std::string list; std::vector<long> expected; } cases[] = {
      {"LIST {x}", {0}},          // no number reads as 0
      {"LIST {3,x,4}", {3, 0, 4}},
      {"5", {5}},                 // a bare value is a list of one
      {"LIST { 6 , 7 }", {6, 7}},
  };
  for (const auto& c : cases) {
    multiplet m;
    // The case's text takes the 25th place, right after the 24 number columns.
    m.parse(counting(1, 24) + "," + c.list);
    EXPECT_EQ(ids(m), c.expected) << c.list;
  }
  multiplet m;
  set_ids(m, {1, 2});
  m.parse(counting(1, 24));
  EXPECT_TRUE(m.signal_ids.empty()) << "a list of 24 values empties the list";
  m.parse(counting(1, 24) + ",LIST {8},99");
  EXPECT_EQ(ids(m), std::vector<long>{8}) << "values after the list change nothing";
}

// The element the list adds to a record written at level 0.
std::string list_element(const std::vector<long>& values, tag_xml_encoding encoding) {
  multiplet m;
  set_ids(m, values);
  m.signal_ids.encoding = encoding;
  const std::string xml = m.print_xml(0, 0, 0, "multiplet");
  // The search text stops before the closing bracket because the length and encoding attributes
  // follow the name.
  const size_t start = xml.find("  <signal_ids");
  // The list is the last element of the record, so everything up to the closing tag belongs to it,
  // including its line break.
  const size_t end = xml.find("</multiplet>");
  // Needed before substr, which would throw on a start position of npos; an empty list takes this
  // path.
  if (start == std::string::npos) return "";
  return xml.substr(start, end - start);
}

// The values 1, 2 and 3 (bytes 01 00 .. 00 02 00 .. 00 03 00 .. 00) in every
// encoding, written by a record at level 0.
TEST(Multiplet, GoldenListElements) {
  const std::string hex = "010000000000000002000000000000000300000000000000";
  std::string entity;
  // Each value becomes eight bytes, lowest first, and each byte a three-digit decimal entity: 2
  // gives one entity for 2 and seven for 0.
  for (int v = 1; v <= 3; ++v) entity += "&#00" + std::to_string(v) + ";" + repeat("&#000;", 7);
  std::string cdata = "<![CDATA[";
  for (int v = 1; v <= 3; ++v) cdata += "&&#0" + std::to_string(v) + ";" + repeat("&&#00;", 7);
  cdata += "]]>";
  std::string qp;
  for (int v = 1; v <= 3; ++v) qp += "=0" + std::to_string(v) + repeat("=00", 7);
  const struct {
    tag_xml_encoding encoding;
    std::string content;
  } cases[] = {
      {x_xml_entity, entity},
      {x_xml_cdata, cdata},
      {x_xml_values, "1,2,3"},
      {quoted_printable, qp},
      {base64, "AQAAAAAAAAACAAAAAAAAAAMAAAAAAAAA\n\r"},
      {x_base85, "0Rs$(z0tOgiz0~{LOz"},
      {x_quorvex, "\n!         @          ,          \n"},
      {x_hex, hex},
      {x_csv, "\n    1,2,3\n  "},
      // These three cannot carry a list in XML text: written in x-hex.
      {x_uuencode, hex},
      {eight_bit, hex},
      {binary, hex},
  };
  for (const auto& c : cases) {
    // Must name the same encodings as the last three cases, since it decides which keyword the
    // element is expected to carry.
    const bool as_hex = c.encoding == x_uuencode || c.encoding == eight_bit || c.encoding == binary;
    const std::string keyword = xml_encoding_keyword(as_hex ? x_hex : c.encoding);
    // The length counts the content exactly as written, with its blanks and line breaks: "1,2,3"
    // in x-csv is 13 long, made up of a line break, four blanks, five characters, a line break and
    // two blanks.
    EXPECT_EQ(list_element({1, 2, 3}, c.encoding), "  <signal_ids length=" + std::to_string(c.content.size()) +
                                                        " encoding=\"" + keyword + "\">" + c.content +
                                                        "</signal_ids>\n")
        << keyword;
  }
  EXPECT_EQ(list_element({7}, x_csv), "  <signal_ids length=9 encoding=\"x-csv\">\n    7\n  </signal_ids>\n");
  // -2 in two's complement is the byte fe followed by seven ff, lowest byte first, which makes
  // sixteen hex digits.
  EXPECT_EQ(list_element({-2}, x_hex), "  <signal_ids length=16 encoding=\"x-hex\">feffffffffffffff</signal_ids>\n");
  EXPECT_EQ(list_element({}, x_hex), "");
}

TEST(Multiplet, CsvBreaksLongLinesAndReadsBackWhole) {
  std::vector<long> values;
  for (int i = 0; i < 30; ++i) values.push_back(1000000000L + i);
  const std::string element = list_element(values, x_csv);
  // Four blanks and seven values of eleven characters pass 74 first.
  const std::string first_line = "    " + counting(1000000000, 1000000006) + ",\n";
  // Six values reach only 70 characters, so a seventh is added and brings the line to 81: the
  // break comes after the value that passes the limit, not before it. The search for the first
  // line break skips the opening tag.
  EXPECT_EQ(element.substr(element.find('\n') + 1, first_line.size()), first_line);
  multiplet m;
  set_ids(m, values);
  multiplet back;
  back.parse_xml(m.print_xml(0, 1, 0, "multiplet"), "multiplet");
  EXPECT_EQ(ids(back), values);
}

// A list written in any encoding reads back whole, and the other columns
// around it too. The values hold zero bytes and the bytes of "<", ">" and
// "&"; the encodings that would pass such bytes through raw, and x-uuencode,
// which has no codec, are written in x-hex.
struct encoding_case {
  tag_xml_encoding encoding;
  std::vector<long> values;
};

// GoogleTest finds this overload by argument type when it prints a failing parameter, so it has to
// stay in the same namespace as encoding_case.
void PrintTo(const encoding_case& c, std::ostream* os) { *os << xml_encoding_keyword(c.encoding); }

class MultipletEncodings : public ::testing::TestWithParam<encoding_case> {};

TEST_P(MultipletEncodings, XmlRoundTrip) {
  const encoding_case& c = GetParam();
  multiplet m(counting(1, 24), "none");
  // The text constructor leaves the list in x-hex, so the encoding under test has to be set
  // afterwards.
  m.signal_ids.encoding = c.encoding;
  set_ids(m, c.values);
  const std::string xml = m.print_xml(0, 1, 0, "multiplet");
  const bool as_hex = c.encoding == x_uuencode || c.encoding == eight_bit || c.encoding == binary;
  EXPECT_NE(xml.find(std::string("encoding=\"") + xml_encoding_keyword(as_hex ? x_hex : c.encoding) + "\""),
            std::string::npos);
  // This record keeps the default x-csv throughout, so the reader has to take the encoding from
  // the element and not from the record it fills.
  multiplet back;
  back.parse_xml(xml, "multiplet");
  EXPECT_EQ(ids(back), c.values) << xml;
  EXPECT_EQ(back.num_detections, 24);
  EXPECT_EQ(back.print(0, 1, 0), m.print(0, 1, 0));
  EXPECT_EQ(back.signal_ids.encoding, x_csv) << "reading does not change the encoding";
}

// -5 consists mostly of ff bytes, 0 is eight zero bytes, and LONG_MIN has its single set bit in
// the last byte, so dropped zeros or lost signs change the list.
const std::vector<long> with_zero_bytes = {1, -5, 1234567890123456789L, 0, LONG_MIN, 60, 62, 38};

// The test names use the encoding's number because GoogleTest allows only letters, digits and
// underscores there, and keywords such as x-csv contain a hyphen.
INSTANTIATE_TEST_SUITE_P(
    AllEncodings, MultipletEncodings,
    ::testing::Values(encoding_case{x_xml_entity, with_zero_bytes}, encoding_case{x_xml_cdata, with_zero_bytes},
                      encoding_case{x_xml_values, with_zero_bytes}, encoding_case{quoted_printable, with_zero_bytes},
                      encoding_case{base64, with_zero_bytes}, encoding_case{x_base85, with_zero_bytes},
                      encoding_case{x_quorvex, with_zero_bytes}, encoding_case{x_hex, with_zero_bytes},
                      encoding_case{x_csv, with_zero_bytes}, encoding_case{x_uuencode, with_zero_bytes},
                      encoding_case{eight_bit, with_zero_bytes}, encoding_case{binary, with_zero_bytes}),
    [](const ::testing::TestParamInfo<encoding_case>& info) { return std::to_string(int(info.param.encoding)); });

TEST(Multiplet, RecordBuiltFromTextWritesHexAndReadsItBack) {
  multiplet from_text(counting(1, 24) + ",LIST {1,2,3}", "multiplet");
  EXPECT_EQ(from_text.signal_ids.encoding, x_hex);
  const std::string xml = from_text.print_xml(0, 1, 0, "multiplet");
  EXPECT_NE(xml.find("encoding=\"x-hex\""), std::string::npos);
  multiplet again(xml, "multiplet");
  // The constructor sets x-hex whether the text is a value list or XML; a default-constructed
  // multiplet has x-csv.
  EXPECT_EQ(again.signal_ids.encoding, x_hex);
  EXPECT_EQ(ids(again), (std::vector<long>{1, 2, 3}));
}

TEST(Multiplet, EncodingBelongsToTheConstructor) {
  // The 25th value stands in the list's place and, as a bare number, becomes a list holding just
  // 25.
  multiplet from_list(counting(1, 25), "m");
  EXPECT_EQ(from_list.signal_ids.encoding, x_hex);
  multiplet from_xml(std::string("<m><signal_ids>4</signal_ids></m>"), "m");
  EXPECT_EQ(from_xml.signal_ids.encoding, x_hex);
  EXPECT_EQ(ids(from_xml), std::vector<long>{4});

  multiplet copy(from_list);
  EXPECT_EQ(copy.signal_ids.encoding, x_hex);
  EXPECT_EQ(ids(copy), std::vector<long>{25});
  multiplet assigned;
  assigned = from_list;
  // Assignment takes over the values but keeps the target's own encoding, unlike the copy
  // constructor above.
  EXPECT_EQ(assigned.signal_ids.encoding, x_csv);
  EXPECT_EQ(ids(assigned), std::vector<long>{25});

  // The copy owns its values.
  copy.signal_ids.push_back(3);
  EXPECT_EQ(ids(from_list), std::vector<long>{25});
  // An assignment that cleared the target before copying would lose the values here.
  assigned = *&assigned;
  EXPECT_EQ(ids(assigned), std::vector<long>{25});
}

TEST(Multiplet, XmlWithoutTheListEmptiesItWithoutTheRecordChangesNothing) {
  multiplet m;
  set_ids(m, {1, 2});
  m.version = 3;
  m.parse_xml("<other><signal_ids>5</signal_ids></other>", "multiplet");
  EXPECT_EQ(ids(m), (std::vector<long>{1, 2}));
  // Once the record's tag is found, a missing list element counts as an empty list, while the text
  // above without that tag leaves even the list untouched.
  m.parse_xml("<multiplet><version>4</version></multiplet>", "multiplet");
  EXPECT_TRUE(m.signal_ids.empty());
  EXPECT_EQ(m.version, 4);
}

}  // namespace
