// Finite header values that would still place a signal at a sky position,
// a frequency or over a recording length that is not finite are refused,
// naming the field; absurd values whose places stay finite, and values that
// only reach parts of the track the recording never uses, pass.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/signal_extremes.h"
#include "quorvex_run.h"
#include "schema/workunit.h"

namespace {

// A work unit's header as the run reads it, and its parameters; the
// parameters point into the header, so it stays where it was built.
struct read_header {
    workunit_header header;
    WORKUNIT_INFO info;
    explicit read_header(const wu_config& config)
        : header(work_unit_text(config), "workunit_header"), info(&header) {}
};

const char* verdict(const char* why) { return why == nullptr ? "" : why; }

struct place_case {
    const char* what;
    std::function<void(wu_config&)> configure;
    std::function<void(WORKUNIT_INFO&)> edit;
    const char* refusal;  // "" when it passes
};

void keys(wu_config&) {}
void as_read(WORKUNIT_INFO&) {}

const char* const ra_refusal = "swi.coords: ra over the recording not finite";
const char* const dec_refusal = "swi.coords: dec over the recording not finite";
const char* const length_refusal = "swi.subband_sample_rate: recording length not finite";
const char* const bin_refusal = "swi.subband_base: bin frequency not finite";
const char* const band_refusal = "swi.subband_base: band edges not finite";
const char* const drift_refusal = "swi.analysis_cfg.chirps: detection frequency not finite";

// A track of four points over a day: the recording (under half a second)
// uses only its first segment.
void day_long_track(wu_config& c) {
    set_key(c, "track_points", "4");
    set_key(c, "track_span_days", "1");
}

std::vector<place_case> place_cases() {
    return {
        {"an ordinary work unit", keys, as_read, ""},
        {"with the autocorrelation", [](wu_config& c) { set_key(c, "autocorr_fftlen", "2048"); }, as_read, ""},
        {"the generator's own defaults", [](wu_config& c) { c = wu_config(); }, as_read, ""},
        // Positions: a date far beyond the track extrapolates its last
        // segment; with an RA step of two billion hours that overflows.
        {"a date of 1e300 days", keys, [](WORKUNIT_INFO& i) { i.time_recorded_jd = 1e300; }, ""},
        {"a date of 1e300 days and an ra of 2^31 h",
         keys, [](WORKUNIT_INFO& i) { i.time_recorded_jd = 1e300; i.coords[1].ra = 2147483648.0; }, ra_refusal},
        {"a date of -1e300 days and an ra of 2^31 h",
         keys, [](WORKUNIT_INFO& i) { i.time_recorded_jd = -1e300; i.coords[1].ra = 2147483648.0; }, ra_refusal},
        {"dec steps beyond a double on the recording's segment", keys,
         [](WORKUNIT_INFO& i) { i.coords[0].dec = 1e308; i.coords[1].dec = -1e308; }, dec_refusal},
        {"ra steps beyond a double on the recording's segment", day_long_track,
         [](WORKUNIT_INFO& i) { i.coords[0].ra = -1e308; i.coords[1].ra = 1e308; }, ra_refusal},
        {"ra and dec steps beyond a double where the recording never is", day_long_track,
         [](WORKUNIT_INFO& i) {
             i.coords[2].ra = 1e308; i.coords[3].ra = -1e308;
             i.coords[2].dec = -1e308; i.coords[3].dec = 1e308;
         }, ""},
        // The recording's length, in double and in single precision.
        {"a sample rate of 1e-310", keys, [](WORKUNIT_INFO& i) { i.subband_sample_rate = 1e-310; }, length_refusal},
        {"a length beyond a float", keys, [](WORKUNIT_INFO& i) { i.subband_sample_rate = 1e-35; }, length_refusal},
        {"a length a float holds", keys, [](WORKUNIT_INFO& i) { i.subband_sample_rate = 1e-30; }, ""},
        // Frequencies: the outermost bins, the band's edges, the drift.
        {"a sample rate near the largest double", keys,
         [](WORKUNIT_INFO& i) { i.subband_sample_rate = 1.7e308; }, bin_refusal},
        {"the lowest bin below the lowest double", [](wu_config& c) { set_key(c, "ifft_len", "1"); },
         [](WORKUNIT_INFO& i) { i.subband_base = -DBL_MAX; i.subband_sample_rate = 1e300; }, bin_refusal},
        {"a band whose top passes the largest double",
         [](wu_config& c) { set_key(c, "analysis_fft_lengths", "1"); set_key(c, "chirps", "10:1"); },
         [](WORKUNIT_INFO& i) { i.subband_base = DBL_MAX; i.subband_sample_rate = 1e300; }, band_refusal},
        {"a chirp limit of 1e300 over half a second", [](wu_config& c) { set_key(c, "chirps", "1e300:4088"); },
         as_read, ""},
        {"a chirp limit of 1e300 over 1e10 seconds", [](wu_config& c) { set_key(c, "chirps", "1e300:4088"); },
         [](WORKUNIT_INFO& i) { i.subband_sample_rate = 4e-7; }, drift_refusal},
        {"a negative limit of -1e308 adds no drift", [](wu_config& c) { set_key(c, "chirps", "10:4088,-1e308:8"); },
         [](WORKUNIT_INFO& i) { i.subband_sample_rate = 4e-7; }, ""},
        // An autocorrelation is placed at the subband's centre, drifted too.
        {"a centre at the largest double with the autocorrelation",
         [](wu_config& c) { set_key(c, "autocorr_fftlen", "2048"); set_key(c, "chirps", "1e300:4088"); },
         [](WORKUNIT_INFO& i) { i.subband_center = DBL_MAX; }, drift_refusal},
        {"a centre at the largest double without it", [](wu_config& c) { set_key(c, "chirps", "1e300:4088"); },
         [](WORKUNIT_INFO& i) { i.subband_center = DBL_MAX; }, ""},
    };
}

TEST(SignalExtremes, FieldsThatPlaceASignalOutsideTheDoublesAreNamed) {
    for (const place_case& c : place_cases()) {
        SCOPED_TRACE(c.what);
        wu_config config = small_wu_config();
        c.configure(config);
        read_header read(config);
        c.edit(read.info);
        EXPECT_STREQ(verdict(non_finite_signal_place(read.info)), c.refusal);
    }
}

// The header check refuses with code 6 at its own line, naming the field.
TEST(SignalExtremes, TheHeaderCheckRefusesThem) {
    read_header read(small_wu_config());
    read.info.time_recorded_jd = 1e300;
    read.info.coords[1].ra = 2147483648.0;
    try {
        check_wu_header_values(read.info, true, 220);
        FAIL() << "not refused";
    } catch (const qvex_error& e) {
        EXPECT_EQ(e.code, QVEX_BAD_HEADER);
        EXPECT_EQ(e.line, 220);
        EXPECT_EQ(e.location, ra_refusal);
    }
}

}  // namespace
