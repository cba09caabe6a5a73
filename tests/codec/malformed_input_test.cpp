// Outside input: every decoder and the splitter must end, read nothing past
// the text (each text sits in a buffer of exactly its size) and give the
// documented result.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codec/sql_value_list.h"
#include "codec/sqlblob.h"
#include "codec/xml_field.h"
#include "test_util.h"

namespace {

using decoder = std::vector<unsigned char> (*)(const char*, std::size_t);

struct named_decoder {
  const char* keyword;
  decoder decode;
};

const named_decoder decoders[] = {
    {"x-xml-entity", x_xml_entity_decode<unsigned char>},
    {"x-xml-cdata", x_xml_cdata_decode<unsigned char>},
    {"x-xml-values", x_xml_values_decode<unsigned char>},
    {"quoted-printable", quoted_printable_decode<unsigned char>},
    {"base64", base64_decode<unsigned char>},
    {"x-base85", base85_decode<unsigned char>},
    {"x-quorvex", x_quorvex_decode<unsigned char>},
    {"x-hex", x_hex_decode<unsigned char>},
    {"x-csv", x_csv_decode<unsigned char>},
};

std::string run(decoder d, const std::string& text) {
  exact_buffer b(text);
  return text_of(d(b.data(), b.size()));
}

class Malformed : public ::testing::Test {
 protected:
  // Unknown entities are reported on standard error; keep the log quiet.
  void SetUp() override { ::testing::internal::CaptureStderr(); }
  void TearDown() override { ::testing::internal::GetCapturedStderr(); }
};

TEST_F(Malformed, DocumentedResults) {
  struct bad_case {
    decoder d;
    std::string text;
    std::string bytes;
  };
  const bad_case cases[] = {
      // A lone character on a line yields nothing.
      {base64_decode<unsigned char>, "Q", ""},
      {base64_decode<unsigned char>, "YWJjZ\n\rYWJj", "abcabc"},
      {base85_decode<unsigned char>, "A", ""},
      {base85_decode<unsigned char>, "Vv8/eA\n\rz", "abcd" + std::string(4, '\0')},
      {x_quorvex_decode<unsigned char>, "\nA\n", ""},
      // Two characters make a group; the missing ones count as zero.
      {base64_decode<unsigned char>, "YW", std::string("a`\0", 3)},
      {x_quorvex_decode<unsigned char>, "A)", std::string("a\x02\0", 3)},
      // A base85 group cut short reads its missing tail as padding.
      {base85_decode<unsigned char>, "AXTd", std::string("abc\0", 4)},
      {base85_decode<unsigned char>, "_____", std::string("\xe3\0\0\0", 4)},   // at most 3 pads
      // Foreign characters inside lines.
      {base64_decode<unsigned char>, "Y*Jj", std::string("`\x02\x63", 3)},
      {x_hex_decode<unsigned char>, "6", "\x06"},
      {x_hex_decode<unsigned char>, "6g1", std::string("\x06\x01", 2)},
      {x_hex_decode<unsigned char>, "zz\xff\x80", ""},
      // A quoted-printable "=" always takes its two characters; a malformed
      // pair gives the value of its leading hex digits. One cut short by
      // the end of the field stays as it is.
      {quoted_printable_decode<unsigned char>, "=", "="},
      {quoted_printable_decode<unsigned char>, "a=4", "a=4"},
      {quoted_printable_decode<unsigned char>, "=G1=\n", std::string("\0=\n", 3)},
      {quoted_printable_decode<unsigned char>, "=4gz", "\x04z"},
      {quoted_printable_decode<unsigned char>, "=\r\nab", std::string("\0ab", 3)},
      {quoted_printable_decode<unsigned char>, "=\nxab", std::string("\0ab", 3)},
      {quoted_printable_decode<unsigned char>, "=\n\r", ""},
      // Entities cut off or unknown.
      {x_xml_entity_decode<unsigned char>, "&", "&"},
      {x_xml_entity_decode<unsigned char>, "&#", "&#"},
      // An entity is read from at most 31 characters, low 8 bits kept.
      {x_xml_entity_decode<unsigned char>, "&#" + std::string(60, '7') + ";x", "qx"},
      {x_xml_cdata_decode<unsigned char>, "<![CDATA[&&", "&&"},
      {x_xml_cdata_decode<unsigned char>, "<![CDATA[&&endcdt", "&&endcdt"},
      {x_xml_cdata_decode<unsigned char>, "]]>", ""},
      {x_csv_decode<unsigned char>, std::string(5000, '9') + ",1", std::string("\xff\x01", 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.d, c.text), c.bytes) << '"' << c.text << '"';
  }
}

TEST_F(Malformed, EveryPrefixOfAValidTextDecodes) {
  std::mt19937 rng(7);
  std::vector<unsigned char> bytes(150);
  for (auto& b : bytes) b = static_cast<unsigned char>(rng());
  for (const auto& d : decoders) {
    tag_xml_encoding e = xml_encoding_from_keyword(d.keyword);
    if (e == x_xml_values) continue;
    const std::string text = xml_encode_string(bytes.data(), bytes.size(), e);
    for (std::size_t n = 0; n <= text.size(); ++n) {
      std::string got = run(d.decode, text.substr(0, n));
      ASSERT_LE(got.size(), bytes.size() + 4) << d.keyword << " prefix " << n;
    }
  }
}

TEST_F(Malformed, RandomTextNeverHangsOrOverreads) {
  // Characters that mean something to one decoder or another.
  const std::string alphabet = "&#;<>![]CDAT=zZ_~`\n\r \t,'\"()RLOWIST{}BYEn0123456789abcdefxyzq8\x80\xff";
  std::mt19937 rng(2024);
  for (int round = 0; round < 3000; ++round) {
    std::string text(rng() % 120, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    for (const auto& d : decoders) {
      std::string got = run(d.decode, text);
      // "z" makes four bytes of one character; nothing makes more.
      ASSERT_LE(got.size(), 4 * text.size() + 4) << d.keyword;
    }
    std::string sql = text;
    split_sql_values(sql);
    EXPECT_TRUE(sql.empty());
    sql_value_list l(&text, 0);
    for (std::size_t i = 0; i < l.size(); ++i) ASSERT_LE(l[i].size(), text.size());
    std::istringstream in(text);
    sqlblob<unsigned char> blob;
    in >> blob;
    try {
      xml_decode_field<unsigned char>("<data " + text, "data");
    } catch (int code) {
      EXPECT_EQ(code, -112);
    }
  }
}

TEST_F(Malformed, FieldsWithBadFraming) {
  struct frame_case {
    std::string text;
    bool throws;
    std::string bytes;
  };
  const frame_case cases[] = {
      {"<data length=4294967296 encoding=\"x-hex\">6162</data>", false, "ab"},
      {"<data length=-1 encoding=\"x-hex\">6162</data>", false, "ab"},
      {"<data length=2 encoding=\"", true, ""},          // no end tag
      {"<data encoding=\"</data>", false, ""},           // keyword text runs into the end tag
      {"<data length=3 encoding=\"x-hex\"", true, ""},
      {"<data length=3 encoding=\"x-hex\">616263</data>", false, "a\x06"},
      {"<data length=5 encoding=\"binary\">ab</data>", false, "ab"},
  };
  for (const auto& c : cases) {
    bool threw = false;
    std::string got;
    try {
      got = text_of(xml_decode_field<unsigned char>(c.text, "data"));
    } catch (int code) {
      threw = true;
      EXPECT_EQ(code, -112);
    }
    EXPECT_EQ(threw, c.throws) << c.text;
    EXPECT_EQ(got, c.bytes) << c.text;
  }
}

}  // namespace
