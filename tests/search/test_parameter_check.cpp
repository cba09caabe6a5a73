// The search's part of the header check: analysis parameters that would
// make the plan or the power-over-time searches divide by zero, loop for
// ever, overrun their arrays or exhaust memory are refused with a reason.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "plan_test_support.h"
#include "search/plan/parameter_check.h"

namespace {

// One row of the table: a work unit that differs from the test's usual one by a single edit, and
// the verdict the check must give on it. The edit works in place on a whole WORKUNIT_INFO, so a
// row can change the angle range, the sample count or the chirps as well as the analysis
// configuration.
struct check_case {
    const char* name;
    std::function<void(WORKUNIT_INFO&)> edit;
    const char* reason;  // null: accepted
};

const double inf = std::numeric_limits<double>::infinity();
// Any ordered comparison with a value that is not a number is false, so a plain test for <= 0
// would let it pass. The rows using this constant make sure it is refused where it matters, and
// accepted where it does no harm, as in a chirp limit.
const double nan = std::numeric_limits<double>::quiet_NaN();

// The expected texts are compared in full, so rewording a reason in the check means changing it
// here too. This one also answers for resolutions that are infinite or not a number, although its
// words speak only of <= 0.
const char* const resolution = "swi.analysis_cfg.chirp_resolution <= 0";
const char* const beams = "swi.analysis_cfg.pulse_beams <= 0";
// Both ends of the range belong to it: the rows accept 0 and 65536 and refuse -1 and 65537. The
// triplet limit below is probed in the same way.
const char* const pulse_pot = "swi.analysis_cfg.pulse_pot_length not in 0 .. 65536";
const char* const triplet_pot = "swi.analysis_cfg.triplet_pot_length not in 0 .. 65536";
const char* const step = "swi.analysis_cfg.chirps: chirp step <= 0";
// Kept apart from the step reason because the two can differ: every length that an entry walks may
// have a positive step while the unit, which also depends on lengths that no entry walks, is still
// 0.
const char* const unit = "swi.analysis_cfg.chirps: chirp rate unit <= 0";
// Expected whenever the entries leave nothing to do: no entries, no length flags, flags that name
// only lengths outside the analysed ones, or limits that are all negative.
const char* const no_plan = "swi.analysis_cfg.chirps: no chirp rate and FFT length to search";

// Angle range 0 with the slew 0 inside the Gaussian range: the Gaussian
// lengths (up to 16) would integrate for ever, so their chirp step is 0.
// The slew of 1 degree per second inside the Gaussian range: lengths 8 and
// 16 fit Gaussians, a beam of 13.6 Gaussian bins (sigma_bins 14), centres
// 14 ... 49 at pot_t_offset 1.
void gaussian_capable(WORKUNIT_INFO& i) {
    // With a beam of 13.6 bins, offset 1 gives a first centre of 14 and a last one of 49, its
    // mirror image in a series of 64 (63 - 14). Offset 2.3 gives 31.28, so centres 31 and 32
    // remain; offset 2.4 gives 32.64, which rounds to 33, past its mirror image 30, and no centre
    // is left.
    i.analysis_cfg.pot_min_slew = 0.5;
    i.analysis_cfg.pot_max_slew = 3.0;
    // All four thresholds are finite, so that the plain Gaussian-capable row is accepted and a
    // threshold row fails only through the one value it replaces.
    i.analysis_cfg.gauss_chi_sq_thresh = 1.42;
    i.analysis_cfg.gauss_null_chi_sq_thresh = 2.22;
    i.analysis_cfg.gauss_power_thresh = 3.0;
    i.analysis_cfg.gauss_peak_power_thresh = 3.2;
}

// Windows of 64 on the series of 128 of length 8, which folds pulses.
const char* const window_step = "swi.analysis_cfg.pot_overlap_factor: power-over-time window step <= 0";

void stationary_gaussian(WORKUNIT_INFO& i) {
    // Both angle ranges are set, so that they stay equal. The slew range below has to start at
    // exactly 0 to take in a sky that does not move.
    i.angle_range = i.true_angle_range = 0.0;
    i.analysis_cfg.pot_min_slew = 0.0;
    i.analysis_cfg.pot_max_slew = 1.0;
}

// Many rows come in pairs on either side of a limit, so that a bound moved by one shows up. For
// the overlap, length 16 has windows of 32: a factor of 0.97 gives 31.04, rounded to 31, and
// leaves a step of 1, while 0.99 gives 31.68, rounded to 32, and leaves a step of 0.
std::vector<check_case> check_cases() {
    // Turns an edit of the analysis configuration alone into an edit of the whole work unit. The
    // inner function is captured by value because the row is called after this function has
    // returned.
    auto cfg = [](std::function<void(analysis_config&)> f) { return [f](WORKUNIT_INFO& i) { f(i.analysis_cfg); }; };
    // Makes the work unit fit Gaussians first and applies the row's own edit second. The order
    // matters: the other way round, gaussian_capable would overwrite a threshold that the row had
    // just set to infinity.
    auto gaussian = [](std::function<void(WORKUNIT_INFO&)> f) {
        return [f](WORKUNIT_INFO& i) {
            gaussian_capable(i);
            f(i);
        };
    };
    // A local needs capturing, and the row that uses it takes it by value, so the copy outlives
    // this function.
    const double nan_value = nan;
    // The limit of 10000000 plan steps holds for the sum over all entries. One entry of limit 1e6
    // for both lengths makes 6 × 1e6 + 2 = 6,000,002 steps and would pass alone; the last row has
    // two of them, 12,000,004 together, and is refused.
    return {
        {"the example", [](WORKUNIT_INFO&) {}, nullptr},
        {"chirp resolution 0", cfg([](analysis_config& a) { a.chirp_resolution = 0; }), resolution},
        {"chirp resolution negative", cfg([](analysis_config& a) { a.chirp_resolution = -0.333; }), resolution},
        {"chirp resolution not a number", cfg([](analysis_config& a) { a.chirp_resolution = nan; }), resolution},
        {"chirp resolution infinite", cfg([](analysis_config& a) { a.chirp_resolution = inf; }), resolution},
        {"pulse_beams 0", cfg([](analysis_config& a) { a.pulse_beams = 0; }), beams},
        {"pulse_beams negative", cfg([](analysis_config& a) { a.pulse_beams = -1; }), beams},
        {"pulse_beams not a number", cfg([](analysis_config& a) { a.pulse_beams = nan; }), beams},
        {"pulse_beams infinite", cfg([](analysis_config& a) { a.pulse_beams = inf; }), beams},
        {"pulse_min 0", cfg([](analysis_config& a) { a.pulse_min = 0; }), "swi.analysis_cfg.pulse_min <= 0"},
        {"pulse_min negative", cfg([](analysis_config& a) { a.pulse_min = -16; }), "swi.analysis_cfg.pulse_min <= 0"},
        {"pulse_max 0", cfg([](analysis_config& a) { a.pulse_max = 0; }), "swi.analysis_cfg.pulse_max <= 0"},
        {"triplet_min 0", cfg([](analysis_config& a) { a.triplet_min = 0; }), "swi.analysis_cfg.triplet_min <= 0"},
        {"gauss_pot_length 0", cfg([](analysis_config& a) { a.gauss_pot_length = 0; }), "swi.analysis_cfg.gauss_pot_length <= 0"},
        {"gauss_pot_length negative", cfg([](analysis_config& a) { a.gauss_pot_length = -64; }), "swi.analysis_cfg.gauss_pot_length <= 0"},
        {"gauss_pot_length 65536", cfg([](analysis_config& a) { a.gauss_pot_length = 65536; }), nullptr},
        {"gauss_pot_length 65537", cfg([](analysis_config& a) { a.gauss_pot_length = 65537; }), "swi.analysis_cfg.gauss_pot_length > 65536"},
        {"pulse_pot_length 0", cfg([](analysis_config& a) { a.pulse_pot_length = 0; }), nullptr},
        {"pulse_pot_length 65536", cfg([](analysis_config& a) { a.pulse_pot_length = 65536; }), nullptr},
        {"pulse_pot_length 65537", cfg([](analysis_config& a) { a.pulse_pot_length = 65537; }), pulse_pot},
        {"pulse_pot_length negative", cfg([](analysis_config& a) { a.pulse_pot_length = -1; }), pulse_pot},
        {"triplet_pot_length 0", cfg([](analysis_config& a) { a.triplet_pot_length = 0; }), nullptr},
        {"triplet_pot_length 65536", cfg([](analysis_config& a) { a.triplet_pot_length = 65536; }), nullptr},
        {"triplet_pot_length 65537", cfg([](analysis_config& a) { a.triplet_pot_length = 65537; }), triplet_pot},
        {"triplet_pot_length negative", cfg([](analysis_config& a) { a.triplet_pot_length = -256; }), triplet_pot},
        {"33 FFT lengths", [](WORKUNIT_INFO& i) { i.nsamples = 1ull << 40; i.analysis_cfg.analysis_fft_lengths = (1L << 33) - 1; },
         "swi.analysis_cfg.analysis_fft_lengths: more lengths than the table holds"},
        {"FFT length of all samples", cfg([](analysis_config& a) { a.analysis_fft_lengths = 8 | 16 | 1024; }), nullptr},
        {"FFT length above the samples", cfg([](analysis_config& a) { a.analysis_fft_lengths = 8 | 16 | 2048; }), "FFT length > swi.nsamples"},
        {"FFT length 2^40", [](WORKUNIT_INFO& i) { i.analysis_cfg.analysis_fft_lengths = (1L << 40) | 8; }, "FFT length > swi.nsamples"},
        {"infinite chirp limit", [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(1.0, 8), chirp_entry(inf, 16)}); },
         "swi.analysis_cfg.chirps: chirp_limit infinite"},
        {"chirp limit minus infinity walks nothing",
         [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(1.0, 8), chirp_entry(-inf, 16)}); }, nullptr},
        {"chirp limit not a number walks rate 0 only", [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(nan, 16)}); }, nullptr},
        {"walked chirp step 0", stationary_gaussian, step},
        {"walked chirp step negative",
         [](WORKUNIT_INFO& i) {
             // A negative angle range gives a negative slew, and the slew range is moved to -2 ..
             // 0 to contain it. The lengths then still count as fitting Gaussians, and their step
             // comes out below 0 instead of at 0.
             i.angle_range = i.true_angle_range = -1.0;
             i.analysis_cfg.pot_min_slew = -2.0;
             i.analysis_cfg.pot_max_slew = 0.0;
         },
         step},
        // A limit that is not a number plans rate 0 alone, which needs no
        // step; length 64 fits no Gaussians and, beyond the pulse cap, folds
        // no pulses.
        {"chirp step 0 of a length no entry walks",
         [](WORKUNIT_INFO& i) {
             stationary_gaussian(i);
             i.analysis_cfg.pulse_min = 64;
             i.analysis_cfg.analysis_fft_lengths = 8 | 16 | 64;
             // The negative limit keeps lengths 8 and 16, whose step is 0, from being walked. The
             // entry for 64 still plans rate 0, without which the row would be refused for having
             // no plan.
             set_chirps(i, {chirp_entry(-1.0, 8 | 16), chirp_entry(nan, 64)});
         },
         nullptr},
        // Length 64 is beyond the pulse cap and steps by its own duration;
        // the unit is still the 0 of the Gaussian lengths.
        {"chirp rate unit 0 from a length no entry walks",
         [](WORKUNIT_INFO& i) {
             stationary_gaussian(i);
             i.analysis_cfg.pulse_min = 64;
             i.analysis_cfg.analysis_fft_lengths = 8 | 16 | 64;
             // Only length 64 is walked, so the step check has nothing to refuse and the reason
             // must come from the unit.
             set_chirps(i, {chirp_entry(1.0, 64)});
         },
         unit},
        {"chirp rate index beyond an int", [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(1e10, 8 | 16)}); },
         "swi.analysis_cfg.chirps: chirp rate index beyond an int"},
        // Steps of 1 and 0.5: 6 × limit + 2 plan steps.
        {"9,600,002 plan steps", [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(1.6e6, 8 | 16)}); }, nullptr},
        {"12,000,002 plan steps", [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(2e6, 8 | 16)}); },
         "swi.analysis_cfg.chirps: more than 10000000 plan steps"},
        {"overlap as long as the window", cfg([](analysis_config& a) { a.pot_overlap_factor = 1.0; }), window_step},
        {"length 4 in a power-over-time pair",
         [](WORKUNIT_INFO& i) {
             // Each set bit is one FFT length. Length 4 has to be named both here and in the
             // chirps entry, since a length that only one of them names is not planned.
             i.analysis_cfg.analysis_fft_lengths = 4 | 8 | 16;
             set_chirps(i, {chirp_entry(1.0, 4 | 8 | 16)});
         },
         "swi.analysis_cfg.analysis_fft_lengths: FFT length below 8 in a power-over-time pair"},
        {"length 4 in no power-over-time pair",
         [](WORKUNIT_INFO& i) {
             i.analysis_cfg.analysis_fft_lengths = 4 | 8 | 16;
             set_chirps(i, {chirp_entry(1.0, 4 | 8 | 16)});
             // The longest series, that of length 4, has 1024 / 4 = 256 points, fewer than this
             // pulse minimum, so no length folds pulses. The low triplet maximum shuts out the
             // triplet search as well, and length 4 is then acceptable.
             i.analysis_cfg.pulse_min = 1000;
             i.analysis_cfg.triplet_max = 10;
         },
         nullptr},
        {"negative overlap", cfg([](analysis_config& a) { a.pot_overlap_factor = -655358.5; }),
         "swi.analysis_cfg.pot_overlap_factor < 0"},
        {"overlap not a number", cfg([](analysis_config& a) { a.pot_overlap_factor = nan; }),
         "swi.analysis_cfg.pot_overlap_factor < 0"},
        {"no overlap", cfg([](analysis_config& a) { a.pot_overlap_factor = 0.0; }), nullptr},
        {"autocorrelation as long as the samples", cfg([](analysis_config& a) { a.autocorr_fftlen = 1024; }), nullptr},
        {"autocorrelation longer than the samples", cfg([](analysis_config& a) { a.autocorr_fftlen = 16777216; }),
         "swi.analysis_cfg.autocorr_fftlen > swi.nsamples"},
        {"overlap longer than the window", cfg([](analysis_config& a) { a.pot_overlap_factor = 1.5; }), window_step},
        {"overlap just short of the window", cfg([](analysis_config& a) { a.pot_overlap_factor = 0.97; }), nullptr},
        // 0.99 rounds the overlap of length 16 (windows of 32) up to 32.
        {"overlap rounded up to the window", cfg([](analysis_config& a) { a.pot_overlap_factor = 0.99; }), window_step},
        {"overlap as long as the window where nothing folds or finds triplets",
         cfg([](analysis_config& a) {
             // The same factor is refused in an earlier row. Here no pulse or triplet search is
             // left to move a window along a series, so a step of 0 does no harm.
             a.pot_overlap_factor = 1.0;
             a.pulse_min = 1000;
             a.triplet_max = 10;
         }),
         nullptr},
        {"overlap as long as the window of a length no entry walks",
         [](WORKUNIT_INFO& i) {
             i.analysis_cfg.pot_overlap_factor = 1.0;
             i.analysis_cfg.analysis_fft_lengths = 8 | 16 | 1024;
             // Lengths 8 and 16 would have a window step of 0, but their negative limit plans
             // nothing. Length 1024 is walked, and its series is a single point.
             set_chirps(i, {chirp_entry(-1.0, 8 | 16), chirp_entry(1.0, 1024)});
         },
         nullptr},
        // A plan without a step: the run would search nothing and end with
        // a complete, empty result.
        {"no chirps entry", [](WORKUNIT_INFO& i) { set_chirps(i, {}); }, no_plan},
        {"fft_len_flags 0", [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(1.0, 0)}); }, no_plan},
        {"fft_len_flags naming no analysed length", [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(1.0, 32 | 64 | 4)}); }, no_plan},
        {"every chirp limit negative",
         [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(-1.0, 8), chirp_entry(-0.5, 16)}); }, no_plan},
        {"one analysed length planned", [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(-1.0, 8), chirp_entry(0.0, 16 | 64)}); }, nullptr},
        {"Gaussian-capable", gaussian([](WORKUNIT_INFO&) {}), nullptr},
        {"Gaussian centres before the series", gaussian([](WORKUNIT_INFO& i) { i.analysis_cfg.pot_t_offset = -1.0; }),
         "swi.analysis_cfg.pot_t_offset < 0"},
        {"Gaussian centres 31 and 32", gaussian([](WORKUNIT_INFO& i) { i.analysis_cfg.pot_t_offset = 2.3; }), nullptr},
        {"no Gaussian centres", gaussian([](WORKUNIT_INFO& i) { i.analysis_cfg.pot_t_offset = 2.4; }),
         "swi.analysis_cfg.pot_t_offset: no Gaussian centres"},
        // A beam of 0.6 degrees: sigma_bins 16, a box of 65 positions.
        {"no position outside the true mean's box", gaussian([](WORKUNIT_INFO& i) { i.beam_width = 0.6; }),
         "swi.analysis_cfg.gauss_pot_length < 4 * sigma_bins + 2"},
        {"gauss_pot_length 2", gaussian([](WORKUNIT_INFO& i) { i.analysis_cfg.gauss_pot_length = 2; }),
         "swi.analysis_cfg.gauss_pot_length < 3 with Gaussian FFT lengths"},
        {"Gaussian threshold not a number",
         gaussian([nan_value](WORKUNIT_INFO& i) { i.analysis_cfg.gauss_chi_sq_thresh = nan_value; }),
         "swi.analysis_cfg: a Gaussian threshold is not finite"},
        {"Gaussian threshold infinite",
         gaussian([](WORKUNIT_INFO& i) { i.analysis_cfg.gauss_peak_power_thresh = inf; }),
         "swi.analysis_cfg: a Gaussian threshold is not finite"},
        {"Gaussian parameters of a work unit that fits no Gaussians",
         cfg([](analysis_config& a) {
             // Built with cfg and not with gaussian, so the work unit fits no Gaussians. The same
             // two values are refused in the rows above that do fit them.
             a.pot_t_offset = -1.0;
             a.gauss_chi_sq_thresh = nan;
         }),
         nullptr},
        {"plan steps of several entries add up",
         [](WORKUNIT_INFO& i) { set_chirps(i, {chirp_entry(1e6, 8 | 16), chirp_entry(1e6, 8 | 16)}); },
         "swi.analysis_cfg.chirps: more than 10000000 plan steps"},
    };
}

// Every row starts from a fresh work unit, so no edit carries over to the next one. The
// expectations do not stop the loop, and the trace names the row, so one run reports all the rows
// that fail.
TEST(ParameterCheck, RefusesWhatThePlanCannotRun) {
    for (const check_case& c : check_cases()) {
        SCOPED_TRACE(c.name);
        WORKUNIT_INFO info = plan_test_info();
        c.edit(info);
        const char* why = check_search_parameters(info);
        // The reason is streamed only if the expectation fails, and then it is not null.
        if (c.reason == nullptr) {
            EXPECT_EQ(why, nullptr) << why;
        } else {
            // Compares the characters and not the pointers. A null result, meaning the check
            // accepted the parameters, counts as a mismatch here and is reported as one.
            EXPECT_STREQ(why, c.reason);
        }
        // The check fills no table of its own argument.
        EXPECT_EQ(info.num_fft_lengths, 0);
    }
}

}  // namespace
