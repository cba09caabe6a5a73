// The record engine on small classes of its own that hold every column kind.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "codec/sql_value_list.h"
#include "codec/xml_indent.h"
#include "schema/record.h"
#include "schema/workunit_values.h"

namespace {

// A column list takes a macro and applies it to the type and name of each column in turn, so one
// list can be expanded in several ways. Its order is the order of the values in both text forms.
#define SAMPLE_PART_COLUMNS(COLUMN) \
  COLUMN(long, number)              \
  COLUMN(qvx::text<16>, label)

struct sample_part {
  QVX_VALUE_TYPE(sample_part, SAMPLE_PART_COLUMNS)
};

#define SAMPLE_OWNER_COLUMNS(COLUMN) \
  COLUMN(long, id)                   \
  COLUMN(qvx::text<16>, name)        \
  COLUMN(sqllist<float>, weights)

struct sample_owner {
  QVX_KEYED_TABLE(sample_owner, SAMPLE_OWNER_COLUMNS)
};

// Every column kind once, the key first.
#define SAMPLE_RECORD_COLUMNS(COLUMN)        \
  COLUMN(long, id)                           \
  COLUMN(table_ref<sample_owner>, owner)     \
  COLUMN(double, level)                      \
  COLUMN(qvx::text<16>, name)                \
  COLUMN(sqllist<float>, gains)              \
  COLUMN(sqllist<long>, ids)                 \
  COLUMN(sqllist<coordinate_t>, track)       \
  COLUMN(sqlblob<unsigned char>, pot)        \
  COLUMN(sample_part, part)                  \
  COLUMN(long, count)

struct sample_record {
  QVX_KEYED_TABLE(sample_record, SAMPLE_RECORD_COLUMNS)
};

// A table keyed by its text.
#define SAMPLE_NAMED_COLUMNS(COLUMN) \
  COLUMN(qvx::text<16>, name)        \
  COLUMN(long, hits)

// Unlike a numeric key, a text key is written even when keys are not asked for, so these records
// make the round trip without show_ids.
struct sample_named {
  QVX_KEYED_TABLE(sample_named, SAMPLE_NAMED_COLUMNS)
};

coordinate_t point(double t, double ra, double dec) {
  coordinate_t c;
  c.time = t;
  c.ra = ra;
  c.dec = dec;
  return c;
}

// The record's own columns get values other than the zeros and empty texts of a default record, so
// a column that is not read back shows up.
sample_record filled() {
  sample_record r;
  r.id = 42;
  r.owner.record.id = 9;
  std::strcpy(r.owner.record.name, "own");
  r.level = 0.25;
  // Holds all five characters that XML text escapes; the SQL form doubles just the apostrophe. Its
  // eight characters fit the 16-byte column with the terminator.
  std::strcpy(r.name, "a&b<c'd\"");
  r.gains.push_back(1.5f);
  r.ids.push_back(-3);
  r.ids.push_back(4);
  // Beyond the range of a 32-bit integer, so an element narrowed on the way would not come back.
  r.ids.push_back(5000000000L);
  r.track.push_back(point(1, 2, 3));
  r.track.push_back(point(4.5, 5, -6));
  *r.pot.bytes = {0, 17, 255};
  r.part.number = 7;
  std::strcpy(r.part.label, "p");
  r.count = -1;
  return r;
}

// The indentation level is state shared by the whole process: a writer starts at its value and has
// to put it back. Resetting it before a test keeps one failure from shifting the golden texts of
// the next.
class SchemaEngine : public ::testing::Test {
 protected:
  void SetUp() override { xml_indent_level = 0; }
  void TearDown() override { EXPECT_EQ(xml_indent_level, 0) << "a writer left the indentation changed"; }
};

// The length attribute counts everything between the tags, padding included. For gains that is a
// line feed, 4 spaces, the 3 characters of 1.5, a line feed and 2 spaces: 11. The 15 characters of
// ids give 23 in the same way.
const char* const filled_xml =
    "<sample_record>\n"
    "  <id>42</id>\n"
    "  <owner><id>9</id></owner>\n"
    "  <level>0.25</level>\n"
    "  <name>a&amp;b&lt;c&apos;d&quot;</name>\n"
    "  <gains length=11 encoding=\"x-csv\">\n"
    "    1.5\n"
    "  </gains>\n"
    "  <ids length=23 encoding=\"x-csv\">\n"
    "    -3,4,5000000000\n"
    "  </ids>\n"
    "  <track>\n"
    "    <coordinate_t>\n"
    "      <time>1</time>\n"
    "      <ra>2</ra>\n"
    "      <dec>3</dec>\n"
    "    </coordinate_t>\n"
    "    <coordinate_t>\n"
    "      <time>4.5</time>\n"
    "      <ra>5</ra>\n"
    "      <dec>-6</dec>\n"
    "    </coordinate_t>\n"
    "  </track>\n"
    "  <pot length=16 encoding=\"x-csv\">\n"
    "    0,17,255\n"
    "  </pot>\n"
    "  <part>\n"
    "    <number>7</number>\n"
    "    <label>p</label>\n"
    "  </part>\n"
    "  <count>-1</count>\n"
    "</sample_record>\n";

// Leaves out the owner's name, which the key form does not carry, and the lists' encodings, which
// may differ between a record and its reading. The blob's encoding is compared, because reading
// sets it.
void expect_same(const sample_record& a, const sample_record& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.owner.record.id, b.owner.record.id);
  EXPECT_EQ(a.level, b.level);
  EXPECT_STREQ(a.name, b.name);
  EXPECT_EQ(a.gains.elements, b.gains.elements);
  EXPECT_EQ(a.ids.elements, b.ids.elements);
  ASSERT_EQ(a.track.size(), b.track.size());
  for (std::size_t i = 0; i < a.track.size(); ++i) {
    EXPECT_EQ(a.track[i].time, b.track[i].time);
    EXPECT_EQ(a.track[i].ra, b.track[i].ra);
    EXPECT_EQ(a.track[i].dec, b.track[i].dec);
  }
  EXPECT_EQ(*a.pot.bytes, *b.pot.bytes);
  EXPECT_EQ(a.pot.encoding, b.pot.encoding);
  EXPECT_EQ(a.part.number, b.part.number);
  EXPECT_STREQ(a.part.label, b.part.label);
  EXPECT_EQ(a.count, b.count);
}

TEST_F(SchemaEngine, XmlGoldenAndReadBack) {
  sample_record r = filled();
  // The flags are, in order: write references whole, write keys, leave references out. Here the
  // owner stands as its key and the record's own key is shown.
  EXPECT_EQ(r.print_xml(0, 1, 0, "sample_record"), filled_xml);
  sample_record back;
  back.parse_xml(filled_xml, "sample_record");
  expect_same(r, back);
}

TEST_F(SchemaEngine, XmlReferenceForms) {
  sample_record r = filled();
  std::string keyed = r.print_xml(0, 0, 0, "s");
  // A reference in key form carries its key even with the key flag off. The next check therefore
  // looks for the id with its value 42 and not for any id element.
  EXPECT_NE(keyed.find("  <owner><id>9</id></owner>\n"), std::string::npos);
  EXPECT_EQ(keyed.find("<id>42</id>"), std::string::npos) << "no key without show_ids";

  std::string none = r.print_xml(1, 1, 1, "s");
  EXPECT_EQ(none.find("owner"), std::string::npos);

  std::string whole = r.print_xml(1, 0, 0, "s");
  EXPECT_NE(whole.find("  <owner>\n    <name>own</name>\n  </owner>\n"), std::string::npos) << whole;
  EXPECT_EQ(whole.find("<id>"), std::string::npos) << "no key at any depth without show_ids";

  // Read back: the reference's key comes from the key form only; the
  // record's own key stays when it was not written.
  sample_record back;
  back.id = 5;
  back.parse_xml(keyed, "s");
  EXPECT_EQ(back.id, 5);
  EXPECT_EQ(back.owner.record.id, 9);
  EXPECT_STREQ(back.owner.record.name, "");
  // The second text is read over the first result: it brings the owner's name but no id, so the
  // key 9 from the first reading has to stay.
  back.parse_xml(whole, "s");
  EXPECT_EQ(back.owner.record.id, 9);
  EXPECT_STREQ(back.owner.record.name, "own");
}

TEST_F(SchemaEngine, EmptyListsAndBlobWriteNothingAndReadBackEmpty) {
  sample_record r;
  std::string xml = r.print_xml(0, 0, 0, "s");
  for (const char* absent : {"gains", "ids", "track", "pot"})
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent;
  // Starts from a filled record to show what an absent element does: the lists are emptied and the
  // blob keeps its 3 bytes. count goes from -1 to 0 because the text does carry a zero.
  sample_record back = filled();
  back.parse_xml(xml, "s");
  EXPECT_TRUE(back.gains.empty());
  EXPECT_TRUE(back.ids.empty());
  EXPECT_TRUE(back.track.empty());
  EXPECT_EQ(back.pot.size(), 3u) << "an absent blob element keeps the blob";
  EXPECT_EQ(back.count, 0);
}

TEST_F(SchemaEngine, IndentationIsClampedAndRestored) {
  coordinate_t c = point(1, 2, 3);
  // Lines are indented by at most 40 spaces, so the outer tags at 44 and their children both come
  // out at 40. The limit applies to the spaces written and not to the level, which must come back
  // as 44.
  xml_indent_level = 44;
  std::string xml = c.print_xml(0, 0, 0, "coordinate_t");
  std::string forty(40, ' ');
  EXPECT_EQ(xml, forty + "<coordinate_t>\n" + forty + "<time>1</time>\n" + forty + "<ra>2</ra>\n" + forty +
                     "<dec>3</dec>\n" + forty + "</coordinate_t>\n");
  EXPECT_EQ(xml_indent_level, 44);
  xml_indent_level = 0;
}

TEST_F(SchemaEngine, SqlGoldenAndReadBack) {
  sample_record r = filled();
  // Lists stand in LIST {...}, value types in ROW(...), and the blob as hex digits that len
  // counts: the three bytes 0, 17 and 255 give 0011FF and len=6.
  const std::string sql = "42,9,0.25,'a&b<c''d\"',LIST {1.5},LIST {-3,4,5000000000},"
                          "LIST {ROW(1,2,3),ROW(4.5,5,-6)},<BYTE len=6>0011FF,ROW(7,'p'),-1";
  EXPECT_EQ(r.print(0, 1, 0), sql);
  // With keys off the value goes but its comma stays, so the later values keep their positions:
  // substr(2) drops the 42 and begins at the comma.
  EXPECT_EQ(r.print(0, 0, 0), sql.substr(2));
  EXPECT_EQ(r.print(0, 1, 1), "42,,0.25" + sql.substr(sql.find(",'a")));
  EXPECT_EQ(r.print(1, 1, 0), "42,9,'own',LIST {}" + sql.substr(sql.find(",0.25")));

  sample_record back;
  back.parse(sql);
  sample_record expected = r;
  // The blob reads back as the hex text's characters, in x-hex.
  *expected.pot.bytes = {'0', '0', '1', '1', 'F', 'F'};
  expected.pot.encoding = x_hex;
  expect_same(expected, back);
}

TEST_F(SchemaEngine, SqlQuotesAndCommasInTextsSurvive) {
  struct {
    const char* text;
  } cases[] = {{"it's"}, {"''"}, {"a,b"}, {"say \"x\""}, {"'"}, {""}};
  for (const auto& c : cases) {
    sample_named n;
    std::strcpy(n.name, c.text);
    n.hits = 3;
    sample_named back;
    // Quotes inside the text are doubled, so a lone apostrophe goes out as four of them. hits
    // follows the text and proves that a comma or quote in it did not end the value early.
    back.parse(n.print(0, 0, 0));
    EXPECT_STREQ(back.name, c.text);
    EXPECT_EQ(back.hits, 3) << c.text;
  }
}

TEST_F(SchemaEngine, TextKeyIsAlwaysWritten) {
  sample_named n;
  std::strcpy(n.name, "bad<1>");
  n.hits = 2;
  EXPECT_EQ(n.print(0, 0, 0), "'bad<1>',2");
  EXPECT_EQ(n.print_xml(0, 0, 0, "bad"), "<bad>\n  <name>bad&lt;1&gt;</name>\n  <hits>2</hits>\n</bad>\n");
  // The constructor finds the named element in the text and so reads it as XML; text without that
  // element is taken as SQL values.
  sample_named back(n.print_xml(0, 0, 0, "bad"), "bad");
  EXPECT_STREQ(back.name, "bad<1>");
  EXPECT_EQ(sample_named::update_format(), "?");
  EXPECT_EQ(sample_named::insert_format(), "?,?");
}

TEST_F(SchemaEngine, PlaceholderLists) {
  // Ten columns make nine update marks, since the key is left out. A reference, a list and a
  // nested value each count as one column. A value type has no key, and its two formats wrap the
  // marks in ROW while field_marks stays bare.
  EXPECT_EQ(sample_record::update_format(), "?,?,?,?,?,?,?,?,?");
  EXPECT_EQ(sample_record::insert_format(), "?,?,?,?,?,?,?,?,?,?");
  EXPECT_EQ(sample_record::field_marks(), "?,?,?,?,?,?,?,?,?,?");
  EXPECT_EQ(sample_part::update_format(), "ROW(?,?)");
  EXPECT_EQ(sample_part::insert_format(), "ROW(?,?)");
  EXPECT_EQ(sample_part::field_marks(), "?,?");
  EXPECT_EQ(sample_record::column_count(), 10u);
}

// A number list reads back whole in every encoding. The encodings that
// cannot carry one in XML text (8bit and binary put NUL and markup bytes
// into it, x-uuencode writes nothing) are written in x-hex instead.
TEST_F(SchemaEngine, NumberListsReadBackInEveryEncoding) {
  const std::vector<float> floats = {1.5f, -2.25f, 0.1f, 3e-8f, 60.0f, 1e20f};
  const std::vector<long> longs = {0, -1, 5000000000L, LONG_MAX, LONG_MIN, 44};
  // Runs over the encodings by their enum values, 0 to 11; one added after the last has to raise
  // the bound.
  for (int enc = 0; enc < 12; ++enc) {
    SCOPED_TRACE(xml_encoding_keyword(enc));
    const bool written_as_hex = enc == x_uuencode || enc == eight_bit || enc == binary;
    sample_record r;
    r.gains.encoding = static_cast<tag_xml_encoding>(enc);
    r.gains.elements = floats;
    r.ids.encoding = static_cast<tag_xml_encoding>(enc);
    r.ids.elements = longs;
    std::string xml = r.print_xml(0, 0, 0, "s");
    const int written = written_as_hex ? x_hex : enc;
    EXPECT_NE(xml.find(std::string("encoding=\"") + xml_encoding_keyword(written) + "\""), std::string::npos);
    EXPECT_EQ(xml.find('\0'), std::string::npos);
    sample_record back;
    back.parse_xml(xml, "s");
    // The value encodings write decimal text, so floats are compared within a few units in the
    // last place. The others carry the bytes and have to match exactly. Longs are written in full
    // either way.
    if (enc == x_csv || enc == x_xml_values) {
      // Six significant digits in the value encodings.
      ASSERT_EQ(back.gains.size(), floats.size());
      for (std::size_t i = 0; i < floats.size(); ++i) EXPECT_FLOAT_EQ(back.gains[i], floats[i]);
    } else {
      EXPECT_EQ(back.gains.elements, r.gains.elements);
    }
    EXPECT_EQ(back.ids.elements, r.ids.elements);
    // Writing never changes the list's own encoding.
    EXPECT_EQ(r.gains.encoding, enc);
  }
}

TEST_F(SchemaEngine, UuencodedListIsWrittenInHex) {
  sample_record r;
  r.gains.encoding = x_uuencode;
  // 1.0f is 0x3f800000, stored on a little-endian machine as 00 00 80 3f, which gives the 8 hex
  // digits expected below. Hex text stands on the element's own line, so length counts the digits
  // alone.
  r.gains.push_back(1);
  std::string xml = r.print_xml(0, 0, 0, "s");
  EXPECT_NE(xml.find("<gains length=8 encoding=\"x-hex\">0000803f</gains>\n"), std::string::npos) << xml;
  sample_record back;
  back.parse_xml(xml, "s");
  EXPECT_EQ(back.gains.elements, std::vector<float>{1.0f});
}

// Record lists in a byte encoding would carry nothing readable; they are
// written as their records' XML so that they read back.
TEST_F(SchemaEngine, RecordListInByteEncodingIsWrittenReadably) {
  sample_record r = filled();
  // The byte encoding set here is passed over for a list of records: the element comes out as
  // nested XML with no length or encoding attribute.
  r.track.encoding = x_hex;
  std::string xml = r.print_xml(0, 0, 0, "s");
  EXPECT_NE(xml.find("  <track>\n    <coordinate_t>\n      <time>1</time>"), std::string::npos);
  sample_record back;
  back.parse_xml(xml, "s");
  EXPECT_EQ(back.track.size(), 2u);
  EXPECT_EQ(back.track[1].time, 4.5);
}

TEST_F(SchemaEngine, RecordListInCsvReadsBack) {
  sample_record r = filled();
  r.track.encoding = x_csv;
  sample_record back;
  back.parse_xml(r.print_xml(0, 0, 0, "s"), "s");
  ASSERT_EQ(back.track.size(), 2u);
  EXPECT_EQ(back.track[1].dec, -6);
}

// Twelve bytes fill whole groups of every byte encoding: the group decoders
// give a short last group back with zero bytes up to the group size.
TEST_F(SchemaEngine, BlobKeepsTheEncodingItWasWrittenIn) {
  // Twelve divides by the 3-byte groups of base64 and by the 4-byte groups of base85. The blob of
  // a default record is x-csv, so for the others the reader has to take the encoding from the
  // element.
  for (int enc : {x_csv, x_hex, base64, x_base85, x_quorvex, quoted_printable, x_xml_entity}) {
    SCOPED_TRACE(xml_encoding_keyword(enc));
    sample_record r;
    r.pot.encoding = static_cast<tag_xml_encoding>(enc);
    *r.pot.bytes = {0, 1, 2, 200, 255, 60, '<', '&', 10, 13, ' ', 127};
    sample_record back;
    back.parse_xml(r.print_xml(0, 0, 0, "s"), "s");
    EXPECT_EQ(back.pot.encoding, enc);
    EXPECT_EQ(*back.pot.bytes, *r.pot.bytes);
  }
}

// Only the record element's direct children answer for its columns.
TEST_F(SchemaEngine, NestedElementsNeverAnswerForTheRecordsOwnColumns) {
  // The owner's name stands before the record's own, so a search for the first name element
  // anywhere in the text would answer with the owner's.
  const char* text =
      "<s>\n"
      "  <part><number>5</number><label>inner</label></part>\n"
      "  <owner><id>8</id><name>owner</name></owner>\n"
      "  <track><coordinate_t><time>1</time></coordinate_t></track>\n"
      "  <name>outer</name>\n"
      "</s>\n";
  sample_record r;
  r.id = 77;
  r.parse_xml(text, "s");
  EXPECT_STREQ(r.name, "outer");
  EXPECT_EQ(r.id, 77) << "the owner's <id> is not the record's";
  EXPECT_EQ(r.owner.record.id, 8);
  EXPECT_STREQ(r.owner.record.name, "owner");
  EXPECT_STREQ(r.part.label, "inner");
  EXPECT_EQ(r.part.number, 5);

  // With no own <name> at all, the nested ones still do not answer.
  sample_record s;
  std::strcpy(s.name, "kept");
  s.parse_xml("<s><part><label>inner</label></part><owner><name>o</name></owner></s>", "s");
  EXPECT_STREQ(s.name, "kept");
}

TEST_F(SchemaEngine, ColumnsMayStandInAnyOrderAmongOtherElements) {
  sample_part p;
  // The element is found past the leading junk, and label stands before number, the reverse of the
  // column order. The unknown element, the comment and the empty element are passed over without
  // ending the reading.
  p.parse_xml("junk<sample_part><unknown>1</unknown><label>x</label><!-- c --><empty/><number>3</number>"
              "</sample_part>",
              "sample_part");
  EXPECT_EQ(p.number, 3);
  EXPECT_STREQ(p.label, "x");
}

// Outside input: truncated and malformed text ends the reading with what was
// read; nothing loops or reads past the text (the sanitizers watch).
TEST_F(SchemaEngine, MalformedXmlEndsWithWhatWasRead) {
  // A row gives a text and the id, count and track length that reading it into a default record
  // must leave; a column that is not reached stays 0. In the third row count has no end tag, so id
  // is 1 and count 0. Numbers past the range of long stop at its limits.
  struct {
    const char* text;
    long id;
    long count;
    std::size_t track;
  } cases[] = {
      {"<s><id>1</id><count>2</count></s>", 1, 2, 0},
      {"<s><id>1</id><count>2</count>", 0, 0, 0},                       // no end tag: nothing read
      {"<s><id>1</id><count>2</s>", 1, 0, 0},                            // child without its end tag
      {"<s><id>1</id><part><number>3</number><count>2</count></s>", 1, 0, 0},
      {"<s><id>1</id><track><coordinate_t><time>5</time></track><count>2</count></s>", 1, 2, 1},
      {"<s><track><coordinate_t><coordinate_t></track></s>", 0, 0, 1},
      {"<s><id>1</id></x><count>4</count></s>", 1, 4, 0},              // stray end tag passed over
      {"<s><id", 0, 0, 0},
      {"<s>", 0, 0, 0},
      {"<s></s", 0, 0, 0},
      {"<s><id>9223372036854775808</id><count>-99999999999999999999</count></s>", LONG_MAX, LONG_MIN, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sample_record r;
    r.parse_xml(c.text, "s");
    EXPECT_EQ(r.id, c.id);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.track.size(), c.track);
  }
}

// Children whose start tags never close: each must cost only its own text.
// A search for each start tag's ">" through the rest of the text made this
// read take minutes.
TEST_F(SchemaEngine, UnclosedStartTagsReadInLinearTime) {
  std::string text = "<s>";
  // Five million characters with a million start tags that lack their closing bracket. Scanning
  // from each to the first bracket, near the end, would average 2.5 million steps, or 2.5 trillion
  // in all.
  for (int i = 0; i < 1000000; ++i) text += "<a</a";
  text += "<count>3</count></s>";
  const auto start = std::chrono::steady_clock::now();
  sample_record r;
  r.parse_xml(text, "s");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.count, 3);
  EXPECT_LT(seconds, 15.0);
}

TEST_F(SchemaEngine, XmlTextColumnsAreCutToTheirWidth) {
  sample_part p;
  p.parse_xml("<p><label>" + std::string(200, 'x') + "</label></p>", "p");
  EXPECT_EQ(std::string(p.label), std::string(15, 'x'));
  p.parse_xml("<p><label>\n\nab&#000;cd</label></p>", "p");
  EXPECT_STREQ(p.label, "ab") << "line feeds after the tag skipped, a decoded NUL ends the text";
  // An element that is present but empty clears the text left by the reading before, unlike an
  // absent one, which keeps it.
  p.parse_xml("<p><label></label></p>", "p");
  EXPECT_STREQ(p.label, "");
}

// How numbers that are not plain numbers read, in both text forms: as
// classic-locale stream extraction reads them.
TEST_F(SchemaEngine, MalformedNumbersReadAsStreamExtraction) {
  // The same text can give two numbers, because reading stops at the first character that does not
  // fit the column's type: -7.5e1x stops at the point for a long, giving -7, and at the x for a
  // double, giving -75. Text without a number stores 0 and does not keep the old 99.
  struct {
    const char* text;
    long as_integer;  // the column held 99 before
    double as_real;   // the column held 99 before
  } cases[] = {
      {"3", 3, 3},
      {" 3", 3, 3},
      {"3)", 3, 3},
      {"3abc", 3, 3},
      {"+5", 5, 5},
      {"-7.5e1x", -7, -75},
      {".5", 0, 0.5},
      {"abc", 0, 0},
      {"-", 0, 0},
      {"0x10", 0, 0},
      {"1e", 1, 1},
      {"inf", 0, 0},
      {"99999999999999999999", LONG_MAX, 1e20},
      {"-99999999999999999999", LONG_MIN, -1e20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sample_part sql;
    sql.number = 99;
    sql.parse(std::string("ROW(") + c.text + ",x)");
    EXPECT_EQ(sql.number, c.as_integer);

    coordinate_t real;
    real.time = 99;
    real.parse(std::string("ROW(") + c.text + ")");
    EXPECT_EQ(real.time, c.as_real);

    sample_part xml;
    xml.number = 99;
    xml.parse_xml(std::string("<p><number>") + c.text + "</number></p>", "p");
    EXPECT_EQ(xml.number, c.as_integer);

    coordinate_t xml_real;
    xml_real.parse_xml(std::string("<p><time>\n") + c.text + "</time></p>", "p");
    EXPECT_EQ(xml_real.time, c.as_real);
  }
}

TEST_F(SchemaEngine, EmptyOrBlankSqlValuesLeaveNumbersAndEmptyTexts) {
  sample_record r = filled();
  // The first column gets an empty value, the owner a blank one and the rest none at all. The
  // three cases act alike: numbers stay, while texts, lists and the blob are emptied.
  sql_value_list values(std::vector<std::string>{"'',' ',"});  // "", " " and missing values
  r.parse(values);
  EXPECT_EQ(r.id, 42);
  EXPECT_EQ(r.level, 0.25);
  EXPECT_STREQ(r.name, "");
  EXPECT_TRUE(r.gains.empty());
  EXPECT_TRUE(r.ids.empty());
  EXPECT_TRUE(r.track.empty());
  EXPECT_TRUE(r.pot.empty());
  EXPECT_EQ(r.pot.encoding, x_hex);
  EXPECT_EQ(r.part.number, 7);
  EXPECT_STREQ(r.part.label, "");
  EXPECT_EQ(r.count, -1);
  EXPECT_EQ(r.owner.record.id, 9) << "an empty reference value leaves the key";
  EXPECT_STREQ(r.owner.record.name, "") << "and empties the referenced record's texts";
}

TEST_F(SchemaEngine, MalformedSqlEndsWithWhatWasRead) {
  const char* cases[] = {
      "1,9,2.5,'unclosed",
      "1,9,2.5,'n',LIST {1.5,2",
      "1,9,2.5,'n',LIST {1.5},LIST {1,2},LIST {ROW(1,2,3",
      "1,9,2.5,'n',LIST {},LIST {},LIST {},<BYTE len=99999>AB",
      "1,9,2.5,'n',LIST {},LIST {},LIST {},<BYTE len=-4>AB,ROW(3,'q'",
      "ROW(ROW(ROW(",
      "LIST {{{{}",
      ")))))",
      "",
  };
  // Reads each text twice, through parse and through the constructor, which takes it as SQL
  // because it holds no sample_record element. Both have to come to an end and agree on the key.
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    sample_record r;
    r.parse(std::string(text));
    sample_record again(std::string(text), "sample_record");
    EXPECT_EQ(again.id, r.id);
  }
  sample_record r;
  r.parse(std::string("1,9,2.5,'n',LIST {1.5,2"));
  EXPECT_EQ(r.id, 1);
  EXPECT_STREQ(r.name, "n");
  EXPECT_EQ(r.gains.size(), 2u);
}

// ---- construction, copy and assignment -------------------------------------------

TEST_F(SchemaEngine, EncodingsByConstructor) {
  sample_record d;
  EXPECT_EQ(d.gains.encoding, x_csv);
  EXPECT_EQ(d.ids.encoding, x_csv);
  EXPECT_EQ(d.track.encoding, x_xml_values);
  EXPECT_EQ(d.pot.encoding, x_csv);
  EXPECT_EQ(d.owner.record.weights.encoding, x_csv);

  // The three constructors that read values or text set the record's own lists and blob to x-hex,
  // whatever the input held.
  sample_record from_list(sql_value_list(std::vector<std::string>{"1"}));
  sample_record from_sql(std::string("1"), "sample_record");
  sample_record from_xml(std::string("<sample_record><id>1</id></sample_record>"), "sample_record");
  for (const sample_record* r : {&from_list, &from_sql, &from_xml}) {
    EXPECT_EQ(r->id, 1);
    EXPECT_EQ(r->gains.encoding, x_hex);
    EXPECT_EQ(r->ids.encoding, x_hex);
    EXPECT_EQ(r->track.encoding, x_hex);
    EXPECT_EQ(r->pot.encoding, x_hex);
    EXPECT_EQ(r->owner.record.weights.encoding, x_csv) << "nested records are built by their default constructor";
  }
}

TEST_F(SchemaEngine, CopyIsDeepAndKeepsEncodings) {
  sample_record src = filled();
  src.gains.encoding = x_hex;
  src.track.encoding = x_csv;
  src.pot.encoding = base64;
  // These two belong to the object and not to its columns: a copy starts them afresh at -1 and
  // false.
  src.header_number = 12;
  src.header_flag = true;
  sample_record copy(src);
  expect_same(src, copy);
  EXPECT_EQ(copy.gains.encoding, x_hex);
  EXPECT_EQ(copy.track.encoding, x_csv);
  EXPECT_EQ(copy.pot.encoding, base64);
  EXPECT_EQ(copy.header_number, -1);
  EXPECT_FALSE(copy.header_flag);
  // These pointers lead into the object itself. Copied as they stand they would point into src and
  // dangle once it is gone, so the copy has to aim them at its own members.
  EXPECT_EQ(copy.self_ref.get(), &copy);
  EXPECT_EQ(copy.owner.key_ref, &copy.owner.record.id);
  EXPECT_EQ(copy.part.self_ref.get(), &copy.part);
  for (const coordinate_t& c : copy.track) EXPECT_EQ(c.self_ref.get(), &c);

  copy.track.clear();
  // The bytes are held through a pointer, so copying that pointer alone would let this change
  // reach src.
  copy.pot.bytes->push_back(1);
  std::strcpy(copy.owner.record.name, "changed");
  copy.owner.record.id = 10;
  EXPECT_EQ(src.track.size(), 2u);
  EXPECT_EQ(src.pot.size(), 3u);
  EXPECT_STREQ(src.owner.record.name, "own");
  EXPECT_NE(copy.print(0, 0, 0), src.print(0, 0, 0));
  EXPECT_NE(copy.print(0, 0, 0).find(",10,"), std::string::npos) << "the key form reads the copy's own key";
}

TEST_F(SchemaEngine, AssignmentKeepsListEncodingsAndTakesTheBlobs) {
  sample_record src = filled();
  src.gains.encoding = x_hex;
  src.track.encoding = x_hex;
  src.pot.encoding = x_hex;
  sample_record dst;
  dst.header_number = 3;
  // Assignment differs from copying: the lists take the elements but keep dst's encodings, the
  // blob takes both, and header_number stays 3.
  dst = src;
  expect_same(src, dst);
  EXPECT_EQ(dst.gains.encoding, x_csv);
  EXPECT_EQ(dst.track.encoding, x_xml_values);
  EXPECT_EQ(dst.pot.encoding, x_hex) << "a blob takes the source's encoding";
  EXPECT_EQ(dst.header_number, 3);
  EXPECT_EQ(dst.self_ref.get(), &dst);
  EXPECT_EQ(dst.owner.key_ref, &dst.owner.record.id);
  for (const coordinate_t& c : dst.track) EXPECT_EQ(c.self_ref.get(), &c);

  sample_record& self = dst;
  dst = self;
  expect_same(src, dst);
}

TEST_F(SchemaEngine, SelfAndKeyPointersFollowEveryMove) {
  std::vector<sample_record> v;
  // Appending makes the vector move its records to new storage as it grows, and the insert at the
  // front then shifts them by one place, so that v[5] holds the record numbered 4.
  for (int i = 0; i < 40; ++i) {
    v.push_back(filled());
    v.back().id = i;
  }
  v.insert(v.begin(), sample_record());
  for (const sample_record& r : v) {
    EXPECT_EQ(r.self_ref.get(), &r);
    EXPECT_EQ(r.owner.key_ref, &r.owner.record.id);
    EXPECT_EQ(r.owner.record.self_ref.get(), &r.owner.record);
    for (const coordinate_t& c : r.track) EXPECT_EQ(c.self_ref.get(), &c);
  }
  sample_record moved(std::move(v[5]));
  EXPECT_EQ(moved.self_ref.get(), &moved);
  EXPECT_EQ(moved.owner.key_ref, &moved.owner.record.id);
  EXPECT_EQ(moved.id, 4);
}

}  // namespace
