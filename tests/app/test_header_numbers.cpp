// The numeric header fields the run uses are judged from their text: a value
// that spells no finite number, or overflows a double, is named; text with
// no number at all, fields the run only carries and elements the record
// reader never takes pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/header_numbers.h"
#include "quorvex_run.h"

namespace {

// `text` with the content of the `nth` (from 0) element `name` replaced.
std::string with_element_text(std::string text, const std::string& name, int nth, const std::string& value) {
    const std::string start = "<" + name + ">";
    std::string::size_type at = text.find(start);
    for (int i = 0; i < nth && at != std::string::npos; ++i) at = text.find(start, at + 1);
    EXPECT_NE(at, std::string::npos) << name << " " << nth;
    if (at == std::string::npos) return text;
    at += start.size();
    return text.replace(at, text.find('<', at) - at, value);
}

struct used_field {
    const char* element;
    int nth;  // of the elements of that name in the work unit
    const char* name;
    bool real;
};

// Every numeric field the run reads, where the small work unit holds it.
const used_field used_fields[] = {
    {"center", 0, "swi.subband_center", true},
    {"base", 0, "swi.subband_base", true},
    {"sample_rate", 1, "swi.subband_sample_rate", true},  // the recorder's comes first
    {"true_angle_range", 0, "swi.true_angle_range", true},
    {"time_recorded_jd", 0, "swi.time_recorded_jd", true},
    {"nsamples", 0, "swi.nsamples", false},
    {"time", 0, "a time in swi.coords", true},
    {"time", 2, "a time in swi.coords", true},
    {"ra", 1, "an ra in swi.coords", true},
    {"dec", 2, "a dec in swi.coords", true},
    {"beam_width", 0, "swi.receiver_cfg.beam_width", true},
    {"center_freq", 0, "swi.receiver_cfg.center_freq", true},
    {"ifft_len", 0, "swi.ifft_len", false},
    {"wu_bits_per_sample", 0, "swi.bits_per_sample", false},
    {"spike_thresh", 0, "swi.analysis_cfg.spike_thresh", true},
    {"autocorr_thresh", 0, "swi.analysis_cfg.autocorr_thresh", true},
    {"autocorr_per_spectrum", 0, "swi.analysis_cfg.autocorr_per_spectrum", false},
    {"autocorr_fftlen", 0, "swi.analysis_cfg.autocorr_fftlen", false},
    {"gauss_null_chi_sq_thresh", 0, "swi.analysis_cfg.gauss_null_chi_sq_thresh", true},
    {"gauss_chi_sq_thresh", 0, "swi.analysis_cfg.gauss_chi_sq_thresh", true},
    {"gauss_power_thresh", 0, "swi.analysis_cfg.gauss_power_thresh", true},
    {"gauss_peak_power_thresh", 0, "swi.analysis_cfg.gauss_peak_power_thresh", true},
    {"gauss_pot_length", 0, "swi.analysis_cfg.gauss_pot_length", false},
    {"pulse_thresh", 0, "swi.analysis_cfg.pulse_thresh", true},
    {"pulse_display_thresh", 0, "swi.analysis_cfg.pulse_display_thresh", true},
    {"pulse_max", 0, "swi.analysis_cfg.pulse_max", false},
    {"pulse_min", 0, "swi.analysis_cfg.pulse_min", false},
    {"pulse_fft_max", 0, "swi.analysis_cfg.pulse_fft_max", false},
    {"pulse_pot_length", 0, "swi.analysis_cfg.pulse_pot_length", false},
    {"triplet_thresh", 0, "swi.analysis_cfg.triplet_thresh", true},
    {"triplet_max", 0, "swi.analysis_cfg.triplet_max", false},
    {"triplet_min", 0, "swi.analysis_cfg.triplet_min", false},
    {"triplet_pot_length", 0, "swi.analysis_cfg.triplet_pot_length", false},
    {"pot_overlap_factor", 0, "swi.analysis_cfg.pot_overlap_factor", true},
    {"pot_t_offset", 0, "swi.analysis_cfg.pot_t_offset", true},
    {"pot_min_slew", 0, "swi.analysis_cfg.pot_min_slew", true},
    {"pot_max_slew", 0, "swi.analysis_cfg.pot_max_slew", true},
    {"chirp_resolution", 0, "swi.analysis_cfg.chirp_resolution", true},
    {"analysis_fft_lengths", 0, "swi.analysis_cfg.analysis_fft_lengths", false},
    {"bsmooth_boxcar_length", 0, "swi.analysis_cfg.bsmooth_boxcar_length", false},
    {"bsmooth_chunk_size", 0, "swi.analysis_cfg.bsmooth_chunk_size", false},
    {"chirp_limit", 1, "a chirp_limit in swi.analysis_cfg.chirps", true},
    {"fft_len_flags", 0, "an fft_len_flags in swi.analysis_cfg.chirps", false},
    {"pulse_beams", 0, "swi.analysis_cfg.pulse_beams", true},
    {"max_signals", 0, "swi.analysis_cfg.max_signals", false},
    {"credit_rate", 0, "swi.analysis_cfg.credit_rate", true},
};

std::string header_text() {
    wu_config config = small_wu_config();
    set_key(config, "chirps", "10:4088,20:8");
    return work_unit_text(config);
}

TEST(HeaderNumbers, AValidHeaderHasNoneThatIsNotFinite) { EXPECT_EQ(non_finite_header_field(header_text()), ""); }

// The spellings the C library reads as NaN or an infinity, in any case and
// either sign; reals also when they overflow.
TEST(HeaderNumbers, EveryFieldTheRunUsesIsNamedWhenItIsNotFinite) {
    const std::string text = header_text();
    const std::vector<std::string> spellings = {"nan", "-NaN", "nan(12)", "inf", "+Inf", "INFINITY", "  \n\t-infinity",
                                                "infinite"};
    const std::vector<std::string> overflows = {"1e400", "-1.5e309", "  99e999"};
    for (const used_field& f : used_fields) {
        SCOPED_TRACE(std::string(f.element) + " " + std::to_string(f.nth));
        const std::string expected = std::string(f.name) + " is not finite";
        for (const std::string& value : spellings)
            EXPECT_EQ(non_finite_header_field(with_element_text(text, f.element, f.nth, value)), expected) << value;
        for (const std::string& value : overflows) {
            // An integer reads the digits before the exponent.
            EXPECT_EQ(non_finite_header_field(with_element_text(text, f.element, f.nth, value)), f.real ? expected : "")
                << value;
        }
    }
}

TEST(HeaderNumbers, TextWithoutANumberCarriedFieldsAndUnreadElementsPass) {
    const std::string text = header_text();
    struct pass_case {
        const char* what;
        std::string text;
    } cases[] = {
        {"no number", with_element_text(text, "spike_thresh", 0, "none")},
        {"an empty element", with_element_text(text, "credit_rate", 0, "")},
        {"a sign alone", with_element_text(text, "pulse_thresh", 0, "-")},
        {"a number before the letters", with_element_text(text, "spike_thresh", 0, "12nan")},
        {"an underflow", with_element_text(text, "pot_min_slew", 0, "1e-400")},
        {"a word that begins like one", with_element_text(text, "spike_thresh", 0, "in")},
        {"the recorder's sample rate", with_element_text(text, "sample_rate", 0, "nan")},
        {"a receiver coordinate", with_element_text(text, "latitude", 0, "inf")},
        {"the tape", with_element_text(text, "start_time", 0, "nan")},
        {"the start position", with_element_text(text, "start_ra", 0, "inf")},
        {"the splitter's fft_len", with_element_text(text, "fft_len", 0, "nan")},
        {"a limit nothing reads", with_element_text(text, "max_triplets", 0, "inf")},
        {"a text column", with_element_text(text, "name", 0, "inf")},
        // The reader takes a column from the record's own children, the
        // first of its name.
        {"nested in an earlier column",
         with_element_text(text, "max_signals", 0, "30<credit_rate>nan</credit_rate>")},
        {"after the column's own element",
         with_element_text(text, "max_spikes", 0, "0</max_spikes><spike_thresh>nan</spike_thresh><max_spikes>0")},
        {"no header element", "<workunit_headers><spike_thresh>nan</spike_thresh></workunit_headers>"},
    };
    for (const pass_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(non_finite_header_field(c.text), "");
    }
}

// Each entry of a list is read on its own: the first entry that is not
// finite is named, wherever it stands.
TEST(HeaderNumbers, ListEntriesAreJudgedOneByOne) {
    const std::string text = header_text();
    EXPECT_EQ(non_finite_header_field(with_element_text(text, "chirp_limit", 0, "inf")),
              "a chirp_limit in swi.analysis_cfg.chirps is not finite");
    EXPECT_EQ(non_finite_header_field(with_element_text(text, "fft_len_flags", 1, "nan")),
              "an fft_len_flags in swi.analysis_cfg.chirps is not finite");
    // A coordinate in the list's element but outside any entry is not read.
    std::string outside = text;
    outside.insert(outside.find("</coords>"), "<ra>nan</ra>");
    EXPECT_EQ(non_finite_header_field(outside), "");
}

}  // namespace
