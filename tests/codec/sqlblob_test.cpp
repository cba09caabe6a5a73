/*
 * Checks a blob that pairs a byte vector with an encoding tag: copying, hex text, and extraction
 * from XML element text. The stream cases go through read_blob, which extracts into a blob that is
 * already filled, so leftovers from before the read show up as wrong results.
 */
#include "codec/sqlblob.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "codec/xml_indent.h"
#include "codec/xml_text_codecs.h"

namespace {

using bytes = std::vector<unsigned char>;

sqlblob<unsigned char> read_blob(const std::string& element) {
  std::istringstream in(element);
  // No case expects x_base85, so a reader that leaves the old tag in place fails, even on empty
  // input.
  sqlblob<unsigned char> blob(std::string("\x01\x02", 2), x_base85);
  in >> blob;
  return blob;
}

TEST(SqlBlob, CopiesAreDeep) {
  sqlblob<unsigned char> a(std::string("\x0a\xff", 2), x_quorvex);
  sqlblob<unsigned char> b(a);
  b.bytes->push_back(7);
  EXPECT_EQ(*a.bytes, (bytes{0x0a, 0xff}));
  EXPECT_EQ(b.encoding, x_quorvex);
  EXPECT_NE(a.bytes.get(), b.bytes.get());

  // A default blob is tagged x_csv, while a stream read without a known encoding ends as
  // x_xml_entity; the two defaults differ.
  sqlblob<unsigned char> c;
  EXPECT_EQ(c.encoding, x_csv);
  EXPECT_TRUE(c.empty());
  c = b;
  EXPECT_EQ(*c.bytes, (bytes{0x0a, 0xff, 7}));
  EXPECT_EQ(c.encoding, x_quorvex);
  c.bytes->clear();
  EXPECT_EQ(b.size(), 3u);

  // The unchanged pointer shows that self-assignment keeps the vector, and the content check that
  // it was not cleared before being copied from.
  auto* before = a.bytes.get();
  a = a;
  EXPECT_EQ(a.bytes.get(), before);
  EXPECT_EQ(*a.bytes, (bytes{0x0a, 0xff}));
}

TEST(SqlBlob, HexTextAndConstructionFromBytes) {
  EXPECT_EQ(sqlblob<unsigned char>(std::string("\x0a\xff", 2), x_csv).print_hex(), "0AFF");
  EXPECT_EQ(sqlblob<unsigned char>().print_hex(), "");
  sqlblob<unsigned char> raw("0AFF", x_hex);   // the characters, not decoded
  EXPECT_EQ(*raw.bytes, (bytes{'0', 'A', 'F', 'F'}));
  EXPECT_EQ(raw.encoding, x_hex);
}

TEST(SqlBlob, StreamReader) {
  // The encoder takes its layout from this global, so at level 4 the text gains line breaks and
  // indentation that the reader must skip. It goes back to 0 before the reads.
  xml_indent_level = 4;
  const unsigned char three[] = {9, 200, 255};
  const std::string csv = x_csv_encode(three, 3);
  xml_indent_level = 0;
  struct read_case {
    std::string element;
    bytes content;
    tag_xml_encoding encoding;
  };
  const read_case cases[] = {
      {"<pot length=" + std::to_string(csv.size()) + " encoding=\"x-csv\">" + csv + "</pot", {9, 200, 255}, x_csv},
      {"<pot length=999 encoding=\"x-csv\">1,2</pot>", {1, 2}, x_csv},     // length not read
      {"<pot encoding=\"x-csv\">1,2</pot>", {1, 2}, x_csv},
      {"<pot>a&lt;b</pot>", {'a', '<', 'b'}, x_xml_entity},              // no encoding: entity
      {"<pot encoding=\"x-made-up\">a&amp;</pot>", {'a', '&'}, x_xml_entity},
      {"<pot encoding=\"x-hex\">\n  61 62\n  63\n</pot>", {'a', 'b', 'c'}, x_hex},
      {"  junk <pot encoding='x-hex'>6162</pot>", {'a', 'b'}, x_hex},
      // White space is data here, and it arrives as single blanks.
      {"<pot encoding=\"x-xml-entity\">a \n\n b</pot>", {'a', ' ', 'b'}, x_xml_entity},
      // Malformed: no ">" means no content, no end tag runs to the end.
      {"<pot encoding=\"x-hex\" 6162", {}, x_hex},
      {"<pot encoding=\"x-hex\">6162", {'a', 'b'}, x_hex},
      {"no element at all", {}, x_xml_entity},
      {"", {}, x_xml_entity},
      // An encoding attribute outside the start tag does not count.
      {"<pot>6162</pot> encoding=\"x-hex\"", {'6', '1', '6', '2'}, x_xml_entity},
  };
  for (const auto& c : cases) {
    sqlblob<unsigned char> b = read_blob(c.element);
    EXPECT_EQ(*b.bytes, c.content) << c.element;
    EXPECT_EQ(b.encoding, c.encoding) << c.element;
  }
}

}  // namespace
