// One table over every record class of the schema: column count,
// placeholder texts, the default record's two text forms and a filled
// record's round trip through both.
//
// Each class is described by its columns, written by hand from the table
// definitions, one token per column:
//   name        number column            k:name   integer key (written with show_ids)
//   t:name      text column              kt:name  text key (always written)
//   r:name      reference, by its key    l:name   number list
//   b:name      blob                     L:name(cols)  record list of a value type
//   s:name(cols) sub-record of a value type
// The expected texts are built from these tokens, never from the classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "codec/xml_indent.h"
#include "schema/reduced.h"
#include "schema/science.h"
#include "schema/signals.h"
#include "schema/skymap.h"
#include "schema/tinysky.h"
#include "schema/workunit.h"

namespace {

// One parsed layout token. The column counts and expected texts come from a tree of these, where
// sub is non-empty only for tokens with a parenthesised list.
struct column {
  // The text key needs a letter of its own, because the first letter of its prefix "kt" is already
  // taken by the integer key.
  char kind;  // 'n', 'k', 't', 'K' (text key), 'r', 'l', 'L', 'b', 's'
  std::string name;
  std::vector<column> sub;  // columns of a sub-record or of a record list's elements
};

// Declared ahead because the two parsers call each other for nested lists. Both move the same pos,
// so each goes on where the other stopped.
std::vector<column> parse_columns(const std::string& layout, size_t& pos);

// Expects pos on the first character of a token and leaves it just past the token. From
// "L:chirps(chirp_limit fft_len_flags)" it makes kind 'L', name "chirps" and two sub-columns of
// kind 'n', with pos after the closing parenthesis.
column parse_column(const std::string& layout, size_t& pos) {
  column c;
  c.kind = 'n';
  // The search also stops at blanks and parentheses, so that a colon counts only when it belongs
  // to this token. In "version t:data_type" the blank is found first, and version stays a plain
  // number column.
  size_t colon = layout.find_first_of(": ()", pos);
  if (colon != std::string::npos && layout[colon] == ':') {
    const std::string prefix = layout.substr(pos, colon - pos);
    c.kind = prefix == "kt" ? 'K' : prefix[0];
    pos = colon + 1;
  }
  // The last token of a layout has no delimiter after it, so its name runs to the end of the text.
  size_t end = layout.find_first_of(" ()", pos);
  if (end == std::string::npos) end = layout.size();
  c.name = layout.substr(pos, end - pos);
  pos = end;
  if (pos < layout.size() && layout[pos] == '(') {
    ++pos;
    // The nested call stops on the closing parenthesis without consuming it, which is why pos is
    // moved once more afterwards. Without that step the enclosing list would take the parenthesis
    // for its own end and drop the columns that follow.
    c.sub = parse_columns(layout, pos);
    ++pos;  // ')'
  }
  return c;
}

// Reads columns until the text ends or a closing parenthesis is reached, which is left for
// parse_column to step over. An empty layout gives an empty list.
std::vector<column> parse_columns(const std::string& layout, size_t& pos) {
  std::vector<column> out;
  while (pos < layout.size() && layout[pos] != ')') {
    if (layout[pos] == ' ') {
      ++pos;
      continue;
    }
    out.push_back(parse_column(layout, pos));
  }
  return out;
}

std::vector<column> columns_of(const std::string& layout) {
  size_t pos = 0;
  return parse_columns(layout, pos);
}

// Values of a filled record: every column a number of its own, counted up.
struct filler {
  // One filler is handed down through the nested calls of sql_of, so the numbers run on into
  // sub-records and lists. As no two columns share a value, a swapped or lost column shows up in
  // the compared text.
  int next = 1;
  std::string number() { return std::to_string(next++); }
};

// SQL value text of a record with show_ids set; filled or all defaults.
// With no_refs, references (of this record, not of nested ones) are empty.
std::string sql_of(const std::vector<column>& cols, bool value_type, filler* fill, bool no_refs = false) {
  // A null fill means a default record. Value types are wrapped in ROW(), others are a bare list.
  // A filled workunit_header becomes 1,'t2',3,ROW(4,5,6,7),8.
  std::string out = value_type ? "ROW(" : "";
  for (size_t i = 0; i < cols.size(); ++i) {
    const column& c = cols[i];
    // The comma is written even when the column itself stays empty, because value text is read by
    // position. A default settings record with no_refs is therefore "0,0,,,,", its four references
    // empty but still counted.
    if (i) out += ",";
    switch (c.kind) {
      case 'r': if (!no_refs) out += fill ? fill->number() : "0"; break;
      case 'n': case 'k': out += fill ? fill->number() : "0"; break;
      case 't': case 'K': out += fill ? "'t" + fill->number() + "'" : "''"; break;
      // Two elements are enough to show that the separator and the order of a list survive. The
      // two numbers may be drawn in either order, which does no harm, as the same text is both the
      // input and the expected output.
      case 'l': out += fill ? "LIST {" + fill->number() + "," + fill->number() + "}" : "LIST {}"; break;
      case 'L': out += fill ? "LIST {" + sql_of(c.sub, true, fill) + "," + sql_of(c.sub, true, fill) + "}" : "LIST {}"; break;
      // A blob has the same text in a default and a filled record and draws no number from the
      // filler, so the comparison of value texts does not cover its bytes.
      case 'b': out += "<BYTE len=1>"; break;
      // Sub-records are value types, so they get their own ROW(). no_refs is not passed on, since
      // it applies to the outer record only.
      case 's': out += sql_of(c.sub, true, fill); break;
    }
  }
  return out + (value_type ? ")" : "");
}

// Indentation stops growing at 40 blanks, however deep the level.
std::string blanks(int level) { return std::string(std::min(level, 40), ' '); }

// XML of a default record written with show_ids set and references by key
// (or left out, with no_refs).
std::string default_xml(const std::vector<column>& cols, const std::string& tag, int level, bool no_refs = false) {
  // The tags of the record stand at the given level and its columns two blanks further in.
  // Sub-records recurse with that deeper level, so each nesting adds two more.
  std::string out = blanks(level) + "<" + tag + ">\n";
  const std::string in = blanks(level + 2);
  for (const column& c : cols) {
    switch (c.kind) {
      case 'n': case 'k': out += in + "<" + c.name + ">0</" + c.name + ">\n"; break;
      case 't': case 'K': out += in + "<" + c.name + "></" + c.name + ">\n"; break;
      // A reference nests its key in an id element. With no_refs the whole element is left out,
      // whereas in value text the comma of the reference remains.
      case 'r': if (!no_refs) out += in + "<" + c.name + "><id>0</id></" + c.name + ">\n"; break;
      case 's': out += default_xml(c.sub, c.name, level + 2); break;
      default: break;  // empty lists and blobs write nothing
    }
  }
  return out + blanks(level) + "</" + tag + ">\n";
}

int count_marks(const std::string& s) { return int(std::count(s.begin(), s.end(), '?')); }

// Holds one record class behind plain function objects, so that classes of unrelated types fit one
// table and one parameterised test. The layout is the hand-written side of each comparison, the
// functions are the side under test.
struct class_case {
  const char* name;
  bool value_type;
  const char* layout;
  std::function<std::string()> update_format, insert_format, field_marks;
  // The second argument is show_ids and the third no_refs, here as in default_print_xml.
  std::function<std::string(int, int, int)> default_print;
  std::function<std::string(int, int, int, const char*)> default_print_xml;
  // Reads the text into a default record, then writes it back: as value
  // text (sql) or, after a trip through XML, as value text again.
  std::function<std::string(const std::string&)> sql_round_trip, xml_round_trip;
  // The same XML trip from a record built by the text constructor, whose
  // own lists and blobs start in x-hex.
  std::function<std::string(const std::string&)> built_xml_round_trip;
};

// Binds the static and member functions of T into a class_case. The lambdas capture nothing and
// create their records on each call, so no state passes from one test to the next.
template <class T>
class_case make(const char* name, bool value_type, const char* layout) {
  // The initialisers follow the order of the fields: the three descriptions, then one empty
  // function for each of the eight members assigned below. A new member needs its place in both.
  class_case c{name, value_type, layout, {}, {}, {}, {}, {}, {}, {}, {}};
  c.update_format = [] { return T::update_format(); };
  c.insert_format = [] { return T::insert_format(); };
  c.field_marks = [] { return T::field_marks(); };
  c.default_print = [](int f, int s, int n) { return T().print(f, s, n); };
  c.default_print_xml = [](int f, int s, int n, const char* tag) { return T().print_xml(f, s, n, tag); };
  // Parses and prints twice, so that the printed text is itself shown to be readable. Keys are
  // written, since the filled text has a number for them too.
  c.sql_round_trip = [](const std::string& text) {
    T first;
    first.parse(text);
    T second;
    second.parse(first.print(0, 1, 0));
    return second.print(0, 1, 0);
  };
  // Reads the same XML in two ways, by parse_xml into a default record and by the text
  // constructor. If the results differ, both are returned in one string, which cannot equal the
  // expected text and shows the two side by side in the failure message.
  c.xml_round_trip = [](const std::string& text) {
    T first;
    first.parse(text);
    const std::string xml = first.print_xml(0, 1, 0, "record");
    T second;
    second.parse_xml(xml, "record");
    T third(xml, "record");
    const std::string a = second.print(0, 1, 0), b = third.print(0, 1, 0);
    return a == b ? a : a + " | from the text constructor: " + b;
  };
  c.built_xml_round_trip = [](const std::string& text) {
    // The filled value text contains no "none" element, so the constructor has to take it as SQL
    // value text rather than as XML.
    const T built(text, "none");
    const T back(built.print_xml(0, 1, 0, "record"), "record");
    return back.print(0, 1, 0);
  };
  return c;
}

// These layouts are macros because adjacent string literals join at compile time, which lets the
// longer ones be put together from the shorter. The order of the columns matters, as value text
// carries no names.
#define SIGNAL_HEAD "k:id r:result_id peak_power mean_power time ra decl q_pix"
#define SIGNAL_TAIL "freq detection_freq barycentric_freq fft_len chirp_rate rfi_checked rfi_found reserved"
#define SPIKE SIGNAL_HEAD " " SIGNAL_TAIL
// The delay column stands between head and tail, not at the end, so AUTOCORR cannot be built on
// SPIKE as the other signal layouts are.
#define AUTOCORR SIGNAL_HEAD " delay " SIGNAL_TAIL
#define TRIPLET SPIKE " period"
#define GAUSSIAN_SMALL SPIKE " sigma chisqr null_chisqr score max_power"
// The small variants of the Gaussian and the pulse lack the blob, and the small pulse lacks
// len_prof as well, so the full layouts extend the small ones.
#define GAUSSIAN GAUSSIAN_SMALL " b:pot"
#define PULSE_SMALL SPIKE " period snr thresh score"
#define PULSE PULSE_SMALL " len_prof b:pot"
#define META                                                                                                \
  "k:id version time_last_updated num_spikes num_spike_b_multiplets best_spike_b_mp_score "                 \
  "num_spike_nb_multiplets best_spike_nb_mp_score spike_high_id num_gaussians num_gaussian_b_multiplets "   \
  "best_gaussian_b_mp_score num_gaussian_nb_multiplets best_gaussian_nb_mp_score gaussian_high_id "         \
  "num_pulses num_pulse_b_multiplets best_pulse_b_mp_score num_pulse_nb_multiplets best_pulse_nb_mp_score " \
  "pulse_high_id num_triplets num_triplet_b_multiplets best_triplet_b_mp_score num_triplet_nb_multiplets "  \
  "best_triplet_nb_mp_score triplet_high_id num_stars best_star_score meta_score rfi_clean state"
#define COORDINATE "time ra dec"
#define SUBBAND "number center base sample_rate"
// Also used inside the parentheses of data_desc in workunit_grp, where its coords list makes a
// second level of nesting for the parser.
#define DATA_DESC \
  "start_ra start_dec end_ra end_dec true_angle_range t:time_recorded time_recorded_jd nsamples L:coords(" COORDINATE ")"

// The table is built on the first call, so it is ready whenever test registration asks for it. In
// each row that is not a value type the key must be the first column, since the tests look for it
// in cols[0].
const std::vector<class_case>& all_classes() {
  static const std::vector<class_case> table = {
      make<coordinate_t>("coordinate_t", true, COORDINATE),
      make<chirp_parameter_t>("chirp_parameter_t", true, "chirp_limit fft_len_flags"),
      make<subband_description_t>("subband_description_t", true, SUBBAND),
      make<data_description_t>("data_description_t", true, DATA_DESC),
      make<receiver_config>("receiver_config", false,
                            "k:id z8_id t:name beam_width center_freq latitude longitude elevation diameter "
                            "az_orientation l:az_corr_coeff l:zen_corr_coeff array_az_ellipse array_za_ellipse "
                            "array_angle min_vgc"),
      make<recorder_config>("recorder_config", false, "k:id t:name bits_per_sample sample_rate beams version"),
      make<splitter_config>("splitter_config", false,
                            "k:id version t:data_type fft_len ifft_len t:filter t:window samples_per_wu highpass "
                            "t:blanker_filter pfb_ntaps pfb_width_factor wu_bits_per_sample"),
      make<analysis_config>(
          "analysis_config", false,
          "k:id spike_thresh spikes_per_spectrum autocorr_thresh autocorr_per_spectrum autocorr_fftlen "
          "gauss_null_chi_sq_thresh gauss_chi_sq_thresh gauss_power_thresh gauss_peak_power_thresh "
          "gauss_pot_length pulse_thresh pulse_display_thresh pulse_max pulse_min pulse_fft_max pulse_pot_length "
          "triplet_thresh triplet_max triplet_min triplet_pot_length pot_overlap_factor pot_t_offset pot_min_slew "
          "pot_max_slew chirp_resolution analysis_fft_lengths bsmooth_boxcar_length bsmooth_chunk_size "
          "L:chirps(chirp_limit fft_len_flags) pulse_beams max_signals max_spikes max_autocorr max_gaussians "
          "max_pulses max_triplets keyuniq credit_rate"),
      make<science_config>(
          "science_config", false,
          "k:id active t:qpix_scheme qpix_nside fpix_width total_bandwidth freq_uncertainty fwhm_beamwidth "
          "sky_disc_radius observable_sky epoch bary_chirp_window bary_freq_window nonbary_freq_window "
          "spike_obs_duration spike_obs_interval gauss_obs_duration gauss_obs_interval pulse_obs_duration "
          "pulse_obs_interval triplet_obs_duration triplet_obs_interval min_spike_id min_autocorr_id "
          "min_gaussian_id min_pulse_id min_triplet_id min_app_version t:info_xml"),
      make<candidate_t>("candidate_t", true, "type id num_obs score is_rfi"),
      make<meta_candidate>("meta_candidate", false, META),
      make<meta_candidate_tinysky>("meta_candidate_tinysky", false, META),
      make<multiplet>("multiplet", false,
                      "k:id version signal_type mp_type qpix freq_win mean_ra mean_decl ra_stddev decl_stddev "
                      "mean_angular_distance angular_distance_stddev mean_frequency frequency_stddev mean_chirp "
                      "chirp_stddev mean_period period_stddev mean_snr snr_stddev mean_threshold threshold_stddev "
                      "score num_detections l:signal_ids"),
      make<star>("star", false,
                 "k:id t:object_type t:catalog_name catalog_number t:object_name ra decl qpix v_mag b_minus_v "
                 "parallax t:stellar_type planets score"),
      make<candidate_count>(
          "candidate_count", false,
          "k:id spikes gaussians pulses triplets spike_barycentric_multiplets gaussian_barycentric_multiplets "
          "pulse_barycentric_multiplets triplet_barycentric_multiplets spike_nonbarycentric_multiplets "
          "gaussian_nonbarycentric_multiplets pulse_nonbarycentric_multiplets triplet_nonbarycentric_multiplets "
          "stars time_last_updated"),
      make<tape>("tape", false, "k:id t:name start_time last_block_time last_block_done missed tape_quality beam"),
      make<settings>("settings", false, "k:id active r:recorder_cfg r:splitter_cfg r:analysis_cfg r:receiver_cfg"),
      make<workunit_grp>("workunit_grp", false,
                         "k:id r:tape_info t:name s:data_desc(" DATA_DESC ") r:receiver_cfg r:recorder_cfg "
                         "r:splitter_cfg r:analysis_cfg sb_id iq_modified alfa_filter_bank"),
      make<workunit_header>("workunit_header", false, "k:id t:name r:group_info s:subband_desc(" SUBBAND ") sb_id"),
      make<result>("result", false,
                   "k:id boinc_result r:wuid received hostid versionid return_code overflow reserved sb_id"),
      make<triplet>("triplet", false, TRIPLET),
      make<triplet_small>("triplet_small", false, TRIPLET),
      make<gaussian>("gaussian", false, GAUSSIAN),
      make<gaussian_small>("gaussian_small", false, GAUSSIAN_SMALL),
      make<pulse>("pulse", false, PULSE),
      make<pulse_small>("pulse_small", false, PULSE_SMALL),
      make<qvx_pointing>("qvx_pointing", false, "k:time_id time ra dec q_pix angle_range bad"),
      make<sky_map>("sky_map", false,
                    "k:npix qpix fpix spike_max_id gaussian_max_id pulse_max_id triplet_max_id spike_count "
                    "gaussian_count pulse_count triplet_count new_data score"),
      make<hotpix>("hotpix", false, "k:id last_hit_time"),
      make<hotpix_tinysky>("hotpix_tinysky", false, "k:id last_hit_time"),
      make<spike>("spike", false, SPIKE),
      make<spike_small>("spike_small", false, SPIKE),
      make<autocorr>("autocorr", false, AUTOCORR),
      make<autocorr_small>("autocorr_small", false, AUTOCORR),
      make<classic_versions>("classic_versions", false,
                             "k:id ver_major ver_minor platformid t:comment t:filename t:md5_cksum t:sum_cksum "
                             "t:cksum_cksum file_cksum"),
      make<classic_active_versions>("classic_active_versions", false, "k:id versionid ver_major ver_minor"),
      make<classic_active_versionids>("classic_active_versionids", false, "k:id versionid"),
      make<rfi_zone>("rfi_zone", false,
                     "k:id min_receiver_z8id max_receiver_z8id min_splitter_config max_splitter_config "
                     "min_analysis_config max_analysis_config min_tape_id max_tape_id min_workunit_id "
                     "max_workunit_id min_result_id max_result_id min_time max_time central_baseband_freq "
                     "baseband_freq_width central_detection_freq detection_freq_width central_period period_width "
                     "fft_len_flags signal_type_flags ra dec angular_distance"),
      make<bad_data>("bad_data", false, "kt:name beam t:reason"),
      make<spike_tinysky>("spike_tinysky", false, SPIKE),
      make<gaussian_tinysky>("gaussian_tinysky", false, GAUSSIAN),
      make<pulse_tinysky>("pulse_tinysky", false, PULSE),
      make<triplet_tinysky>("triplet_tinysky", false, TRIPLET),
      make<autocorr_tinysky>("autocorr_tinysky", false, AUTOCORR),
  };
  return table;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// class_case. Failures then name the class instead of dumping the bytes of the parameter.
void PrintTo(const class_case& c, std::ostream* os) { *os << c.name; }

class AllClasses : public ::testing::TestWithParam<class_case> {};

// Only top-level columns count. workunit_header has five marks, its subband_desc being a single
// one despite the four columns inside.
TEST_P(AllClasses, PlaceholderTextsCountTheColumns) {
  const class_case& c = GetParam();
  const int n = int(columns_of(c.layout).size());
  std::string marks;
  for (int i = 0; i < n; ++i) marks += i ? ",?" : "?";
  EXPECT_EQ(c.field_marks(), marks);
  // Value types have no key, so nothing is left out of an update and both formats are the same
  // ROW.
  if (c.value_type) {
    EXPECT_EQ(c.update_format(), "ROW(" + marks + ")");
    EXPECT_EQ(c.insert_format(), "ROW(" + marks + ")");
  } else {
    // An update leaves out the key, an insert includes it. Together the three checks fix the
    // update format as exactly n - 1 marks joined by commas.
    EXPECT_EQ(count_marks(c.update_format()), n - 1);
    EXPECT_EQ(c.insert_format(), "?," + c.update_format());
    EXPECT_EQ(c.insert_format(), marks);
  }
}

TEST_P(AllClasses, DefaultRecordPrint) {
  const class_case& c = GetParam();
  const std::vector<column> cols = columns_of(c.layout);
  const std::string with_ids = sql_of(cols, c.value_type, nullptr);
  EXPECT_EQ(c.default_print(0, 1, 0), with_ids);
  if (c.value_type) {
    EXPECT_EQ(c.default_print(1, 0, 1), with_ids) << "value types ignore the flags";
  } else if (cols[0].kind == 'k') {
    // The default key prints as the single character "0", so cutting one character leaves the
    // comma. For hotpix "0,0" becomes ",0".
    EXPECT_EQ(c.default_print(0, 0, 0), with_ids.substr(1)) << "no key, its comma kept";
  } else {
    // Reached by bad_data, whose key is a text, so its default record stays '',0,'' without
    // show_ids.
    EXPECT_EQ(c.default_print(0, 0, 0), with_ids) << "a text key is always written";
  }
  if (!c.value_type) {
    // The first flag and no_refs are both set here, and the references must still come out empty,
    // each with its comma.
    EXPECT_EQ(c.default_print(1, 1, 1), sql_of(cols, false, nullptr, true)) << "no_refs wins";
  }
}

TEST_P(AllClasses, DefaultRecordPrintXml) {
  const class_case& c = GetParam();
  const std::vector<column> cols = columns_of(c.layout);
  EXPECT_EQ(c.default_print_xml(0, 1, 0, "record"), default_xml(cols, "record", 0));
  {
    // The indentation level is global. It is raised by 6 to imitate a record written inside
    // another element, whose lines must then all start deeper.
    xml_indent(6);
    const std::string nested = c.default_print_xml(0, 1, 0, "record");
    // A shift of 0 only reads the level, which shows that print_xml put it back after its own
    // nesting.
    EXPECT_EQ(xml_indent(0), blanks(6));
    // Undoes the shift, or the later tests in this process would start at level 6. The check
    // before it is an EXPECT, so a failure there does not skip this line.
    xml_indent(-6);
    EXPECT_EQ(nested, default_xml(cols, "record", 6));
  }
  std::vector<column> without_key = cols;
  // In XML a hidden key disappears as a whole element, with no trace like the comma in value text.
  // Value types and text keys keep all their columns.
  if (!c.value_type && cols[0].kind == 'k') without_key.erase(without_key.begin());
  EXPECT_EQ(c.default_print_xml(0, 0, 0, "record"), default_xml(without_key, "record", 0));
  EXPECT_EQ(c.default_print_xml(1, 0, 1, "record"), default_xml(without_key, "record", 0, true)) << "no_refs wins";
}

// The text sent in holds every column, keys and references included, so equality means that
// nothing was lost, moved or altered on the way. The three trips differ in how the records are
// created and which text form lies between.
TEST_P(AllClasses, FilledRecordRoundTripsThroughBothTextForms) {
  const class_case& c = GetParam();
  filler fill;
  const std::string filled = sql_of(columns_of(c.layout), c.value_type, &fill);
  EXPECT_EQ(c.sql_round_trip(filled), filled);
  EXPECT_EQ(c.xml_round_trip(filled), filled);
  EXPECT_EQ(c.built_xml_round_trip(filled), filled);
}

// The class name becomes the suffix of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Schema, AllClasses, ::testing::ValuesIn(all_classes()),
                         [](const ::testing::TestParamInfo<class_case>& info) { return info.param.name; });

// Sorting comes first because std::unique finds only neighbouring duplicates. It returns the end
// of the range when there are none.
TEST(AllClassesTable, HoldsEveryClassOnce) {
  std::vector<std::string> names;
  for (const class_case& c : all_classes()) names.push_back(c.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  // The count is kept by hand and has to change with every row added to or taken from the table,
  // so that a row cannot vanish unnoticed.
  EXPECT_EQ(names.size(), 44u);
}

}  // namespace
