// Keyed science tables of number and text columns: science_config,
// meta_candidate, meta_candidate_tinysky, star, candidate_count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/xml_indent.h"
#include "schema/science.h"
#include "tests/schema/schema_test_text.h"

namespace {

using namespace schema_test;

// Restores the shared indentation level whatever a test leaves behind.
struct indent_at {
  // The amount added to the shared level, kept so that the destructor can take off exactly as
  // much.
  int level;
  // The level is raised by l, not set to l, so guards inside one another add up.
  explicit indent_at(int l) : level(l) { xml_indent(l); }
  // Runs on every way out of the scope, including the early return of a fatal assertion, so later
  // tests start from the old level.
  ~indent_at() { xml_indent(-level); }
};

// ---------------------------------------------------------------- science_config

TEST(ScienceConfig, DefaultTextsAndPlaceholders) {
  science_config c;
  // Id, active, the empty qpix_scheme and qpix_nside come first, then 24 number columns and the
  // empty info_xml: 29 in all, as in the insert marks below.
  EXPECT_EQ(c.print(0, 1, 0), "0,0,'',0," + zeros(24) + ",''");
  EXPECT_EQ(c.print(0, 0, 0), ",0,'',0," + zeros(24) + ",''");
  // The table refers to no other record, so the first and third flags change nothing and only the
  // flag for the key matters.
  EXPECT_EQ(c.print(1, 1, 1), c.print(0, 1, 0));
  EXPECT_EQ(science_config::update_format(), marks(28));
  EXPECT_EQ(science_config::insert_format(), marks(29));
  EXPECT_EQ(science_config::field_marks(), marks(29));

  const std::string xml = c.print_xml(0, 0, 0, "science_config");
  const std::string head = "<science_config>\n  <active>0</active>\n  <qpix_scheme></qpix_scheme>\n"
                           "  <qpix_nside>0</qpix_nside>\n  <fpix_width>0</fpix_width>\n";
  EXPECT_EQ(xml.substr(0, head.size()), head);
  EXPECT_NE(xml.find("\n  <min_app_version>0</min_app_version>\n  <info_xml></info_xml>\n</science_config>\n"),
            std::string::npos);
  EXPECT_EQ(xml.find("<id>"), std::string::npos);
}

TEST(ScienceConfig, ValueListFillsColumnsByPosition) {
  std::string text = "1,2,'ring',4";
  // Fills positions 5 to 28 with their own numbers; the two text columns at 3 and 29 are written
  // by hand around them.
  for (int i = 5; i <= 28; ++i) text += "," + std::to_string(i);
  text += ",'<x a=\"1\">&</x>'";
  science_config c(text, "science_config");
  EXPECT_EQ(c.id, 1);
  EXPECT_EQ(c.active, 2);
  EXPECT_STREQ(c.qpix_scheme, "ring");
  EXPECT_EQ(c.qpix_nside, 4);
  EXPECT_EQ(c.fpix_width, 5);
  EXPECT_EQ(c.epoch, 11);
  EXPECT_EQ(c.bary_freq_window, 13);
  EXPECT_EQ(c.triplet_obs_interval, 22);
  EXPECT_EQ(c.min_triplet_id, 27);
  EXPECT_EQ(c.min_app_version, 28);
  EXPECT_STREQ(c.info_xml, "<x a=\"1\">&</x>");
  EXPECT_EQ(c.print(0, 1, 0), text) << "markup is written unescaped between quotes";
}

TEST(ScienceConfig, MarkupInTextSurvivesTheXmlForm) {
  science_config c;
  std::strcpy(c.info_xml, "<cfg name=\"a&b\">it's</cfg>");
  const std::string xml = c.print_xml(0, 1, 0, "science_config");
  // Five characters are escaped, both kinds of quote among them. Unescaped, the inner tags would
  // be read as elements of the record.
  EXPECT_NE(xml.find("<info_xml>&lt;cfg name=&quot;a&amp;b&quot;&gt;it&apos;s&lt;/cfg&gt;</info_xml>"),
            std::string::npos);
  science_config back;
  back.parse_xml(xml, "science_config");
  EXPECT_STREQ(back.info_xml, c.info_xml);
}

TEST(ScienceConfig, SingleQuotesAreDoubledAndReadBackAsOne) {
  science_config c;
  std::strcpy(c.qpix_scheme, "it's");
  c.epoch = 7;
  const std::string text = c.print(0, 1, 0);
  // Inside the quoted text the apostrophe is doubled; a reader that ended the text at the first of
  // the two would take the rest for further values.
  EXPECT_EQ(text.substr(0, 13), "0,0,'it''s',0");
  science_config back(text, "science_config");
  EXPECT_STREQ(back.qpix_scheme, "it's");
  EXPECT_EQ(back.epoch, 7) << "the quote must not shift later values";
}

// Text widths: a value as long as the width or longer keeps width - 1 bytes,
// whichever text form it came from.
std::string column_text(const science_config& c, const std::string& column) {
  // Any name other than "qpix_scheme" gives info_xml, so a misspelled column name is not reported
  // here.
  return column == "qpix_scheme" ? c.qpix_scheme : c.info_xml;
}
// Overload for star, chosen by check_width through its type argument; a name not matched above
// falls through to stellar_type.
std::string column_text(const star& s, const std::string& column) {
  if (column == "object_type") return s.object_type;
  if (column == "catalog_name") return s.catalog_name;
  if (column == "object_name") return s.object_name;
  return s.stellar_type;
}

template <class T>
void check_width(const std::string& column, int width, const std::string& tag) {
  // One byte of the width is needed for the terminating zero. For width 16 the lengths are 15, 16
  // and 21: the first fits exactly and the other two are cut to 15.
  for (int len : {width - 1, width, width + 5}) {
    const std::string value(len, 'q');
    const std::string kept = value.substr(0, std::min(len, width - 1));
    T from_xml;
    // The element is put together by hand because a record could not hold the overlong value in
    // order to write it.
    from_xml.parse_xml("<" + tag + "><" + column + ">" + value + "</" + column + "></" + tag + ">", tag.c_str());
    EXPECT_EQ(column_text(from_xml, column), kept) << column << " length " << len << " (xml)";

    // The copy must carry the full width - 1 bytes and their terminator, and writing it out and
    // reading it back must not cut any further.
    T copy(from_xml);
    EXPECT_EQ(column_text(copy, column), kept);
    T back;
    back.parse_xml(copy.print_xml(0, 1, 0, tag.c_str()), tag.c_str());
    EXPECT_EQ(column_text(back, column), kept) << column << " written whole";
  }
}

TEST(TextWidths, ScienceConfigCutsInBothForms) {
  check_width<science_config>("qpix_scheme", 16, "science_config");
  check_width<science_config>("info_xml", 255, "science_config");
  // Covers the value list as well: twenty characters in quotes keep fifteen, just as in XML.
  science_config c("1,2,'" + std::string(20, 'a') + "'", "x");
  EXPECT_EQ(std::string(c.qpix_scheme), std::string(15, 'a'));
}

TEST(TextWidths, StarCutsInBothForms) {
  check_width<star>("object_type", 16, "star");
  check_width<star>("catalog_name", 64, "star");
  check_width<star>("object_name", 64, "star");
  check_width<star>("stellar_type", 32, "star");
  // Two texts are over their widths and the third, 63 characters for a width of 64, just fits. The
  // cut texts must not disturb the elements after them.
  star s("1,'" + std::string(20, 'b') + "','" + std::string(70, 'c') + "',4,'" + std::string(63, 'd') + "'", "x");
  EXPECT_EQ(std::string(s.object_type), std::string(15, 'b'));
  EXPECT_EQ(std::string(s.catalog_name), std::string(63, 'c'));
  EXPECT_EQ(std::string(s.object_name), std::string(63, 'd'));
}

TEST(TextWidths, LimitCountsDecodedCharacters) {
  // 61 letters, an entity for "&" and one letter more decode to 63 characters.
  const std::string content = std::string(61, 'n') + "&amp;z";
  star s;
  // The raw content is 67 bytes long. Cutting it to 63 before decoding would leave a broken entity
  // after the letters, so the limit has to apply to the decoded text.
  s.parse_xml("<star><catalog_name>" + content + "</catalog_name></star>", "star");
  EXPECT_EQ(std::string(s.catalog_name), std::string(61, 'n') + "&z");
  EXPECT_NE(s.print_xml(0, 0, 0, "star").find("<catalog_name>" + content + "</catalog_name>"), std::string::npos);
}

// ---------------------------------------------------------------- meta-candidates

template <class T>
class MetaCandidate : public ::testing::Test {};
using MetaTypes = ::testing::Types<meta_candidate, meta_candidate_tinysky>;
// Both classes have the same columns in the same order, so one set of expectations serves them
// both.
TYPED_TEST_SUITE(MetaCandidate, MetaTypes);

// The 31 columns after the key, in the order they are written; the key is left out because its
// element depends on a flag.
const std::vector<std::string> meta_names = {
    "version", "time_last_updated", "num_spikes", "num_spike_b_multiplets", "best_spike_b_mp_score",
    "num_spike_nb_multiplets", "best_spike_nb_mp_score", "spike_high_id", "num_gaussians",
    "num_gaussian_b_multiplets", "best_gaussian_b_mp_score", "num_gaussian_nb_multiplets",
    "best_gaussian_nb_mp_score", "gaussian_high_id", "num_pulses", "num_pulse_b_multiplets",
    "best_pulse_b_mp_score", "num_pulse_nb_multiplets", "best_pulse_nb_mp_score", "pulse_high_id",
    "num_triplets", "num_triplet_b_multiplets", "best_triplet_b_mp_score", "num_triplet_nb_multiplets",
    "best_triplet_nb_mp_score", "triplet_high_id", "num_stars", "best_star_score", "meta_score",
    "rfi_clean", "state"};

TYPED_TEST(MetaCandidate, DefaultTextsIgnoreReferenceFlags) {
  TypeParam m;
  EXPECT_EQ(m.print(0, 0, 0), "," + zeros(31));
  EXPECT_EQ(m.print(0, 1, 0), zeros(32));
  EXPECT_EQ(m.print(1, 1, 1), m.print(0, 1, 0));
  EXPECT_EQ(TypeParam::update_format(), marks(31));
  EXPECT_EQ(TypeParam::insert_format(), marks(32));
  EXPECT_EQ(TypeParam::field_marks(), marks(32));

  std::string expected = "<meta_candidate>\n";
  for (const std::string& name : meta_names) expected += "  <" + name + ">0</" + name + ">\n";
  expected += "</meta_candidate>\n";
  EXPECT_EQ(m.print_xml(0, 0, 0, "meta_candidate"), expected);
  EXPECT_EQ(m.print_xml(1, 0, 1, "meta_candidate"), expected);
  // The key's element goes directly after the opening line, before version.
  expected.insert(std::string("<meta_candidate>\n").size(), "  <id>0</id>\n");
  EXPECT_EQ(m.print_xml(0, 1, 0, "meta_candidate"), expected);
}

TYPED_TEST(MetaCandidate, ValueTextRoundTripAndTheShiftWithoutKey) {
  TypeParam m(counting(1, 32), "meta_candidate");
  EXPECT_EQ(m.id, 1);
  EXPECT_EQ(m.time_last_updated, 3);
  EXPECT_EQ(m.best_spike_nb_mp_score, 8);
  EXPECT_EQ(m.num_stars, 28);
  EXPECT_EQ(m.state, 32);
  // These two values take the exponent form in writing, so the round trip below also covers
  // reading 1e+20 and 1e-05.
  m.best_star_score = 1e20;
  m.meta_score = 0.00001;

  TypeParam back;
  back.parse(m.print(0, 1, 0));
  EXPECT_EQ(back.print(0, 1, 0), m.print(0, 1, 0));
  EXPECT_EQ(back.best_star_score, 1e20);

  TypeParam shifted;
  shifted.state = -4;
  // The text without a key starts with a comma, but that empty element does not hold the key's
  // place in reading. Each value moves one column forward: version's 2 goes to the key, state's 32
  // goes to rfi_clean, and nothing is left for state.
  shifted.parse(m.print(0, 0, 0));
  EXPECT_EQ(shifted.id, 2) << "version lands in the key";
  EXPECT_EQ(shifted.rfi_clean, 32);
  EXPECT_EQ(shifted.state, -4);
}

TYPED_TEST(MetaCandidate, XmlRoundTripWithoutKeyKeepsTheKey) {
  TypeParam m(counting(11, 42), "x");
  // Sixteen digits, of which fourteen are written, so it comes back as 2455000.1234568.
  m.time_last_updated = 2455000.123456789;
  TypeParam back;
  back.id = -9;
  back.parse_xml(m.print_xml(0, 0, 0, "meta_candidate"), "meta_candidate");
  EXPECT_EQ(back.id, -9);
  // With the key made equal, the complete texts can be compared in one step.
  back.id = m.id;
  EXPECT_EQ(back.print(0, 1, 0), m.print(0, 1, 0));
  EXPECT_EQ(back.time_last_updated, 2455000.1234568);
}

TYPED_TEST(MetaCandidate, IndentationIsCappedAndRestored) {
  TypeParam m;
  // At level 39 the columns would stand at 41 but get 40 blanks, the most that is written.
  indent_at level(39);
  const std::string xml = m.print_xml(0, 1, 0, "meta_candidate");
  EXPECT_EQ(xml.substr(0, 39 + 16), std::string(39, ' ') + "<meta_candidate>");
  EXPECT_EQ(xml.substr(39 + 17, 40 + 12), std::string(40, ' ') + "<id>0</id>\n ");
  // The level itself must not be capped: held at 40 on the way in and lowered by two on the way
  // out, it would end at 38.
  EXPECT_EQ(xml_indent(0), std::string(39, ' '));
}

TYPED_TEST(MetaCandidate, NumberReadingRulesPerElement) {
  TypeParam m;
  // Values other than 0 show that the empty element really sets the column instead of being
  // skipped.
  m.version = 5;
  m.num_spikes = 6;
  m.parse_xml("<meta_candidate><version></version><num_spikes>12abc</num_spikes>"
              "<num_pulses>abc</num_pulses><meta_score> 2.5</meta_score></meta_candidate>",
              "meta_candidate");
  EXPECT_EQ(m.version, 0) << "an empty element reads as 0";
  EXPECT_EQ(m.num_spikes, 12);
  EXPECT_EQ(m.num_pulses, 0);
  EXPECT_EQ(m.meta_score, 2.5);
}

TEST(MetaCandidateTags, NamesThatOnlyBeginLikeTheTagDoNotMatch) {
  meta_candidate plain;
  plain.version = 3;
  meta_candidate_tinysky sky;
  sky.version = 3;
  // A search for the bare name would match the start of the longer tag and read 9; the whole name
  // has to match, so version stays 3.
  plain.parse_xml("<meta_candidate_tinysky><version>9</version></meta_candidate_tinysky>", "meta_candidate");
  EXPECT_EQ(plain.version, 3);
  sky.parse_xml("<meta_candidate><version>9</version></meta_candidate>", "meta_candidate_tinysky");
  EXPECT_EQ(sky.version, 3);
}

TEST(MetaCandidateTags, EachClassReadsWhatTheOtherWrites) {
  meta_candidate plain(counting(1, 32), "x");
  // A third cannot be written exactly, so the comparisons below use the printed text, where both
  // classes round alike.
  plain.meta_score = 1.0 / 3;
  meta_candidate_tinysky sky;
  sky.parse(plain.print(0, 1, 0));
  EXPECT_EQ(sky.print(0, 1, 0), plain.print(0, 1, 0));
  meta_candidate_tinysky sky2;
  // The caller chooses the tag name, so one class can write under the name that the other reads.
  sky2.parse_xml(plain.print_xml(0, 1, 0, "meta_candidate_tinysky"), "meta_candidate_tinysky");
  EXPECT_EQ(sky2.print_xml(0, 1, 0, "t"), plain.print_xml(0, 1, 0, "t"));
}

// ---------------------------------------------------------------- star

TEST(Star, DefaultTextsAndShortList) {
  star s;
  // Fourteen columns in the value list, four of them quoted texts; without the key its place stays
  // empty before the first comma.
  EXPECT_EQ(s.print(0, 1, 0), "0,'','',0,'',0,0,0,0,0,0,'',0,0");
  EXPECT_EQ(s.print(0, 0, 1), ",'','',0,'',0,0,0,0,0,0,'',0,0");
  EXPECT_EQ(star::update_format(), marks(13));
  EXPECT_EQ(star::field_marks(), marks(14));
  EXPECT_EQ(star::insert_format(), marks(14));
  EXPECT_EQ(s.print_xml(0, 0, 0, "star"),
            "<star>\n  <object_type></object_type>\n  <catalog_name></catalog_name>\n"
            "  <catalog_number>0</catalog_number>\n  <object_name></object_name>\n  <ra>0</ra>\n"
            "  <decl>0</decl>\n  <qpix>0</qpix>\n  <v_mag>0</v_mag>\n  <b_minus_v>0</b_minus_v>\n"
            "  <parallax>0</parallax>\n  <stellar_type></stellar_type>\n  <planets>0</planets>\n"
            "  <score>0</score>\n</star>\n");

  star filled("1,'G2V star','HD',4,'Sun',5.5,-6.25,7,8,9,10,'G2V',11,12.5", "star");
  EXPECT_STREQ(filled.object_name, "Sun");
  EXPECT_EQ(filled.planets, 11);
  EXPECT_EQ(filled.score, 12.5);
  // Four elements end at catalog_number. Text columns beyond that point are emptied while number
  // columns keep their values, so a short list does not treat the two kinds alike.
  filled.parse(std::string("2,'a','b',3"));
  EXPECT_EQ(filled.id, 2);
  EXPECT_STREQ(filled.catalog_name, "b");
  EXPECT_EQ(filled.catalog_number, 3);
  EXPECT_STREQ(filled.object_name, "") << "a missing element empties a text";
  EXPECT_STREQ(filled.stellar_type, "");
  EXPECT_EQ(filled.ra, 5.5) << "a missing element leaves a number";
  EXPECT_EQ(filled.score, 12.5);
}

TEST(Star, BothTextFormsRoundTrip) {
  // The texts hold what could upset either form: a comma and a doubled apostrophe for the value
  // list, double quotes and markup for XML.
  star s("1,'a,b','\"cat\"',4,'x<y>&z',5.5,-6.25,7,8,9,10,'it''s',11,12.5", "star");
  EXPECT_STREQ(s.catalog_name, "\"cat\"");
  EXPECT_STREQ(s.stellar_type, "it's");
  star from_sql(s.print(0, 1, 0), "star");
  EXPECT_EQ(from_sql.print(0, 1, 0), s.print(0, 1, 0));
  EXPECT_STREQ(from_sql.object_type, "a,b");
  star from_xml(s.print_xml(0, 1, 0, "star"), "star");
  EXPECT_EQ(from_xml.print(0, 1, 0), s.print(0, 1, 0));
  EXPECT_STREQ(from_xml.object_name, "x<y>&z");
}

// ---------------------------------------------------------------- candidate_count

TEST(CandidateCount, AllIntegerColumns) {
  candidate_count c;
  // Fourteen counts and times follow the key, which is left empty here.
  EXPECT_EQ(c.print(0, 0, 0), "," + zeros(14));
  EXPECT_EQ(candidate_count::update_format(), marks(14));
  EXPECT_EQ(candidate_count::insert_format(), marks(15));

  candidate_count filled(counting(1, 15), "x");
  EXPECT_EQ(filled.spike_barycentric_multiplets, 6);
  EXPECT_EQ(filled.triplet_nonbarycentric_multiplets, 13);
  EXPECT_EQ(filled.time_last_updated, 15);

  // The value is above 2 to the power of 53, so passing through a double on the way in or out
  // would change its last digits.
  filled.parse(std::string("7,123456789012345678,8"));
  EXPECT_EQ(filled.spikes, 123456789012345678);
  EXPECT_EQ(filled.pulses, 4) << "a short list leaves the rest";
  EXPECT_NE(filled.print(0, 1, 0).find(",123456789012345678,"), std::string::npos);
  EXPECT_NE(filled.print_xml(0, 1, 0, "c").find("<spikes>123456789012345678</spikes>"), std::string::npos);
}

TEST(CandidateCount, TimeIsReadAsAnInteger) {
  // Reading stops at the first character that cannot belong to an integer, so 1.5e9 gives 1 and
  // not 1500000000.
  struct { const char* text; long expected; } cases[] = {{"12.75", 12}, {"1.5e9", 1}, {"-3x", -3}};
  for (const auto& c : cases) {
    candidate_count from_list;
    // The case's text takes position 15, the last column, after fourteen plain numbers.
    from_list.parse(counting(1, 14) + "," + c.text);
    EXPECT_EQ(from_list.time_last_updated, c.expected) << c.text;
    candidate_count from_xml;
    from_xml.parse_xml(std::string("<c><time_last_updated>") + c.text + "</time_last_updated></c>", "c");
    EXPECT_EQ(from_xml.time_last_updated, c.expected) << c.text;
  }
  candidate_count all(counting(1, 15), "x");
  candidate_count back(all.print_xml(0, 1, 0, "candidate_count"), "candidate_count");
  EXPECT_EQ(back.print(0, 1, 0), counting(1, 15));
}

}  // namespace
