// The XML form of the signal records: what print_xml writes and what
// parse_xml and the text constructor read back.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "codec/xml_tags.h"
#include "tests/schema/test_signals_fixture.h"

using namespace signals_test;

template <typename T>
class SignalsXml : public ::testing::Test {};
TYPED_TEST_SUITE(SignalsXml, record_types);

// The form the run writes: no key, no reference, one line per column.
TYPED_TEST(SignalsXml, RunFormIsTheGoldenText) {
  using C = record_case<TypeParam>;
  const TypeParam rec = C::filled();
  {
    indent_level level(0);
    EXPECT_EQ(rec.print_xml(0, 0, 1, C::tag), C::xml());
    EXPECT_EQ(indent_level::current(), 0);
  }
  {
    // A fresh result file writes its records two blanks in: every line
    // moves, the encoded pot's inner lines too, so its text is 4 longer.
    indent_level level(2);
    std::string expected = indented_by_two(C::xml());
    if constexpr (C::has_pot) {
      const std::string length = "length=" + std::to_string(C::pot_text_size());
      expected.replace(expected.find(length), length.size(),
                       "length=" + std::to_string(C::pot_text_size() + 4));
    }
    EXPECT_EQ(rec.print_xml(0, 0, 1, C::tag), expected);
    EXPECT_EQ(indent_level::current(), 2);
  }
}

TYPED_TEST(SignalsXml, RunFormReadsBackThroughParseXmlAndTextConstructor) {
  using C = record_case<TypeParam>;
  TypeParam expected = C::filled();
  C::drop_key_and_ref(expected);

  TypeParam parsed;
  parsed.parse_xml(C::xml(), C::tag);
  C::expect_same(parsed, expected);

  // With text around the element, as the state file hands it over.
  const TypeParam built(std::string("<best_") + C::tag + ">\n" + C::xml() + "</best_" + C::tag + ">\n", C::tag);
  C::expect_same(built, expected);
}

// Written whole, with keys, the nested result (and its work-unit header)
// holds elements named like the record's own columns; each column still
// reads its own value.
TYPED_TEST(SignalsXml, FullFormReadsBackItsOwnColumns) {
  using C = record_case<TypeParam>;
  const TypeParam rec = C::filled();
  indent_level level(0);
  const std::string text = rec.print_xml(1, 1, 0, C::tag);

  TypeParam parsed;
  parsed.parse_xml(text, C::tag);
  C::expect_same(parsed, rec);

  const TypeParam built(text, C::tag);
  C::expect_same(built, rec);
}

// The key form of the reference sets only the referenced record's key; the
// record's own key, not written, stays as it was.
TYPED_TEST(SignalsXml, KeyFormOfTheReferenceSetsOnlyItsKey) {
  using C = record_case<TypeParam>;
  const TypeParam rec = C::filled();
  indent_level level(0);
  const std::string text = rec.print_xml(0, 0, 0, C::tag);

  TypeParam parsed;
  parsed.id = 77;
  parsed.parse_xml(text, C::tag);
  EXPECT_EQ(parsed.id, 77);
  EXPECT_EQ(C::ref_key(parsed), C::ref_key(rec));

  TypeParam expected = rec;
  C::drop_key_and_ref(expected);
  expected.id = 77;
  if constexpr (std::is_same<TypeParam, result>::value)
    expected.wuid.record.id = rec.wuid.record.id;
  else
    expected.result_id.record.id = rec.result_id.record.id;
  C::expect_same(parsed, expected);
}

// Every cut of a record's text reads without a fault; a cut that lacks the
// record's end tag changes nothing. (A cut can end just after "</spike" of
// "</spike_thresh>" deep inside: the end of the text ends a tag name, so that
// cut holds a record element.)
TYPED_TEST(SignalsXml, TruncatedTextChangesNothing) {
  using C = record_case<TypeParam>;
  const TypeParam rec = C::filled();
  indent_level level(0);
  const std::string text = rec.print_xml(1, 1, 0, C::tag);
  const std::size_t end_tag = text.rfind(std::string("</") + C::tag);
  ASSERT_NE(end_tag, std::string::npos);

  const TypeParam untouched;
  const TypeParam untouched_from_text(std::string(), C::tag);
  for (std::size_t n = 0; n < end_tag; ++n) {
    SCOPED_TRACE("first " + std::to_string(n) + " characters");
    const std::string cut = text.substr(0, n);
    TypeParam parsed;
    parsed.parse_xml(cut, C::tag);
    std::string element;
    if (!xml_extract_element(cut, C::tag, element)) C::expect_same(parsed, untouched);
    // Without the start tag the cut is read as value text: one value that
    // holds no number.
    const TypeParam built(cut, C::tag);
    if (element.empty()) C::expect_same(built, untouched_from_text);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(SignalsXml, WorkedExampleOfASpike) {
  const spike s = worked_spike();
  indent_level level(2);
  EXPECT_EQ(s.print_xml(0, 0, 1, "spike"),
            "  <spike>\n"
            "    <peak_power>24.516123771667</peak_power>\n"
            "    <mean_power>1</mean_power>\n"
            "    <time>2455198.5123457</time>\n"
            "    <ra>17.5</ra>\n"
            "    <decl>-28.9</decl>\n"
            "    <q_pix>0</q_pix>\n"
            "    <freq>1420188256.8359</freq>\n"
            "    <detection_freq>1420188256.8359</detection_freq>\n"
            "    <barycentric_freq>0</barycentric_freq>\n"
            "    <fft_len>64</fft_len>\n"
            "    <chirp_rate>-0.5</chirp_rate>\n"
            "    <rfi_checked>0</rfi_checked>\n"
            "    <rfi_found>0</rfi_found>\n"
            "    <reserved>0</reserved>\n"
            "  </spike>\n");
}

TEST(SignalsXml, KeyAndReferenceLinesFollowTheOpeningLine) {
  const spike s = record_case<spike>::filled();
  indent_level level(0);
  const std::string with_ids = s.print_xml(0, 1, 0, "spike");
  EXPECT_EQ(with_ids.substr(0, with_ids.find("  <peak_power>")),
            "<spike>\n  <id>5</id>\n  <result_id><id>17</id></result_id>\n");

  // Whole: the result element and, inside it, the whole work-unit header.
  const std::string whole = s.print_xml(1, 0, 0, "spike");
  EXPECT_EQ(whole.find("<spike>\n  <result_id>\n    <boinc_result>99</boinc_result>\n    <wuid>\n"), 0u)
      << whole;
  EXPECT_NE(whole.find("      <group_info>\n"), std::string::npos);
  EXPECT_EQ(whole.find("<id>"), std::string::npos);

  // no_refs wins over full_subtables.
  EXPECT_EQ(s.print_xml(1, 0, 1, "spike"), record_case<spike>::xml());
}

TEST(SignalsXml, DeepLevelsStopAtFortyBlanks) {
  const autocorr a = record_case<autocorr>::filled();
  indent_level level(44);
  const std::string text = a.print_xml(0, 0, 1, "autocorr");
  const std::string blanks(40, ' ');
  EXPECT_EQ(text.substr(0, 51), blanks + "<autocorr>\n");
  EXPECT_NE(text.find("\n" + blanks + "<delay>0.0625</delay>\n"), std::string::npos);
  EXPECT_EQ(xml_indent(0), blanks);
}

TEST(SignalsXml, SpecialRealsAndSmallNumbers) {
  triplet t;
  t.period = 0.00001;
  t.chirp_rate = -0.0;
  t.peak_power = 1e14;
  t.mean_power = 99999999999999.0;
  t.time = 1.0 / 3.0;
  t.q_pix = -42;
  indent_level level(0);
  const std::string text = t.print_xml(0, 0, 1, "triplet");
  EXPECT_NE(text.find("<period>1e-05</period>"), std::string::npos);
  EXPECT_NE(text.find("<chirp_rate>-0</chirp_rate>"), std::string::npos);
  EXPECT_NE(text.find("<peak_power>1e+14</peak_power>"), std::string::npos);
  EXPECT_NE(text.find("<mean_power>99999999999999</mean_power>"), std::string::npos);
  EXPECT_NE(text.find("<time>0.33333333333333</time>"), std::string::npos);
  EXPECT_NE(text.find("<q_pix>-42</q_pix>"), std::string::npos);
}

// Column elements as other writers may lay them out.
TEST(SignalsXml, LenientColumnReading) {
  struct read_case {
    const char* what;
    const char* columns;
    long fft_len;
    double peak_power;
    double time;
  };
  const read_case cases[] = {
      {"empty element gives 0", "<fft_len></fft_len>", 0, 7.0, 7.0},
      {"blanks around the number", "<fft_len> 42 </fft_len>", 42, 7.0, 7.0},
      {"no number gives 0", "<peak_power>high</peak_power>", 7, 0.0, 7.0},
      {"attribute on the start tag", "<time unit=\"jd\">2.5</time>", 7, 7.0, 2.5},
      {"line feeds before the value", "<time>\n\n  2.5</time>", 7, 7.0, 2.5},
      {"a longer name is another column", "<time_recorded>2.5</time_recorded>", 7, 7.0, 7.0},
      {"self-closing element is not found", "<time/>", 7, 7.0, 7.0},
      {"a name inside a longer name", "<null_chisqr>3</null_chisqr>", 7, 7.0, 7.0},
      {"start tag without its \">\"", "<fft_len 42</fft_len>", 0, 7.0, 7.0},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.what);
    gaussian g;
    g.fft_len = 7;
    g.peak_power = 7.0;
    g.time = 7.0;
    g.chisqr = 7.0;
    g.parse_xml(std::string("<gaussian>\n") + c.columns + "\n</gaussian>\n", "gaussian");
    EXPECT_EQ(g.fft_len, c.fft_len);
    EXPECT_EQ(g.peak_power, c.peak_power);
    EXPECT_EQ(g.time, c.time);
    EXPECT_EQ(g.chisqr, 7.0);
  }
}

TEST(SignalsXml, OnlyTheNamedElementIsRead) {
  gaussian g = record_case<gaussian>::filled();
  const gaussian before = g;
  // The best-signal block around the record is not the record.
  g.parse_xml("<best_gaussian>\n  <peak_power>1</peak_power>\n</best_gaussian>\n", "gaussian");
  record_case<gaussian>::expect_same(g, before);
  // A start tag without its end tag.
  g.parse_xml("<gaussian>\n  <peak_power>1</peak_power>\n", "gaussian");
  record_case<gaussian>::expect_same(g, before);
}

TEST(SignalsXml, TextConstructorChoosesXmlOrValueText) {
  // XML with the class's tag.
  const spike from_xml(record_case<spike>::xml(), "spike");
  EXPECT_EQ(from_xml.peak_power, 24.5);
  // Value text.
  const spike from_sql(record_case<spike>::sql(), "spike");
  record_case<spike>::expect_same(from_sql, [] {
    spike s = record_case<spike>::filled();
    s.result_id.record = result();
    s.result_id.record.id = 17;
    return s;
  }());
  // XML under another tag is not the record: read as value text it holds
  // no number, so every column is 0.
  const spike other(record_case<spike>::xml(), "autocorr");
  record_case<spike>::expect_same(other, spike());
}
