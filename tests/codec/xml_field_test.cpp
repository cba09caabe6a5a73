/*
 * Covers the way from an encoding keyword to decoded values: looking up the keyword, encoding by
 * number, decoding a named field inside larger text, and reading number lists. An unrecognised
 * encoding falls back to x-xml-entity, while x-uuencode gives an empty result in both directions.
 * A named field with a missing part throws an int code, but a number list without an element comes
 * back empty. The last tests pin how single numbers are parsed and written, whatever the global
 * locale.
 */
#include "codec/xml_field.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <locale>
#include <cstring>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Writes a length attribute that matches the content, so tests using this helper never depend on
// how a wrong length is handled.
std::string field(const std::string& name, const std::string& encoding, const std::string& text) {
  return "<" + name + " length=" + std::to_string(text.size()) + " encoding=\"" + encoding + "\">" + text +
         "</" + name + ">\n";
}

TEST(Keywords, TableAndLookup) {
  for (int i = 0; i < xml_encoding_count; ++i) {
    EXPECT_STREQ(xml_encoding_keyword(i), xml_encoding_keywords[i]);
    bool matched = false;
    EXPECT_EQ(xml_encoding_from_keyword(xml_encoding_keywords[i], &matched), i);
    EXPECT_TRUE(matched);
    // The lookup accepts a keyword followed by more letters, as in "x-hexadecimal". If one keyword
    // began another, the result would depend on the order of the table.
    for (int j = 0; j < xml_encoding_count; ++j) {
      if (i == j) continue;
      // No keyword begins another.
      EXPECT_NE(std::strncmp(xml_encoding_keywords[i], xml_encoding_keywords[j], std::strlen(xml_encoding_keywords[j])), 0);
    }
  }
  EXPECT_STREQ(xml_encoding_keywords[x_quorvex], "x-quorvex");
  EXPECT_STREQ(xml_encoding_keywords[eight_bit], "8bit");
  for (int bad : {-1, 12, INT_MAX, INT_MIN}) EXPECT_STREQ(xml_encoding_keyword(bad), "x-xml-entity");

  struct kw_case {
    const char* text;
    tag_xml_encoding enc;
    bool matched;
  };
  // The lookup receives the rest of the tag, not an isolated value, so text follows the keyword.
  // It skips leading blanks and an opening quote, is case-sensitive, and must not go on searching
  // once the first word has failed to match.
  const kw_case cases[] = {
      {"\"x-csv\">\n 1,2</pot>", x_csv, true},
      {"  base64", base64, true},
      {"X-CSV", x_xml_entity, false},
      {"", x_xml_entity, false},
      {"x_xml_entity", x_xml_entity, false},
      {"x-hexadecimal", x_hex, true},
      {"\"x-bogus\" x-hex", x_xml_entity, false},   // matched only up to its own end
      {"x-", x_xml_entity, false},
      // An unknown keyword ends at its closing quote or the tag's ">".
      {"\"odd\">8bit", x_xml_entity, false},
      {"'odd' base64", x_xml_entity, false},
      {"odd>quoted-printable", x_xml_entity, false},
      {"'x-hex'", x_hex, true},
  };
  for (const auto& c : cases) {
    // Starts as the wrong answer, so the lookup has to write the flag in both outcomes.
    bool matched = !c.matched;
    EXPECT_EQ(xml_encoding_from_keyword(c.text, &matched), c.enc) << c.text;
    EXPECT_EQ(matched, c.matched) << c.text;
  }
}

TEST(EncodeString, ChoosesTheCodecByValue) {
  const unsigned char bytes[] = {'<', 'a', 0};
  const std::string entity = x_xml_entity_encode(bytes, 3);
  EXPECT_EQ(entity, "&lt;a&#000;");
  // Numbers that name no encoding give the same text as 0 instead of failing.
  for (int e : {0, 12, -1, INT_MAX}) EXPECT_EQ(xml_encode_string(bytes, 3, e), entity) << e;
  EXPECT_EQ(xml_encode_string(bytes, 3, x_uuencode), "");
  // Hex is written in lower case here, unlike the upper case of the blob's print_hex.
  EXPECT_EQ(xml_encode_string(bytes, 3, x_hex), "3c6100");
  EXPECT_EQ(xml_encode_string(bytes, 3, x_xml_cdata), "<![CDATA[<a&&#00;]]>");

  const float f[3] = {1.0f, -0.5f, 3e9f};
  // These two copy the array's memory unchanged: three floats of 4 bytes make 12, in the machine's
  // own byte order. The size is asserted first so that memcmp cannot read past a shorter string.
  for (int e : {eight_bit, binary}) {
    std::string raw = xml_encode_string(f, 3, e);
    ASSERT_EQ(raw.size(), 12u);
    EXPECT_EQ(std::memcmp(raw.data(), f, 12), 0);
  }
  const long l[2] = {5, -6};
  EXPECT_EQ(xml_encode_string(l, 2, x_xml_values), "5,-6");
  EXPECT_EQ(xml_encode_string(l, 2, x_uuencode), "");
}

TEST(DecodeString, ByKeyword) {
  // The buffer continues with an end tag after the 6 hex digits, and the length alone keeps it out
  // of the decoder.
  const std::string hex = "616263</x>";
  EXPECT_EQ(text_of(xml_decode_string<unsigned char>(hex.c_str(), 6, "x-hex\">")), "abc");
  // 300 keeps its low 8 bits, 44, which is 0x2c.
  EXPECT_EQ(text_of(xml_decode_string<unsigned char>("1,2,300", 7, "\"x-csv\">more")), std::string("\x01\x02\x2c"));
  EXPECT_TRUE(xml_decode_string<unsigned char>("616263", 6, "x-uuencode").empty());
  for (const char* kw : {"binary", "8bit"}) {
    // Raw encodings leave the entity undecoded and carry the NUL through, so the expected string
    // needs an explicit length too.
    EXPECT_EQ(text_of(xml_decode_string<unsigned char>("a&lt;\0z", 7, kw)), std::string("a&lt;\0z", 7)) << kw;
  }
  // Capitals, an empty keyword and the schema reader's "x_xml_entity" all
  // decode as x-xml-entity.
  for (const char* kw : {"X-HEX", "", "x_xml_entity"}) {
    // "61" staying as two characters shows that hex was not chosen, and "<" that entity decoding
    // was.
    EXPECT_EQ(text_of(xml_decode_string<unsigned char>("61&lt;", 6, kw)), "61<") << kw;
  }
  EXPECT_TRUE(xml_decode_string<unsigned char>("61", 0, "x-hex").empty());
}

TEST(DecodeField, MissingPartsThrow) {
  // A field needs its name followed by a blank, an encoding attribute with its opening quote
  // inside the start tag, and an end tag after that start. Each text lacks at least one of these.
  const char* const texts[] = {
      "",
      "<other length=3 encoding=\"x-hex\">616263</other>",
      "<data>616263</data>",                             // no blank after the name
      "<data length=6 encoding=\"x-hex\">616263",        // no end tag
      "<data length=6>616263</data>",                    // no encoding attribute
      "<data length=6 encoding=x-hex>616263</data>",     // attribute without its quote
      "</data><data length=6 encoding=\"x-hex\">616263", // end tag only before the start
      // An encoding attribute after the start tag is not the field's.
      "<data length=6>616263</data><next encoding=\"x-hex\">",
      "<data length=6>encoding=\"x-hex\"</data>",
  };
  for (const char* t : texts) {
    try {
      xml_decode_field<unsigned char>(t, "data");
      ADD_FAILURE() << "no throw for " << t;
    } catch (int code) {
      // The literal pins the number itself, so changing the named constant fails here as well.
      EXPECT_EQ(code, -112) << t;
      EXPECT_EQ(code, xml_field_missing);
    }
  }
}

TEST(DecodeField, CountIsTheLengthAttributeOnlyWhenItFitsTheField) {
  struct len_case {
    std::string start_tag;
    std::string bytes;
  };
  // The content is the 6 characters "616263". A length from 1 to 6 is used as it stands, so 4
  // gives "ab" and 2 gives "a". Zero, negative, too large or unreadable lengths are ignored, and
  // the content then runs up to the end tag.
  const len_case cases[] = {
      {"<data length=6 encoding=\"x-hex\">", "abc"},
      {"<data length=4 encoding=\"x-hex\">", "ab"},      // a shorter valid length is honoured
      {"<data encoding=\"x-hex\">", "abc"},              // no length attribute
      {"<data length=\"4\" encoding=\"x-hex\">", "abc"}, // quoted: reads as 0
      {"<data length=0 encoding=\"x-hex\">", "abc"},
      {"<data length=7 encoding=\"x-hex\">", "abc"},     // past the end tag
      {"<data length=99999999999999999999 encoding=\"x-hex\">", "abc"},
      {"<data length=-4 encoding=\"x-hex\">", "abc"},
      {"<data length=2147483648 encoding=\"x-hex\">", "abc"},
      {"<data length= 2 encoding=\"x-hex\">", "a"},
  };
  for (const auto& c : cases) {
    // The hex digits after the end tag would add bytes to the result if an overlong length were
    // believed.
    std::string text = c.start_tag + "616263</data>trailing 646566";
    EXPECT_EQ(text_of(xml_decode_field<unsigned char>(text, "data")), c.bytes) << c.start_tag;
  }
  // Without its own length attribute the field is never cut by a "length="
  // in its content or in a later element.
  EXPECT_EQ(text_of(xml_decode_field<unsigned char>("<data encoding=\"x-xml-entity\">length=3abc</data>", "data")),
            "length=3abc");
  EXPECT_EQ(text_of(xml_decode_field<unsigned char>(
                "<data encoding=\"x-hex\">616263</data>\n<next length=2 encoding=\"x-hex\">6465</next>", "data")),
            "abc");
}

TEST(DecodeField, FindsTheRightElement) {
  // data_desc comes first and begins with the wanted name, so matching a mere prefix would return
  // its ff byte instead of the later field.
  std::string wu = "<workunit_header>\n  <data_desc length=2 encoding=\"x-hex\">ff</data_desc>\n</workunit_header>\n" +
                   field("data", "x-quorvex", "\nA)V8\n");
  EXPECT_EQ(text_of(xml_decode_field<unsigned char>(wu, "data")), "abc");
  // Empty content passes 0 to the decoder.
  EXPECT_TRUE(xml_decode_field<unsigned char>(field("data", "x-csv", ""), "data").empty());
  // A start tag that never closes before the end tag decodes nothing.
  EXPECT_TRUE(xml_decode_field<unsigned char>("<data length=3 encoding=\"x-hex\" 616263</data>", "data").empty());
  // An unknown keyword decodes as x-xml-entity, even when the content
  // begins with a keyword.
  EXPECT_EQ(text_of(xml_decode_field<unsigned char>(field("data", "x-unknown", "a&amp;b"), "data")), "a&b");
  // If the keyword search ran on into the content it would find 8bit, and the entity would come
  // back undecoded.
  EXPECT_EQ(text_of(xml_decode_field<unsigned char>(field("data", "odd", "8bit&amp;"), "data")), "8bit&");
  EXPECT_EQ(text_of(xml_decode_field<unsigned char>("<data encoding=\"odd\" x-hex>6162</data>", "data")), "6162");
}

TEST(NumberLists, CommaReader) {
  struct list_case {
    std::string text;
    std::vector<double> values;
  };
  // A doubled comma adds no value, but an item that is not a number counts as 0, and so does an
  // entirely empty text. Callers cannot tell these zeros from real ones.
  const list_case cases[] = {
      {"\n      1.5,-2.25\n    ", {1.5, -2.25}},
      {"1,,2", {1, 2}},
      {"1e3, x,4", {1000, 0, 4}},
      {"", {0}},
      {"7", {7}},
  };
  for (const auto& c : cases) {
    exact_buffer b(c.text);
    EXPECT_EQ(read_number_list<double>(b.data(), b.size()), c.values) << c.text;
  }
  // -9000000000 needs more than 32 bits, and 3.7 keeps its integer part.
  EXPECT_EQ(read_number_list<long>("12,-9000000000,3.7", 18), (std::vector<long>{12, -9000000000L, 3}));
}

TEST(NumberLists, ElementsDecodeByTheirEncodingAttribute) {
  // These survive six-digit text exactly: 1e-7f is written as 1e-07 and reads back as the same
  // float. A value such as 1234567 would not.
  const float coeff[] = {1.5f, -2.25f, 1e-7f};
  // The largest 64-bit value cannot be held exactly in a double, so a reader that went through
  // floating point would change it.
  const long ids[] = {1, -2, 0x7fffffffffffffffL};
  // The same reader has to handle encodings that write numbers as text, such as x-xml-values, and
  // those that carry the array's memory, such as binary. x-uuencode is left out because it encodes
  // to nothing.
  for (int e = 0; e < xml_encoding_count; ++e) {
    if (e == x_uuencode) continue;
    const std::string ftext = xml_encode_string(coeff, 3, e);
    const std::string felem = "<az_corr_coeff length=" + std::to_string(ftext.size()) + " encoding=\"" +
                              xml_encoding_keyword(e) + "\">" + ftext + "</az_corr_coeff";
    EXPECT_EQ(xml_read_number_list<float>(felem), std::vector<float>(coeff, coeff + 3)) << xml_encoding_keyword(e);
    const std::string ltext = xml_encode_string(ids, 3, e);
    // No length attribute here, unlike the float element, so the content's end has to be found
    // from the end tag.
    const std::string lelem = "<signal_ids encoding=\"" + std::string(xml_encoding_keyword(e)) + "\">" + ltext + "</signal_ids>";
    EXPECT_EQ(xml_read_number_list<long>(lelem), std::vector<long>(ids, ids + 3)) << xml_encoding_keyword(e);
  }
  // Without an encoding attribute the comma reader is used.
  EXPECT_EQ(xml_read_number_list<double>("<v>\n  4,5.5\n</v"), (std::vector<double>{4, 5.5}));
  EXPECT_TRUE(xml_read_number_list<double>("<v encoding=\"x-uuencode\">abc</v").empty());
  EXPECT_TRUE(xml_read_number_list<double>("no element").empty());
}

}  // namespace

namespace {

struct comma_decimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(NumberText, ReadsAndWritesIndependentlyOfTheProcessLocale) {
  // The locale owns the facet and deletes it, so the bare new needs no matching delete.
  const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new comma_decimal));
  EXPECT_EQ(format_general(1234.5, 14), "1234.5");
  EXPECT_EQ(format_general(0.1f, 6), "0.1");
  const float f[] = {1.5f, -2.25f};
  EXPECT_EQ(x_xml_values_encode(f, 2), "1.5,-2.25");
  EXPECT_EQ(read_number_list<double>("1.5,-2.25", 9), (std::vector<double>{1.5, -2.25}));
  // The checks above are EXPECTs, not ASSERTs, so this line is reached even when one fails and
  // later tests do not inherit the comma.
  std::locale::global(saved);
}

TEST(NumberText, ReadNumberTakesTheLongestNumberPrefix) {
  struct real_case {
    std::string text;
    bool ok;
    double value;
    std::size_t used;
  };
  // used counts the leading blanks, so "  2.5x" consumes 5 characters. An exponent without digits
  // is not part of the number, which is why "1e" consumes 1. Overflow still succeeds, with
  // HUGE_VAL, and the whole number is consumed.
  const real_case reals[] = {
      {"  2.5x", true, 2.5, 5}, {"+7", true, 7, 2},   {"-", false, 0, 0},   {"1e", true, 1, 1},
      {".5", true, 0.5, 2},     {".", false, 0, 0},   {"", false, 0, 0},    {"3.e2,", true, 300, 4},
      {"1e400", true, HUGE_VAL, 5},                  {"nan", false, 0, 0},
  };
  for (const auto& c : reals) {
    exact_buffer b(c.text);
    const char* p = b.data();
    // A failed read must leave both the value and the position alone; -1 is not a result of any
    // case, so a stray write shows.
    double v = -1;
    EXPECT_EQ(read_number(p, b.data() + b.size(), v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -1) << c.text;
    EXPECT_EQ(static_cast<std::size_t>(p - b.data()), c.used) << c.text;
  }
  struct int_case {
    std::string text;
    long value;
  };
  // Integers out of range clamp to the nearest limit. LONG_MIN has a magnitude one above LONG_MAX,
  // so reading the digits as a positive long and negating afterwards would overflow.
  const int_case ints[] = {
      {"42", 42}, {" -17 ", -17}, {"3.9", 3}, {"99999999999999999999", LONG_MAX}, {"-99999999999999999999", LONG_MIN},
      {"-9223372036854775808", LONG_MIN},
  };
  for (const auto& c : ints) {
    exact_buffer b(c.text);
    const char* p = b.data();
    long v = 0;
    EXPECT_TRUE(read_number(p, b.data() + b.size(), v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

}  // namespace
