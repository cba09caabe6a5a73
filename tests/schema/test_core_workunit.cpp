// The work-unit description classes: golden text of every class in both
// forms, the whole header, and what each class's operations pass on.
#include <gtest/gtest.h>

#include <cstring>
#include <locale>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/xml_field.h"
#include "codec/xml_indent.h"
#include "schema/workunit.h"

namespace {

// A text holding every character the two forms must carry over.
const char* const tricky = "a&b<c'd";
// The XML form escapes the ampersand, the less-than sign and the apostrophe; the SQL form on the
// next line leaves the first two alone and doubles the apostrophe inside its quotes.
const char* const tricky_xml = "a&amp;b&lt;c&apos;d";
const char* const tricky_sql = "'a&b<c''d'";

// Two records are the same when they write the same whole XML: every column,
// key and nested record, and every list with its encoding.
template <typename T>
std::string everything(const T& r) {
  // Comparing text means that numbers match to the digits the writer gives them: 1420000000.123456
  // and 1420000000.1235 count as equal. Empty lists write no element, so a difference in their
  // encodings does not show.
  return r.print_xml(1, 1, 0, "r");
}

coordinate_t point(double t, double ra, double dec) {
  coordinate_t c;
  c.time = t;
  c.ra = ra;
  c.dec = dec;
  return c;
}

chirp_parameter_t chirp(double limit, long flags) {
  chirp_parameter_t c;
  c.chirp_limit = limit;
  c.fft_len_flags = flags;
  return c;
}

subband_description_t subband() {
  subband_description_t s;
  s.number = 5;
  // Sixteen significant digits, two more than the writer gives a double, so the golden text shows
  // the rounding to 1420000000.1235.
  s.center = 1420000000.123456;
  s.base = 1419951171.875;
  s.sample_rate = 9765.625;
  return s;
}

data_description_t data_description() {
  data_description_t d;
  d.start_ra = 1.5;
  d.start_dec = -2;
  d.end_ra = 3;
  d.end_dec = 4;
  d.true_angle_range = 0.25;
  std::strcpy(d.time_recorded, tricky);
  d.time_recorded_jd = 2455000.5;
  d.nsamples = 1048576;
  d.coords.push_back(point(1, 2, 3));
  d.coords.push_back(point(4, 5, 6));
  return d;
}

receiver_config receiver() {
  receiver_config r;
  r.id = 3;
  r.z8_id = 2;
  std::strcpy(r.name, tricky);
  r.beam_width = 0.05;
  r.center_freq = 1420;
  r.latitude = 18.25;
  r.longitude = -66.75;
  r.elevation = 497;
  r.diameter = 305;
  r.az_orientation = 0.5;
  // These fractions are exact in a float, so the six digits of x-csv and the longer SQL digits
  // print the same text. The second list, zen_corr_coeff, stays empty: no element in XML, LIST {}
  // in SQL.
  r.az_corr_coeff.elements = {1.5f, -2.25f, 0.125f};
  r.array_az_ellipse = 1;
  r.array_za_ellipse = 2;
  r.array_angle = 3;
  r.min_vgc = 4;
  return r;
}

recorder_config recorder() {
  recorder_config r;
  r.id = 4;
  std::strcpy(r.name, "rec");
  r.bits_per_sample = 2;
  r.sample_rate = 2500000;
  r.beams = 14;
  r.version = 1.5;
  return r;
}

splitter_config splitter() {
  splitter_config s;
  s.id = 1;
  s.version = 0.7;
  std::strcpy(s.data_type, "encoded");
  s.fft_len = 2048;
  s.ifft_len = 8;
  std::strcpy(s.filter, "fft");
  std::strcpy(s.window, "welch");
  s.samples_per_wu = 1048576;
  s.highpass = 0;
  std::strcpy(s.blanker_filter, tricky);
  s.pfb_ntaps = 0;
  s.pfb_width_factor = 0.5;
  s.wu_bits_per_sample = 2;
  return s;
}

tape tape_record() {
  tape t;
  t.id = 6;
  std::strcpy(t.name, tricky);
  t.start_time = 2455000.25;
  t.last_block_time = 2455001;
  t.last_block_done = 77;
  t.missed = 1;
  t.tape_quality = 100;
  t.beam = 3;
  return t;
}

// The analysis configuration's scalar columns with their values and texts.
const std::vector<std::pair<const char*, const char*>> analysis_scalars_before_chirps = {
    {"spike_thresh", "24"},
    {"spikes_per_spectrum", "1"},
    {"autocorr_thresh", "17.8"},
    {"autocorr_per_spectrum", "1"},
    {"autocorr_fftlen", "131072"},
    {"gauss_null_chi_sq_thresh", "2.22"},
    {"gauss_chi_sq_thresh", "1.42"},
    {"gauss_power_thresh", "3"},
    {"gauss_peak_power_thresh", "3.2"},
    {"gauss_pot_length", "64"},
    {"pulse_thresh", "19.5"},
    {"pulse_display_thresh", "0.5"},
    {"pulse_max", "40960"},
    {"pulse_min", "16"},
    {"pulse_fft_max", "8192"},
    {"pulse_pot_length", "256"},
    {"triplet_thresh", "9.73"},
    {"triplet_max", "131072"},
    {"triplet_min", "16"},
    {"triplet_pot_length", "256"},
    {"pot_overlap_factor", "0.5"},
    {"pot_t_offset", "1"},
    {"pot_min_slew", "0.00209"},
    {"pot_max_slew", "0.0209"},
    {"chirp_resolution", "0.333"},
    {"analysis_fft_lengths", "262136"},
    {"bsmooth_boxcar_length", "8192"},
    {"bsmooth_chunk_size", "32768"},
};
// The two tables follow the column order, with the chirps list between them. Their 28 and 9
// entries plus the id and chirps make the 39 columns counted in the placeholder test, so a new
// column needs an entry here in its right place.
const std::vector<std::pair<const char*, const char*>> analysis_scalars_after_chirps = {
    {"pulse_beams", "1"},   {"max_signals", "30"}, {"max_spikes", "8"},     {"max_autocorr", "8"},
    {"max_gaussians", "8"}, {"max_pulses", "0"},   {"max_triplets", "-1"}, {"keyuniq", "-12"},
    {"credit_rate", "2.85"},
};

analysis_config analysis() {
  // Filled from the value texts through the reader, then checked against the
  // same texts by the writer.
  std::string xml = "<a>";
  for (const auto& c : analysis_scalars_before_chirps) xml += std::string("<") + c.first + ">" + c.second + "</" + c.first + ">";
  for (const auto& c : analysis_scalars_after_chirps) xml += std::string("<") + c.first + ">" + c.second + "</" + c.first + ">";
  xml += "</a>";
  analysis_config a;
  a.parse_xml(xml, "a");
  // The id and the chirps are not in the tables and are set after the reading. The list has to
  // wait until then: reading a text without a chirps element empties it.
  a.id = 2;
  a.chirps.push_back(chirp(0.5, 131072));
  return a;
}

// Puts the expected text together from the same tables, so a value that went through the reader
// and the writer must come out with its digits unchanged, for instance 0.00209.
std::string analysis_xml() {
  std::string out = "<analysis_cfg>\n  <id>2</id>\n";
  for (const auto& c : analysis_scalars_before_chirps)
    out += std::string("  <") + c.first + ">" + c.second + "</" + c.first + ">\n";
  out +=
      "  <chirps>\n"
      "    <chirp_parameter_t>\n"
      "      <chirp_limit>0.5</chirp_limit>\n"
      "      <fft_len_flags>131072</fft_len_flags>\n"
      "    </chirp_parameter_t>\n"
      "  </chirps>\n";
  for (const auto& c : analysis_scalars_after_chirps)
    out += std::string("  <") + c.first + ">" + c.second + "</" + c.first + ">\n";
  return out + "</analysis_cfg>\n";
}

std::string analysis_sql() {
  std::string out = "2";
  for (const auto& c : analysis_scalars_before_chirps) out += std::string(",") + c.second;
  // A list of records is one SQL value in the row, with the chirp as a ROW inside it.
  out += ",LIST {ROW(0.5,131072)}";
  for (const auto& c : analysis_scalars_after_chirps) out += std::string(",") + c.second;
  return out;
}

// References hold only their keys here: the key forms carry nothing else.
workunit_grp group_by_keys() {
  workunit_grp g;
  g.id = 11;
  g.tape_info.record.id = 6;
  std::strcpy(g.name, tricky);
  // The rest of data_desc stays at its defaults, which appear in the golden text as zeros and an
  // empty text.
  g.data_desc.nsamples = 8;
  g.data_desc.coords.push_back(point(1, 2, 3));
  g.receiver_cfg.record.id = 3;
  g.recorder_cfg.record.id = 4;
  g.splitter_cfg.record.id = 1;
  g.analysis_cfg.record.id = 2;
  g.sb_id = 5;
  g.iq_modified = 1;
  g.alfa_filter_bank = 0;
  return g;
}

workunit_header header_by_keys() {
  workunit_header h;
  h.id = 7;
  std::strcpy(h.name, tricky);
  h.group_info.record.id = 11;
  // subband_desc is a value held in the header and not a reference, so the key form writes it
  // whole too and it has to be filled here.
  h.subband_desc.number = 5;
  h.subband_desc.center = 1420.5;
  h.subband_desc.base = 1420;
  h.subband_desc.sample_rate = 2.5;
  h.sb_id = 2;
  return h;
}

settings settings_by_keys() {
  settings s;
  s.id = 1;
  s.active = 1;
  s.recorder_cfg.record.id = 4;
  s.splitter_cfg.record.id = 1;
  s.analysis_cfg.record.id = 2;
  s.receiver_cfg.record.id = 3;
  return s;
}

// The indentation level is shared by the whole process; a test that raises it has to set it back
// to 0 before it ends, or TearDown reports it.
class WorkunitRecords : public ::testing::Test {
 protected:
  void SetUp() override { xml_indent_level = 0; }
  void TearDown() override { EXPECT_EQ(xml_indent_level, 0); }
};

// Writes rec in both forms (keys shown, references by key), compares with
// the golden texts, and reads each text back into a default record.
template <typename T>
void check_golden(const T& rec, const char* tag, const std::string& xml, const std::string& sql) {
  SCOPED_TRACE(tag);
  EXPECT_EQ(rec.print_xml(0, 1, 0, tag), xml);
  EXPECT_EQ(rec.print(0, 1, 0), sql);
  T from_xml;
  from_xml.parse_xml(xml, tag);
  // The round trip can be compared whole because the records passed in hold nothing in their
  // references but keys; a referenced name would be lost in the key form and fail here.
  EXPECT_EQ(everything(from_xml), everything(rec));
  T from_sql;
  // Uses parse on a default record and not the text constructor, which would set the record's
  // lists to x-hex and so change the XML compared below.
  from_sql.parse(sql);
  EXPECT_EQ(everything(from_sql), everything(rec));
}

TEST_F(WorkunitRecords, GoldenTextsOfEveryClass) {
  check_golden(point(2455000.5, 23.75, -5.5), "coordinate_t",
               "<coordinate_t>\n"
               "  <time>2455000.5</time>\n"
               "  <ra>23.75</ra>\n"
               "  <dec>-5.5</dec>\n"
               "</coordinate_t>\n",
               "ROW(2455000.5,23.75,-5.5)");
  check_golden(chirp(0.5, 131072), "chirp_parameter_t",
               "<chirp_parameter_t>\n"
               "  <chirp_limit>0.5</chirp_limit>\n"
               "  <fft_len_flags>131072</fft_len_flags>\n"
               "</chirp_parameter_t>\n",
               "ROW(0.5,131072)");
  check_golden(subband(), "subband_desc",
               "<subband_desc>\n"
               "  <number>5</number>\n"
               "  <center>1420000000.1235</center>\n"
               "  <base>1419951171.875</base>\n"
               "  <sample_rate>9765.625</sample_rate>\n"
               "</subband_desc>\n",
               "ROW(5,1420000000.1235,1419951171.875,9765.625)");
  // Inside the ROW the text keeps its own quoting, with the apostrophe doubled once and not again
  // for the nesting.
  check_golden(data_description(), "data_desc",
               std::string("<data_desc>\n"
                           "  <start_ra>1.5</start_ra>\n"
                           "  <start_dec>-2</start_dec>\n"
                           "  <end_ra>3</end_ra>\n"
                           "  <end_dec>4</end_dec>\n"
                           "  <true_angle_range>0.25</true_angle_range>\n"
                           "  <time_recorded>") +
                   tricky_xml +
                   "</time_recorded>\n"
                   "  <time_recorded_jd>2455000.5</time_recorded_jd>\n"
                   "  <nsamples>1048576</nsamples>\n"
                   "  <coords>\n"
                   "    <coordinate_t>\n"
                   "      <time>1</time>\n"
                   "      <ra>2</ra>\n"
                   "      <dec>3</dec>\n"
                   "    </coordinate_t>\n"
                   "    <coordinate_t>\n"
                   "      <time>4</time>\n"
                   "      <ra>5</ra>\n"
                   "      <dec>6</dec>\n"
                   "    </coordinate_t>\n"
                   "  </coords>\n"
                   "</data_desc>\n",
               std::string("ROW(1.5,-2,3,4,0.25,") + tricky_sql + ",2455000.5,1048576,LIST {ROW(1,2,3),ROW(4,5,6)})");
  // The length 23 is a line feed, 4 spaces, 15 characters of values, a line feed and 2 spaces. In
  // the SQL row LIST {} holds the place of the empty list, without which the four numbers after it
  // would be read into the wrong columns.
  check_golden(receiver(), "receiver_cfg",
               std::string("<receiver_cfg>\n"
                           "  <id>3</id>\n"
                           "  <z8_id>2</z8_id>\n"
                           "  <name>") +
                   tricky_xml +
                   "</name>\n"
                   "  <beam_width>0.05</beam_width>\n"
                   "  <center_freq>1420</center_freq>\n"
                   "  <latitude>18.25</latitude>\n"
                   "  <longitude>-66.75</longitude>\n"
                   "  <elevation>497</elevation>\n"
                   "  <diameter>305</diameter>\n"
                   "  <az_orientation>0.5</az_orientation>\n"
                   "  <az_corr_coeff length=23 encoding=\"x-csv\">\n"
                   "    1.5,-2.25,0.125\n"
                   "  </az_corr_coeff>\n"
                   "  <array_az_ellipse>1</array_az_ellipse>\n"
                   "  <array_za_ellipse>2</array_za_ellipse>\n"
                   "  <array_angle>3</array_angle>\n"
                   "  <min_vgc>4</min_vgc>\n"
                   "</receiver_cfg>\n",
               std::string("3,2,") + tricky_sql + ",0.05,1420,18.25,-66.75,497,305,0.5,LIST {1.5,-2.25,0.125},LIST {},1,2,3,4");
  check_golden(recorder(), "recorder_cfg",
               "<recorder_cfg>\n"
               "  <id>4</id>\n"
               "  <name>rec</name>\n"
               "  <bits_per_sample>2</bits_per_sample>\n"
               "  <sample_rate>2500000</sample_rate>\n"
               "  <beams>14</beams>\n"
               "  <version>1.5</version>\n"
               "</recorder_cfg>\n",
               "4,'rec',2,2500000,14,1.5");
  check_golden(splitter(), "splitter_cfg",
               std::string("<splitter_cfg>\n"
                           "  <id>1</id>\n"
                           "  <version>0.7</version>\n"
                           "  <data_type>encoded</data_type>\n"
                           "  <fft_len>2048</fft_len>\n"
                           "  <ifft_len>8</ifft_len>\n"
                           "  <filter>fft</filter>\n"
                           "  <window>welch</window>\n"
                           "  <samples_per_wu>1048576</samples_per_wu>\n"
                           "  <highpass>0</highpass>\n"
                           "  <blanker_filter>") +
                   tricky_xml +
                   "</blanker_filter>\n"
                   "  <pfb_ntaps>0</pfb_ntaps>\n"
                   "  <pfb_width_factor>0.5</pfb_width_factor>\n"
                   "  <wu_bits_per_sample>2</wu_bits_per_sample>\n"
                   "</splitter_cfg>\n",
               std::string("1,0.7,'encoded',2048,8,'fft','welch',1048576,0,") + tricky_sql + ",0,0.5,2");
  check_golden(tape_record(), "tape_info",
               std::string("<tape_info>\n"
                           "  <id>6</id>\n"
                           "  <name>") +
                   tricky_xml +
                   "</name>\n"
                   "  <start_time>2455000.25</start_time>\n"
                   "  <last_block_time>2455001</last_block_time>\n"
                   "  <last_block_done>77</last_block_done>\n"
                   "  <missed>1</missed>\n"
                   "  <tape_quality>100</tape_quality>\n"
                   "  <beam>3</beam>\n"
                   "</tape_info>\n",
               std::string("6,") + tricky_sql + ",2455000.25,2455001,77,1,100,3");
  check_golden(analysis(), "analysis_cfg", analysis_xml(), analysis_sql());
  // Shows the two ways of nesting side by side: data_desc is written with all its columns, the
  // five references as keys on one line each. An empty text still writes its element, unlike an
  // empty list.
  check_golden(group_by_keys(), "group_info",
               std::string("<group_info>\n"
                           "  <id>11</id>\n"
                           "  <tape_info><id>6</id></tape_info>\n"
                           "  <name>") +
                   tricky_xml +
                   "</name>\n"
                   "  <data_desc>\n"
                   "    <start_ra>0</start_ra>\n"
                   "    <start_dec>0</start_dec>\n"
                   "    <end_ra>0</end_ra>\n"
                   "    <end_dec>0</end_dec>\n"
                   "    <true_angle_range>0</true_angle_range>\n"
                   "    <time_recorded></time_recorded>\n"
                   "    <time_recorded_jd>0</time_recorded_jd>\n"
                   "    <nsamples>8</nsamples>\n"
                   "    <coords>\n"
                   "      <coordinate_t>\n"
                   "        <time>1</time>\n"
                   "        <ra>2</ra>\n"
                   "        <dec>3</dec>\n"
                   "      </coordinate_t>\n"
                   "    </coords>\n"
                   "  </data_desc>\n"
                   "  <receiver_cfg><id>3</id></receiver_cfg>\n"
                   "  <recorder_cfg><id>4</id></recorder_cfg>\n"
                   "  <splitter_cfg><id>1</id></splitter_cfg>\n"
                   "  <analysis_cfg><id>2</id></analysis_cfg>\n"
                   "  <sb_id>5</sb_id>\n"
                   "  <iq_modified>1</iq_modified>\n"
                   "  <alfa_filter_bank>0</alfa_filter_bank>\n"
                   "</group_info>\n",
               std::string("11,6,") + tricky_sql + ",ROW(0,0,0,0,0,'',0,8,LIST {ROW(1,2,3)}),3,4,1,2,5,1,0");
  // The five columns give five SQL values at the top: 7, the name, 11 for the group, one ROW for
  // the subband and 2. Commas inside the ROW do not separate values of the header's own row.
  check_golden(header_by_keys(), "workunit_header",
               std::string("<workunit_header>\n"
                           "  <id>7</id>\n"
                           "  <name>") +
                   tricky_xml +
                   "</name>\n"
                   "  <group_info><id>11</id></group_info>\n"
                   "  <subband_desc>\n"
                   "    <number>5</number>\n"
                   "    <center>1420.5</center>\n"
                   "    <base>1420</base>\n"
                   "    <sample_rate>2.5</sample_rate>\n"
                   "  </subband_desc>\n"
                   "  <sb_id>2</sb_id>\n"
                   "</workunit_header>\n",
               std::string("7,") + tricky_sql + ",11,ROW(5,1420.5,1420,2.5),2");
  // After the id and active the references stand in column order, recorder, splitter, analysis,
  // receiver, which gives 4,1,2,3.
  check_golden(settings_by_keys(), "settings",
               "<settings>\n"
               "  <id>1</id>\n"
               "  <active>1</active>\n"
               "  <recorder_cfg><id>4</id></recorder_cfg>\n"
               "  <splitter_cfg><id>1</id></splitter_cfg>\n"
               "  <analysis_cfg><id>2</id></analysis_cfg>\n"
               "  <receiver_cfg><id>3</id></receiver_cfg>\n"
               "</settings>\n",
               "1,1,4,1,2,3");
}

TEST_F(WorkunitRecords, PlaceholderListsAndColumnCounts) {
  struct {
    std::string update, insert, marks;
    // expected_marks counts all columns and expected_update leaves out the key, so the two are
    // equal for the value types, which have none.
    std::size_t expected_update, expected_marks;
    // True for the value types, whose update and insert lists are wrapped in ROW.
    bool row;
  } cases[] = {
      {coordinate_t::update_format(), coordinate_t::insert_format(), coordinate_t::field_marks(), 3, 3, true},
      {chirp_parameter_t::update_format(), chirp_parameter_t::insert_format(), chirp_parameter_t::field_marks(), 2, 2,
       true},
      {subband_description_t::update_format(), subband_description_t::insert_format(),
       subband_description_t::field_marks(), 4, 4, true},
      {data_description_t::update_format(), data_description_t::insert_format(), data_description_t::field_marks(), 9,
       9, true},
      {receiver_config::update_format(), receiver_config::insert_format(), receiver_config::field_marks(), 15, 16,
       false},
      {recorder_config::update_format(), recorder_config::insert_format(), recorder_config::field_marks(), 5, 6, false},
      {splitter_config::update_format(), splitter_config::insert_format(), splitter_config::field_marks(), 12, 13,
       false},
      {tape::update_format(), tape::insert_format(), tape::field_marks(), 7, 8, false},
      {analysis_config::update_format(), analysis_config::insert_format(), analysis_config::field_marks(), 38, 39,
       false},
      {workunit_grp::update_format(), workunit_grp::insert_format(), workunit_grp::field_marks(), 10, 11, false},
      {workunit_header::update_format(), workunit_header::insert_format(), workunit_header::field_marks(), 4, 5,
       false},
      {settings::update_format(), settings::insert_format(), settings::field_marks(), 5, 6, false},
  };
  // Builds n question marks joined by commas: 3 gives ?,?,?.
  auto marks = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
    return s;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marks);
    if (c.row) {
      EXPECT_EQ(c.update, "ROW(" + marks(c.expected_update) + ")");
      EXPECT_EQ(c.insert, c.update);
    } else {
      // For a keyed table the update list is one mark short: tape has 8 columns and 7 marks here.
      EXPECT_EQ(c.update, marks(c.expected_update));
      EXPECT_EQ(c.insert, marks(c.expected_marks));
    }
    EXPECT_EQ(c.marks, marks(c.expected_marks));
  }
}

// ---- the whole header, as the run writes it into a fresh result file ----------------

workunit_header whole_header() {
  // Fills the references with whole records, unlike header_by_keys, for the tests that write them
  // out. The keys are set at each level as well, so that a text without keys can be told from one
  // that has them.
  workunit_header h;
  h.id = 99;
  std::strcpy(h.name, tricky);
  workunit_grp& g = h.group_info.record;
  g.id = 11;
  g.tape_info.record = tape_record();
  // Differs from the tape's name, and the two sb_id values below differ as well, so a value read
  // into the wrong level is noticed.
  std::strcpy(g.name, "group");
  g.data_desc = data_description();
  g.data_desc.coords.push_back(point(7, 8, 9));
  g.receiver_cfg.record = receiver();
  // Replaces the three values of receiver() by two; the length worked out in the test below
  // depends on their 9 characters.
  g.receiver_cfg.record.az_corr_coeff.elements = {1.5f, -2.25f};
  g.recorder_cfg.record = recorder();
  g.splitter_cfg.record = splitter();
  g.analysis_cfg.record = analysis();
  g.analysis_cfg.record.chirps.push_back(chirp(-1, 0));
  g.sb_id = 9;
  h.subband_desc = subband();
  h.sb_id = 5;
  return h;
}

// Indentation and name of every line that opens an element with children.
std::vector<std::string> element_tree(const std::string& xml) {
  // Depends on the writer putting the start tag of an element with children on a line of its own.
  // A group_info tag indented by two spaces gives the entry "2 group_info".
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < xml.size()) {
    std::size_t end = xml.find('\n', start);
    std::string line = xml.substr(start, end - start);
    // Relies on the last line ending in a line feed, as the writer's texts do.
    start = end + 1;
    std::size_t lt = line.find('<');
    // Passes over lines of list values, which have no tag, lines with an end tag, which covers
    // single-line columns and keys, and the start tags of encoded lists, known by their length
    // attribute.
    if (lt == std::string::npos || line.find("</") != std::string::npos || line.find(" length=") != std::string::npos)
      continue;
    out.push_back(std::to_string(lt) + " " + line.substr(lt + 1, line.size() - lt - 2));
  }
  return out;
}

TEST_F(WorkunitRecords, WholeHeaderWrittenForAResultFileAndReadBack) {
  const workunit_header h = whole_header();
  // At level 2 the header is written as if inside another element; the text must be the same but
  // for the indentation and the list length that depends on it.
  for (int level : {0, 2}) {
    SCOPED_TRACE(level);
    xml_indent_level = level;
    const std::string xml = h.print_xml(1, 0, 0, "workunit_header");
    EXPECT_EQ(xml_indent_level, level);
    // Put back to 0, which TearDown expects and at which both texts of the comparison below are
    // printed.
    xml_indent_level = 0;

    // Gives an indentation as text, counted from the starting level, to match the entries of
    // element_tree.
    auto at = [&](int n) { return std::to_string(level + n); };
    const std::vector<std::string> tree = {
        at(0) + " workunit_header",  at(2) + " group_info",   at(4) + " tape_info",   at(4) + " data_desc",
        at(6) + " coords",           at(8) + " coordinate_t", at(8) + " coordinate_t", at(8) + " coordinate_t",
        at(4) + " receiver_cfg",     at(4) + " recorder_cfg", at(4) + " splitter_cfg", at(4) + " analysis_cfg",
        at(6) + " chirps",           at(8) + " chirp_parameter_t", at(8) + " chirp_parameter_t",
        at(2) + " subband_desc",
    };
    EXPECT_EQ(element_tree(xml), tree);
    EXPECT_EQ(xml.find("<id>"), std::string::npos) << "no key at any level";

    // The x-csv text of a float list carries the indentation of its level,
    // so its length attribute grows with the level.
    const std::string pad(level + 6, ' ');
    // The sum follows the text inside the element: line feed, padding, the 9 characters of
    // 1.5,-2.25, line feed, padding. At level 0 it is 1+8+9+1+6 = 25, at level 2 it is 1+10+9+1+8
    // = 29.
    const std::string az = pad + "<az_corr_coeff length=" + std::to_string(1 + (level + 8) + 9 + 1 + (level + 6)) +
                           " encoding=\"x-csv\">\n" + pad + "  1.5,-2.25\n" + pad + "</az_corr_coeff>\n";
    EXPECT_NE(xml.find(az), std::string::npos) << xml;
    EXPECT_EQ(xml.find("zen_corr_coeff"), std::string::npos) << "an empty list writes no element";

    // The text holds the element, so the constructor reads it as XML; the indentation it was
    // written with does not matter to the reader.
    workunit_header back(xml, "workunit_header");
    EXPECT_EQ(back.print_xml(1, 0, 0, "workunit_header"), h.print_xml(1, 0, 0, "workunit_header"));
    EXPECT_EQ(back.id, 0) << "keys are not written, so they keep their values";
    EXPECT_EQ(back.group_info.record.id, 0);
    const workunit_grp& g = back.group_info.record;
    // The text constructor sets x-hex for the lists of the record it builds, but the lists here
    // belong to nested records and keep their defaults.
    EXPECT_EQ(g.data_desc.coords.encoding, x_xml_values);
    EXPECT_EQ(g.analysis_cfg.record.chirps.encoding, x_xml_values);
    EXPECT_EQ(g.receiver_cfg.record.az_corr_coeff.encoding, x_csv);
    EXPECT_EQ(g.receiver_cfg.record.zen_corr_coeff.encoding, x_csv);
    EXPECT_EQ(g.data_desc.coords.size(), 3u);
    EXPECT_EQ(g.analysis_cfg.record.chirps.size(), 2u);
    EXPECT_EQ(g.receiver_cfg.record.az_corr_coeff.size(), 2u);
    EXPECT_STREQ(back.name, tricky);
    EXPECT_STREQ(g.name, "group") << "the tape's name, written first, is the tape's";
    EXPECT_STREQ(g.tape_info.record.name, tricky);
    EXPECT_EQ(back.sb_id, 5) << "the group's sb_id, written first, is the group's";
    EXPECT_EQ(g.sb_id, 9);
  }
}

TEST_F(WorkunitRecords, ReferenceFlagsOfGroupAndHeader) {
  workunit_header h = whole_header();
  // By key, the group shrinks to one line, while subband_desc is still written whole since it is a
  // value of the header.
  std::string by_key = h.print_xml(0, 0, 0, "workunit_header");
  EXPECT_NE(by_key.find("\n  <group_info><id>11</id></group_info>\n"), std::string::npos);
  EXPECT_NE(by_key.find("<subband_desc>"), std::string::npos);
  // The third flag leaves references out even though the first asks for them whole.
  std::string no_refs = h.print_xml(1, 0, 1, "workunit_header");
  EXPECT_EQ(no_refs.find("group_info"), std::string::npos);
  EXPECT_NE(no_refs.find("<subband_desc>"), std::string::npos);

  const workunit_grp& g = h.group_info.record;
  std::string group_keys = g.print_xml(0, 0, 0, "g");
  for (const char* line : {"  <tape_info><id>6</id></tape_info>\n", "  <receiver_cfg><id>3</id></receiver_cfg>\n",
                           "  <recorder_cfg><id>4</id></recorder_cfg>\n", "  <splitter_cfg><id>1</id></splitter_cfg>\n",
                           "  <analysis_cfg><id>2</id></analysis_cfg>\n"})
    EXPECT_NE(group_keys.find(line), std::string::npos) << line;
  std::string group_none = g.print_xml(1, 0, 1, "g");
  for (const char* ref : {"tape_info", "receiver_cfg", "recorder_cfg", "splitter_cfg", "analysis_cfg"})
    EXPECT_EQ(group_none.find(ref), std::string::npos) << ref;
  EXPECT_NE(group_none.find("<data_desc>"), std::string::npos);

  // Read back by keys: the references get their keys, the group keeps its own.
  workunit_grp back;
  back.parse_xml(group_keys, "g");
  EXPECT_EQ(back.id, 0);
  EXPECT_EQ(back.tape_info.record.id, 6);
  EXPECT_EQ(back.analysis_cfg.record.id, 2);
  EXPECT_STREQ(back.tape_info.record.name, "");

  // Written whole with keys: everything, own key and name included.
  workunit_grp whole;
  // With keys shown and references whole nothing is dropped, so the text is enough to rebuild the
  // group, while the key form above lost the tape's name.
  whole.parse_xml(g.print_xml(1, 1, 0, "g"), "g");
  EXPECT_EQ(everything(whole), everything(g));

  // Eleven columns keep their eleven places: the empty key and the empty tape, the name and the
  // ROW, four more empty references, then three zeros.
  EXPECT_EQ(workunit_grp().print(0, 0, 1), ",,'',ROW(0,0,0,0,0,'',0,0,LIST {}),,,,,0,0,0");
  EXPECT_EQ(h.print(0, 1, 1).substr(0, 12), "99,'a&b<c''d");
  // With keys off the row begins with a comma, and the group's key 11 is still there. The next
  // line is the reverse, with the header's 7 shown and the group's place empty.
  EXPECT_EQ(header_by_keys().print(0, 0, 0), std::string(",") + tricky_sql + ",11,ROW(5,1420.5,1420,2.5),2");
  EXPECT_EQ(header_by_keys().print(0, 1, 1), std::string("7,") + tricky_sql + ",,ROW(5,1420.5,1420,2.5),2");
}

TEST_F(WorkunitRecords, SettingsFlags) {
  settings s = settings_by_keys();
  EXPECT_EQ(s.print_xml(0, 0, 1, "settings"), "<settings>\n  <active>1</active>\n</settings>\n");
  // References that were not filled in are still written, with the key 0.
  EXPECT_EQ(settings().print_xml(0, 0, 0, "settings"),
            "<settings>\n"
            "  <active>0</active>\n"
            "  <recorder_cfg><id>0</id></recorder_cfg>\n"
            "  <splitter_cfg><id>0</id></splitter_cfg>\n"
            "  <analysis_cfg><id>0</id></analysis_cfg>\n"
            "  <receiver_cfg><id>0</id></receiver_cfg>\n"
            "</settings>\n");
  EXPECT_EQ(s.print(0, 0, 1), ",1,,,,");
  EXPECT_EQ(s.print(0, 1, 1), "1,1,,,,");

  settings back;
  back.id = 5;
  back.parse_xml(s.print_xml(0, 0, 0, "settings"), "settings");
  EXPECT_EQ(back.id, 5) << "the references' <id> never answers for the record's own";
  EXPECT_EQ(back.receiver_cfg.record.id, 3);

  // Two values: the references read empty lists of their own.
  settings two = s;
  std::strcpy(two.recorder_cfg.record.name, "gone");
  two.analysis_cfg.record.chirps.push_back(chirp(1, 1));
  two.analysis_cfg.record.spike_thresh = 24;
  // Two values for six columns. The references are then read as if their values were empty: texts
  // and lists in the referenced records are cleared, while the recorder's key 4 and numbers such
  // as spike_thresh stay.
  two.parse(std::string("8,0"));
  EXPECT_EQ(two.id, 8);
  EXPECT_EQ(two.active, 0);
  EXPECT_EQ(two.recorder_cfg.record.id, 4);
  EXPECT_STREQ(two.recorder_cfg.record.name, "");
  EXPECT_TRUE(two.analysis_cfg.record.chirps.empty());
  EXPECT_EQ(two.analysis_cfg.record.spike_thresh, 24);

  // Whole, the references' values stand in the row.
  settings whole;
  whole.recorder_cfg.record = recorder();
  // The recorder's six values stand where its key alone would, and the last 0 of the 30 characters
  // is the splitter's key.
  EXPECT_EQ(whole.print(1, 1, 0).substr(0, 30), "0,0,4,'rec',2,2500000,14,1.5,0");
}

TEST_F(WorkunitRecords, HeaderTextConstructor) {
  // No header element: the text is SQL value text of five values.
  workunit_header sql(std::string("7,'wu',3,ROW(5,1420.5,1420,2.5),2"), "workunit_header");
  // The lone 3 in the text is the value of the reference column and is read as the group's key.
  EXPECT_EQ(sql.id, 7);
  EXPECT_STREQ(sql.name, "wu");
  EXPECT_EQ(sql.group_info.record.id, 3);
  EXPECT_EQ(sql.subband_desc.sample_rate, 2.5);
  EXPECT_EQ(sql.sb_id, 2);
  EXPECT_EQ(sql.group_info.record.data_desc.coords.encoding, x_xml_values) << "nested records keep their defaults";

  // A start tag without its end tag reads nothing.
  workunit_header open(std::string("<workunit_header>\n  <id>12</id>\n  <sb_id>3</sb_id>\n"), "workunit_header");
  EXPECT_EQ(open.id, 0);
  EXPECT_EQ(open.sb_id, 0);

  // Text before and after the element is passed over, and columns it does not hold keep their
  // defaults.
  workunit_header only_id(std::string("junk <workunit_header><id>12</id></workunit_header> junk"), "workunit_header");
  EXPECT_EQ(only_id.id, 12);
  EXPECT_STREQ(only_id.name, "");
  EXPECT_EQ(only_id.sb_id, 0);

  workunit_header long_name(std::string("<workunit_header><name>") + std::string(200, 'n') +
                                "</name></workunit_header>",
                            "workunit_header");
  EXPECT_EQ(std::string(long_name.name), std::string(127, 'n'));
}

// A group (or header) cut short in its middle: what came before the cut is
// read, nothing after it, and no inner element answers for an outer column.
TEST_F(WorkunitRecords, TruncatedHeaderEndsWithWhatWasRead) {
  std::string xml = whole_header().print_xml(1, 1, 0, "workunit_header");
  // Cuts before the recorder and then closes group and header by hand: without those end tags the
  // elements would be unfinished and nothing would be read. The columns up to receiver_cfg are
  // complete, while the recorder, the group's later columns and those of the header after the
  // group are missing.
  std::size_t cut = xml.find("<recorder_cfg>");
  std::string truncated = xml.substr(0, cut) + "</group_info>\n</workunit_header>\n";
  workunit_header h(truncated, "workunit_header");
  EXPECT_EQ(h.id, 99);
  const workunit_grp& g = h.group_info.record;
  EXPECT_EQ(g.receiver_cfg.record.id, 3);
  EXPECT_EQ(g.recorder_cfg.record.id, 0);
  EXPECT_EQ(g.sb_id, 0);
  EXPECT_EQ(h.sb_id, 0);

  // Every prefix of the text reads without fault.
  for (std::size_t n = 0; n < xml.size(); n += 7) {
    // Steps of 7 keep the number of readings down while the cut still falls in changing places:
    // inside tags, values and indentation.
    workunit_header p(xml.substr(0, n), "workunit_header");
    (void)p;
  }
}

// Outside input: every prefix of a header's SQL value text, and texts with
// bytes changed at random, read without fault (the sanitizers watch).
TEST_F(WorkunitRecords, DamagedTextsReadWithoutFault) {
  const workunit_header h = whole_header();
  const std::string sql = h.print(1, 1, 0);
  for (std::size_t n = 0; n <= sql.size(); ++n) {
    // n runs from the empty text to the whole one. The text has no workunit_header element, so the
    // constructor reads it as SQL values.
    workunit_header p(sql.substr(0, n), "workunit_header");
    (void)p;
  }
  const std::string xml = h.print_xml(1, 1, 0, "workunit_header");
  // Holds characters with a meaning in the two forms, such as brackets, quotes and commas, which
  // upset the structure of a text and not just a value.
  const char noise[] = "<>/,'\"(){}LR=&;\n 0";
  // The fixed seed makes the runs repeat the same damage, so a failing round can be found again.
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    std::string text = round % 2 ? xml : sql;
    // Up to eight characters are replaced and the length stays the same. sizeof counts the
    // terminating NUL of the array, which the -1 leaves out of the choice.
    for (int k = 0; k < 8; ++k) text[rng() % text.size()] = noise[rng() % (sizeof noise - 1)];
    workunit_header p(text, "workunit_header");
    (void)p;
  }
  EXPECT_EQ(xml_indent_level, 0);
}

// The classic locale whatever the process's global locale says.
TEST_F(WorkunitRecords, NumbersIgnoreTheGlobalLocale) {
  // Under this punctuation a stream that took the global locale would write 9765.625 as 9.765,625
  // and 1048576 as 1.048.576.
  struct comma_decimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  // The call returns the locale it replaces, kept for the way back. The new locale owns the facet
  // and deletes it, so there is no delete here.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new comma_decimal));
  const workunit_header h = whole_header();
  const std::string xml = h.print_xml(1, 1, 0, "workunit_header");
  workunit_header back(xml, "workunit_header");
  // Put back before the checks but after both the writing and the reading have run under the comma
  // locale; later tests would otherwise inherit it.
  std::locale::global(previous);
  EXPECT_NE(xml.find("<sample_rate>9765.625</sample_rate>"), std::string::npos);
  EXPECT_NE(xml.find("<nsamples>1048576</nsamples>"), std::string::npos);
  EXPECT_EQ(everything(back), everything(h));
}

// The codec's list encoders take the two value types that stand in lists.
TEST_F(WorkunitRecords, RecordListEncodersServeTheValueTypes) {
  const coordinate_t points[] = {point(1, 2, 3)};
  EXPECT_EQ(xml_encode_string(points, 1, x_xml_values),
            "<coordinate_t>\n  <time>1</time>\n  <ra>2</ra>\n  <dec>3</dec>\n</coordinate_t>\n");
  const chirp_parameter_t chirps[] = {chirp(0.5, 4), chirp(1, 8)};
  // In x-csv the records are still written as XML, and the comma comes after the line feed that
  // ends a record.
  const std::string csv = xml_encode_string(chirps, 2, x_csv);
  EXPECT_NE(csv.find("<chirp_parameter_t>"), std::string::npos);
  EXPECT_NE(csv.find("</chirp_parameter_t>\n,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("<fft_len_flags>8</fft_len_flags>"), std::string::npos) << csv;
  EXPECT_EQ(xml_indent_level, 0);
}

// ---- construction, copy and assignment --------------------------------------------------

TEST_F(WorkunitRecords, EncodingsOfListsByConstructor) {
  // Twelve values for sixteen columns: the four after the lists are missing and stay at their
  // defaults.
  receiver_config from_text(std::string("1,2,'r',0,0,0,0,0,0,0,LIST {1.5,2},LIST {3}"), "receiver_cfg");
  EXPECT_EQ(from_text.az_corr_coeff.encoding, x_hex);
  EXPECT_EQ(from_text.zen_corr_coeff.encoding, x_hex);
  EXPECT_EQ(from_text.az_corr_coeff.elements, (std::vector<float>{1.5f, 2.0f}));
  // A copy takes over the encodings; the assignment below takes the elements alone and keeps the
  // x-csv its target was built with.
  receiver_config copy(from_text);
  EXPECT_EQ(copy.az_corr_coeff.encoding, x_hex);
  receiver_config assigned;
  assigned = from_text;
  EXPECT_EQ(assigned.az_corr_coeff.encoding, x_csv);
  EXPECT_EQ(assigned.az_corr_coeff.elements, from_text.az_corr_coeff.elements);

  // A list written in x-hex reads back whole.
  receiver_config back;
  // The target's list starts as x-csv, so the reader has to go by the encoding attribute of the
  // element to get the values.
  back.parse_xml(from_text.print_xml(0, 0, 0, "r"), "r");
  EXPECT_EQ(back.az_corr_coeff.elements, from_text.az_corr_coeff.elements);
  EXPECT_EQ(back.zen_corr_coeff.elements, std::vector<float>{3.0f});

  // Lists of the record itself become x-hex even when the input does not mention them, here and
  // for the chirps below. The group's lists lie in nested records and keep their default encoding.
  data_description_t d(sql_value_list(std::vector<std::string>{"ROW(1)"}));
  EXPECT_EQ(d.coords.encoding, x_hex);
  workunit_grp grp(std::string("1"), "group_info");
  EXPECT_EQ(grp.data_desc.coords.encoding, x_xml_values);
  EXPECT_EQ(grp.analysis_cfg.record.chirps.encoding, x_xml_values);
  analysis_config an(std::string("<a><id>3</id></a>"), "a");
  EXPECT_EQ(an.chirps.encoding, x_hex);
}

TEST_F(WorkunitRecords, FloatListValuesAsEachFormCarriesThem) {
  receiver_config r;
  r.parse(std::string("0,0,'',0,0,0,0,0,0,0,LIST {0.1,1.2345678},LIST {}"));
  EXPECT_EQ(r.az_corr_coeff[0], 0.1f);
  EXPECT_EQ(r.az_corr_coeff[1], 1.2345678f);
  // The SQL form gives 14 significant digits, more than a float needs to come back exactly; 0.1f
  // therefore shows as 0.10000000149012.
  EXPECT_NE(r.print(0, 0, 0).find(",LIST {0.10000000149012,1.2345677614212},"), std::string::npos);
  receiver_config back;
  back.parse_xml(r.print_xml(0, 0, 0, "r"), "r");
  // Six digits are enough for 0.1f, whose nearest short text is 0.1, while 1.2345677 is rounded to
  // 1.23457.
  EXPECT_EQ(back.az_corr_coeff[0], 0.1f);
  EXPECT_EQ(back.az_corr_coeff[1], 1.23457f) << "x-csv carries six significant digits";
}

TEST_F(WorkunitRecords, CopiesAreDeepAndIndependent) {
  workunit_header src = whole_header();
  src.header_number = 4;
  workunit_header copy(src);
  EXPECT_EQ(everything(copy), everything(src));
  EXPECT_EQ(copy.header_number, -1);
  workunit_grp& g = copy.group_info.record;
  // References hold a pointer to their own record's key. At the levels checked here it has to lead
  // into the copy and not into src.
  EXPECT_EQ(copy.group_info.key_ref, &g.id);
  EXPECT_EQ(g.tape_info.key_ref, &g.tape_info.record.id);
  EXPECT_EQ(g.analysis_cfg.key_ref, &g.analysis_cfg.record.id);
  for (const chirp_parameter_t& c : g.analysis_cfg.record.chirps) EXPECT_EQ(c.self_ref.get(), &c);

  g.data_desc.coords.clear();
  std::strcpy(g.name, "changed");
  g.tape_info.record.id = 60;
  // If the copy's key form followed a pointer left on src, it would still print 6.
  EXPECT_NE(g.print_xml(0, 0, 0, "g").find("<tape_info><id>60</id></tape_info>"), std::string::npos);
  EXPECT_EQ(src.group_info.record.data_desc.coords.size(), 3u);
  EXPECT_STREQ(src.group_info.record.name, "group");
  EXPECT_EQ(src.group_info.record.tape_info.record.id, 6);

  workunit_header& self = copy;
  const std::string before = everything(copy);
  // Source and target are one object here; an assignment that cleared the lists before copying
  // would lose them.
  copy = self;
  EXPECT_EQ(everything(copy), before);
}

TEST_F(WorkunitRecords, AssignedGroupPrintsTheSourcesKeysAndKeepsItsEncodings) {
  // Taken out of a temporary header, so pointers left over from it would dangle.
  workunit_grp b = whole_header().group_info.record;
  b.data_desc.coords.encoding = x_hex;
  b.receiver_cfg.record.az_corr_coeff.encoding = x_hex;
  workunit_grp a;
  a = b;
  // The expected text comes from a copy of b, which brings b's encodings along, with the two
  // encodings then set to what a had by default.
  EXPECT_EQ(a.print_xml(0, 1, 0, "g"), [&] {
    workunit_grp expected = b;  // same columns, a's encodings
    expected.data_desc.coords.encoding = x_xml_values;
    expected.receiver_cfg.record.az_corr_coeff.encoding = x_csv;
    return expected.print_xml(0, 1, 0, "g");
  }());
  EXPECT_EQ(a.data_desc.coords.encoding, x_xml_values);
  EXPECT_EQ(a.receiver_cfg.record.az_corr_coeff.encoding, x_csv);
  EXPECT_EQ(a.data_desc.coords.size(), 3u);
  EXPECT_EQ(a.tape_info.key_ref, &a.tape_info.record.id);
  EXPECT_EQ(*a.tape_info.key_ref, 6);
}

TEST_F(WorkunitRecords, SelfReferencesSurviveVectorGrowth) {
  std::vector<workunit_header> headers;
  // Growth moves the headers to new storage, and erasing the first assigns the others one place
  // down, so both construction and assignment have to set the pointers right.
  for (int i = 0; i < 9; ++i) headers.push_back(whole_header());
  headers.erase(headers.begin());
  for (const workunit_header& h : headers) {
    EXPECT_EQ(h.self_ref.get(), &h);
    EXPECT_EQ(h.subband_desc.self_ref.get(), &h.subband_desc);
    const workunit_grp& g = h.group_info.record;
    EXPECT_EQ(h.group_info.key_ref, &g.id);
    EXPECT_EQ(g.self_ref.get(), &g);
    EXPECT_EQ(g.data_desc.self_ref.get(), &g.data_desc);
    EXPECT_EQ(g.receiver_cfg.key_ref, &g.receiver_cfg.record.id);
    for (const coordinate_t& c : g.data_desc.coords) EXPECT_EQ(c.self_ref.get(), &c);
  }
}

TEST_F(WorkunitRecords, DataDescriptionListIsReplacedWhenRead) {
  data_description_t d = data_description();
  d.coords.push_back(point(7, 8, 9));
  data_description_t five;
  // With five points to start from, appending would give eight and overwriting in place would
  // leave five; replacement gives three.
  for (int i = 0; i < 5; ++i) five.coords.push_back(point(i, i, i));
  five.parse_xml(d.print_xml(0, 0, 0, "data_desc"), "data_desc");
  ASSERT_EQ(five.coords.size(), 3u);
  EXPECT_EQ(five.coords[2].dec, 9);

  // An absent list element empties the list, while an absent number keeps its value, as
  // time_recorded_jd does.
  five.parse_xml("<data_desc><nsamples>4</nsamples></data_desc>", "data_desc");
  EXPECT_TRUE(five.coords.empty());
  EXPECT_EQ(five.nsamples, 4);
  EXPECT_EQ(five.time_recorded_jd, 2455000.5);

  data_description_t shorter = data_description();
  // Five values for nine columns: the missing text and list are cleared, the missing nsamples
  // stays.
  shorter.parse(std::string("ROW(1,2,3,4,5)"));
  EXPECT_STREQ(shorter.time_recorded, "");
  EXPECT_TRUE(shorter.coords.empty());
  EXPECT_EQ(shorter.nsamples, 1048576);

  data_description_t long_text;
  long_text.parse(std::string("ROW(0,0,0,0,0,'") + std::string(300, 't') + "')");
  // The column holds 254 characters and its terminator; the rest of the 300 is dropped.
  EXPECT_EQ(std::string(long_text.time_recorded), std::string(254, 't'));
}

}  // namespace
