/*
 * Pins the exact text that the entity, CDATA, value-list and CSV encoders write, and what the
 * decoders give back, for bytes, numbers and whole records. Layout depends on the global
 * xml_indent_level, so tests that care about indentation set it first and compare the text
 * afterwards. The entity decoder reports unknown entities on stderr, which the tests capture
 * around the call.
 */
#include "codec/xml_text_codecs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "codec/xml_field.h"
#include "fake_record.h"
#include "test_util.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Resets the level on both sides of a test, so one that leaves early with the level raised cannot
// shift the layout expected by the next.
class TextCodecs : public ::testing::Test {
 protected:
  void SetUp() override { xml_indent_level = 0; }
  void TearDown() override { xml_indent_level = 0; }
};

std::string entity_decode(const std::string& text) {
  exact_buffer b(text);
  return text_of(x_xml_entity_decode<unsigned char>(b.data(), b.size()));
}

std::string cdata_decode(const std::string& text) {
  exact_buffer b(text);
  return text_of(x_xml_cdata_decode<unsigned char>(b.data(), b.size()));
}

TEST_F(TextCodecs, EntityEncoding) {
  // Markup characters get names, while control bytes, 127 and 233 get three-digit decimal
  // references. The NUL in the middle is data: the count ends the input, not a terminator.
  const unsigned char bytes[] = {60, 65, 0, 233};
  EXPECT_EQ(x_xml_entity_encode(bytes, 4), "&lt;A&#000;&#233;");
  const std::string specials = "\"&'<>a\x07\n\x7f";
  EXPECT_EQ(x_xml_entity_encode(specials.data(), specials.size()),
            "&quot;&amp;&apos;&lt;&gt;a&#007;&#010;&#127;");
  EXPECT_EQ(x_xml_entity_encode(specials.data(), 0), "");
}

// One fixed name is written per code, although the decoder accepts more: &dquot; also reads as 34,
// &minus; as 45 and &emdash; as 151.
TEST_F(TextCodecs, EntityForChar) {
  EXPECT_EQ(xml_entity_for_char(34), "&quot;");    // first of two entries
  EXPECT_EQ(xml_entity_for_char(45), "&hyphen;");
  EXPECT_EQ(xml_entity_for_char(151), "&mdash;");
  EXPECT_EQ(xml_entity_for_char(160), "&nbsp;");
  EXPECT_EQ(xml_entity_for_char(255), "&yuml;");
  EXPECT_EQ(xml_entity_for_char(1), "&#001;");      // no entry
  EXPECT_EQ(xml_entity_for_char(131), "&#131;");
}

TEST_F(TextCodecs, EntityDecoding) {
  struct entity_case {
    std::string text;
    std::string bytes;
    bool message;
  };
  // Numeric references keep their low 8 bits: 300 - 256 = 44, a comma, and -1 gives 255. For the
  // 25 ones only the last eight digits matter, because 100000000 is a multiple of 256, and
  // 11111111 mod 256 is 199, or 0xc7. An entity that cannot be decoded stays in the output as text
  // and sets off a message.
  const entity_case cases[] = {
      {"&bel;&lf;&cr;&excl;", "\x07\n\r!", false},
      {"&dquot;&minus;&horbar;&emdash;", "\"-_\x97", false},
      {"&THORN;&yuml;&Agrave;", "\xde\xff\xc0", false},
      {"&#065;&#65;", "AA", false},
      {"&#300;", ",", false},
      {"&#-1;", "\xff", false},
      {"&# 66;", "B", false},
      {"&#" + std::string(25, '1') + ";", "\xc7", false},   // low 8 bits, no overflow
      {"a&#38;b", "a&b", false},                            // numeric "&" ends at its ";"
      {"&foo;x", "&foo;x", true},
      {"& b", "& b", true},
      {"&#;", "&#;", true},
      {"&amp", "&", false},   // cut off by the end of the text: decoded, and decoding ends
      {"x&lt;", "x<", false},
  };
  for (const auto& c : cases) {
    // googletest allows one stderr capture at a time, so each must be collected before the next
    // begins.
    CaptureStderr();
    EXPECT_EQ(entity_decode(c.text), c.bytes) << c.text;
    std::string err = GetCapturedStderr();
    EXPECT_EQ(!err.empty(), c.message) << c.text << ": " << err;
  }
  CaptureStderr();
  entity_decode("&foo;");
  EXPECT_EQ(GetCapturedStderr(), "Unknown XML entity \"&foo;\"\n");
}

TEST_F(TextCodecs, EntityDecodingHonoursTheLength) {
  // The text goes on past the given length here, so reading too far would show as extra output.
  // Length 5 ends inside the name and leaves "&am", whereas a complete "&amp" that lacks just its
  // ";" does decode.
  const std::string text = "ab&amp;cd";
  EXPECT_TRUE(x_xml_entity_decode<unsigned char>(text.c_str(), 0).empty());
  EXPECT_EQ(text_of(x_xml_entity_decode<unsigned char>(text.c_str(), 2)), "ab");
  // A length that cuts an entity leaves its beginning as text.
  CaptureStderr();
  EXPECT_EQ(text_of(x_xml_entity_decode<unsigned char>(text.c_str(), 5)), "ab&am");
  // Collected to end the capture; the message itself is not compared.
  GetCapturedStderr();
}

TEST_F(TextCodecs, Cdata) {
  struct cdata_case {
    std::string bytes;
    std::string text;
  };
  // "]]>" has to be escaped because it would close the section early, and control bytes become
  // two-digit references. A single "&", 127 and 233 pass through unchanged. Payloads of "]" and
  // "]]" run straight into the closing "]]>", and the decoder must still give back those brackets.
  const cdata_case cases[] = {
      {"]]>", "<![CDATA[&&endcdt;]]>"},
      {"\t", "<![CDATA[&&#09;]]>"},
      {"\x1f", "<![CDATA[&&#31;]]>"},
      {"]", "<![CDATA[]]]>"},
      {"]]", "<![CDATA[]]]]>"},
      {"a&b\x7f\xe9", "<![CDATA[a&b\x7f\xe9]]>"},
      {"", "<![CDATA[]]>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(x_xml_cdata_encode(c.bytes.data(), c.bytes.size()), c.text) << c.text;
    EXPECT_EQ(cdata_decode(c.text), c.bytes) << c.text;
  }
  // Bytes that spell an escape decode as that escape.
  const std::string spelled = "&&#10;&&endcdt;";
  EXPECT_EQ(cdata_decode(x_xml_cdata_encode(spelled.data(), spelled.size())), "\n]]>");
  EXPECT_EQ(cdata_decode("&&lt;"), "<");
  EXPECT_EQ(cdata_decode("plain"), "plain");   // no wrapper needed
  EXPECT_TRUE(x_xml_cdata_decode<unsigned char>("<![CDATA[x]]>", 0).empty());
}

TEST_F(TextCodecs, ValueListEncoding) {
  const long longs[] = {1, -2, 3};
  EXPECT_EQ(x_xml_values_encode(longs, 3), "1,-2,3");
  // Floats are written with six significant digits, so 0.1f loses its binary tail and 1234567
  // becomes 1.23457e+06. Values that need more digits do not survive this text form.
  const float tenth = 0.1f;
  EXPECT_EQ(x_xml_values_encode(&tenth, 1), "0.1");
  const float floats[] = {0.5f, 1234567.0f, 1e-7f};
  EXPECT_EQ(x_xml_values_encode(floats, 3), "0.5,1.23457e+06,1e-07");
  EXPECT_EQ(x_xml_values_encode(longs, 0), "");
  // Bytes are written as characters here, not as numbers; x_csv_encode is the one that writes
  // their numeric values.
  const unsigned char abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(x_xml_values_encode(abc, 3), "a,b,c");
}

TEST_F(TextCodecs, ValueListDecoding) {
  // Commas and white space are dropped and the remaining characters are the bytes, so '7' comes
  // back as the character 55, not the number 7.
  const std::string t1 = "a , b,,c";
  EXPECT_EQ(text_of(x_xml_values_decode<unsigned char>(t1.c_str(), t1.size())), "abc");
  EXPECT_TRUE(x_xml_values_decode<unsigned char>(" \n\t ", 4).empty());
  const unsigned char bytes[] = {'x', '7', '#'};
  std::string enc = x_xml_values_encode(bytes, 3);
  EXPECT_EQ(x_xml_values_decode<unsigned char>(enc.c_str(), enc.size()), std::vector<unsigned char>(bytes, bytes + 3));
}

TEST_F(TextCodecs, CsvLayout) {
  const unsigned char seven = 7;
  EXPECT_EQ(x_csv_encode(&seven, 1), "\n  7\n");
  const std::vector<unsigned char> ff(20, 255);
  std::string line;
  // Two blanks plus 18 items of four characters make 74, which is where the line breaks. The comma
  // stays at the end of the full line and the last two values follow on the next.
  for (int i = 0; i < 18; ++i) line += "255,";
  EXPECT_EQ(x_csv_encode(ff.data(), ff.size()), "\n  " + line + "\n  255,255\n");
  EXPECT_EQ(xml_indent_level, 0);

  // Values sit two deeper than the current level and the closing line returns to it, ready for an
  // end tag. An empty list still gets both line breaks. The encoder must leave the level as it
  // found it.
  xml_indent_level = 4;
  const unsigned char three[] = {0, 17, 255};
  EXPECT_EQ(x_csv_encode(three, 3), "\n      0,17,255\n    ");
  const float coeff[] = {1.5f, -2.25f};
  std::string f = x_csv_encode(coeff, 2);
  EXPECT_EQ(f, "\n      1.5,-2.25\n    ");
  // One line break, 6 blanks, 9 characters of values, another line break and 4 blanks add up to
  // 21.
  EXPECT_EQ(f.size(), 21u);
  EXPECT_EQ(x_csv_encode(three, 0), "\n      \n    ");
  EXPECT_EQ(xml_indent_level, 4);

  const char chars[] = {'\x01', '\xff'};  // chars are written 0..255
  EXPECT_EQ(x_csv_encode<char>(chars, 2), "\n      1,255\n    ");
  EXPECT_EQ(csv_encode_chars(chars, 2), x_csv_encode<char>(chars, 2));
}

TEST_F(TextCodecs, CsvDecoding) {
  struct csv_case {
    std::string text;
    std::vector<unsigned char> bytes;
  };
  // Just the digit runs count; anything else separates them, so a minus sign is lost and "1.5"
  // gives two bytes. Numbers keep their low 8 bits: 300 gives 44, and forty nines give 255 because
  // 99999999 is one less than a multiple of 256.
  const csv_case cases[] = {
      {"10,-20,30", {10, 20, 30}},
      {"256, 300", {0, 44}},
      {"1.5", {1, 5}},
      {"\n  7\n", {7}},
      {std::string(40, '9'), {255}},   // long digit run keeps its low 8 bits
      {"", {}},
      {"--,\n", {}},
  };
  for (const auto& c : cases) {
    exact_buffer b(c.text);
    EXPECT_EQ(x_csv_decode<unsigned char>(b.data(), b.size()), c.bytes) << c.text;
  }
  // All 256 values take several lines, so the round trip also proves that breaks and indentation
  // are skipped.
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  std::string text = x_csv_encode(all.data(), all.size());
  EXPECT_EQ(x_csv_decode<unsigned char>(text.c_str(), text.size()), all);
}

TEST_F(TextCodecs, RecordListsUseTheRecordsOwnXml) {
  const point_rec recs[] = {point_rec(1.5, 7), point_rec(-2, 8), point_rec(3, 9)};
  xml_indent_level = 2;
  std::string values = x_xml_values_encode(recs, 3);
  EXPECT_EQ(values, recs[0].print_xml(0, 0, 0, "point_rec") + recs[1].print_xml(0, 0, 0, "point_rec") +
                        recs[2].print_xml(0, 0, 0, "point_rec"));
  EXPECT_EQ(values.substr(0, 14), "  <point_rec>\n");

  // x-csv: records separated by ",", a break once the line has grown to 74
  // characters counted from the encoder's own last break.
  xml_indent_level = 0;
  std::string csv = x_csv_encode(recs, 3);
  // The encoder prints records two deeper than the level it was called at, so the expected strings
  // are made at level 2.
  xml_indent_level = 2;
  const std::string r = recs[0].print_xml(0, 0, 0, "point_rec");
  const std::string s = recs[1].print_xml(0, 0, 0, "point_rec");
  const std::string t = recs[2].print_xml(0, 0, 0, "point_rec");
  xml_indent_level = 0;
  // Preconditions of the expected layout: one record with its comma and two blanks stays under the
  // width, and two records reach it, so the break falls after the second. If the record's XML
  // changes in size, these stop the test before the misleading comparison.
  ASSERT_LT(r.size() + 1 + 2, csv_line_width);
  ASSERT_GE(r.size() + s.size() + 2 + 2, csv_line_width);
  EXPECT_EQ(csv, "\n  " + r + "," + s + ",\n  " + t + "\n");
  EXPECT_EQ(xml_indent_level, 0);

  // Both forms read back through the record's own parser.
  for (const std::string& text : {values, csv}) {
    std::vector<point_rec> back = xml_decode_records<point_rec>("<list>" + text + "</list", "point_rec");
    ASSERT_EQ(back.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(back[i].x, recs[i].x);
      EXPECT_EQ(back[i].n, recs[i].n);
      // self_ref must hold the element's final address, which fails if the vector relocates
      // records as plain bytes.
      EXPECT_EQ(back[i].self_ref, &back[i]);
    }
  }
  EXPECT_TRUE(xml_decode_records<point_rec>("<list></list>", "point_rec").empty());
  // A record without its end tag is still read, and the scan ends.
  EXPECT_EQ(xml_decode_records<point_rec>("<point_rec><n>4</n>", "point_rec").size(), 1u);
}

TEST_F(TextCodecs, LongRecordListsReadInLinearTime) {
  // A sky track of outside input may be long; each record must not cost a
  // pass over (or a copy of) the rest of the list. 200000 records took
  // most of a minute when it did.
  const std::vector<point_rec> recs(200000, point_rec(0.25, 6));
  const std::string text = "<coords>" + x_xml_values_encode(recs.data(), recs.size()) + "</coords";
  // The clock starts after the text is built, so encoding is not counted, and a steady clock is
  // unaffected by time adjustments.
  const auto start = std::chrono::steady_clock::now();
  const std::vector<point_rec> back = xml_decode_records<point_rec>(text, "point_rec");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Must stop the test on a mismatch, since back() on an empty vector is undefined.
  ASSERT_EQ(back.size(), recs.size());
  EXPECT_EQ(back.back().x, 0.25);
  EXPECT_LT(seconds, 15.0);
}

}  // namespace
