// Shared fixtures of the run-state, state-file and checkpoint tests: a fresh
// working directory per test, a small plan, and best records with every
// column and ranking field filled.
#ifndef QVX_TESTS_APP_TEST_STATE_SUPPORT_H
#define QVX_TESTS_APP_TEST_STATE_SUPPORT_H

#include "app/best_signals.h"
#include "app/chirp_fft_plan.h"
#include "app/qvex_header.h"
#include "app/result_file.h"
#include "app/run_state.h"
#include "codec/xml_indent.h"
#include "tests/app/fresh_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace state_test {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

inline std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::string::size_type at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Power-over-time lengths of the test work unit.
constexpr long test_pulse_pot_length = 4;
constexpr long test_triplet_pot_length = 5;
constexpr int test_plan_steps = 10;
// The test work unit's signal limit: no restored counter may pass it.
constexpr long test_max_signals = 1000;

// A run in a fresh working directory: work-unit parameters, a plan of
// test_plan_steps steps, counters 0, the indentation at 0 and outfile open on
// "result.qvx" there. Everything is put back and removed afterwards.
class RunDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(enter_fresh_directory("qvx_state", dir_, previous_dir_));

        swi.analysis_cfg.pulse_pot_length = test_pulse_pot_length;
        swi.analysis_cfg.triplet_pot_length = test_triplet_pot_length;
        swi.analysis_cfg.autocorr_fftlen = 128;
        swi.analysis_cfg.max_signals = test_max_signals;
        swi.time_recorded_jd = 2455198.5;
        header_.name[0] = '\0';
        swi.header = &header_;

        plan_.assign(test_plan_steps, ChirpFftPair_t{});
        for (int i = 0; i < test_plan_steps; ++i) {
            plan_[i].chirp_rate = 0.25 * i;
            plan_[i].chirp_rate_ind = i;
            plan_[i].fft_len = 8 << (i % 4);
        }
        chirp_fft_pairs = plan_.data();
        num_cfft = test_plan_steps;

        zero_counters();
        flops = 0.0;
        result_overflowed = false;
        progress = 0.0;
        progress_weight = 1.0;
        xml_indent_level = 0;
        qvex_init_state();
    }

    void TearDown() override {
        if (outfile_is_open) {
            outfile.close();
            outfile_is_open = false;
        }
        chirp_fft_pairs = nullptr;
        num_cfft = 0;
        swi.header = nullptr;
        xml_indent_level = 0;
        ASSERT_EQ(chdir(previous_dir_.c_str()), 0);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    static void zero_counters() {
        signal_count = spike_count = autocorr_count = pulse_count = gaussian_count = triplet_count = 0;
    }

    // What a new process has before it reads the state file.
    static void forget_run_state() {
        zero_counters();
        flops = 0.0;
        result_overflowed = false;
        progress = 0.5;  // the reader starts it from 0
        reset_best_signals();
        analysis_state.icfft = 0;
        analysis_state.pot_freq_bin = -1;
        analysis_state.pot_activity = 0;
    }

    std::string dir_;
    std::string previous_dir_;
    workunit_header header_;
    std::vector<ChirpFftPair_t> plan_;
};

// Distinct values in every column of a signal record, offset by `base`.
template <typename Record>
void fill_signal_columns(Record& r, double base) {
    r.peak_power = base + 24.51612377166748;
    r.mean_power = base + 1.25;
    r.time = 2455198.51234567 + base;
    r.ra = 17.5 + base / 100;
    r.decl = -28.9 + base / 100;
    r.q_pix = 1000 + static_cast<long>(base);
    r.freq = 1420188256.8359375 + base;
    r.detection_freq = 1420188257.5 + base;
    r.barycentric_freq = 1420188258.25 + base;
    r.fft_len = 64;
    r.chirp_rate = -0.5 - base;
    r.rfi_checked = 1;
    r.rfi_found = 2;
    r.reserved = 3;
}

inline void set_pot(sqlblob<unsigned char>& pot, std::vector<unsigned char> bytes) {
    pot = sqlblob<unsigned char>(std::string(bytes.begin(), bytes.end()), x_csv);
}

// Fills every best record: columns, blobs, ranking fields (with values that
// six decimals would not keep) and both kinds of power-over-time arrays.
inline void fill_best_records() {
    fill_signal_columns(*best_spike, 1);
    best_spike->score = best_spike->peak_power;
    best_spike->bin = 17;
    best_spike->fft_ind = 3;

    fill_signal_columns(*best_autocorr, 2);
    best_autocorr->delay = 0.0078125;
    best_autocorr->score = best_autocorr->peak_power;
    best_autocorr->bin = 40;
    best_autocorr->fft_ind = 5;

    fill_signal_columns(*best_gaussian, 3);
    best_gaussian->sigma = 2.5;
    best_gaussian->chisqr = 1.125;
    best_gaussian->null_chisqr = 3.75;
    best_gaussian->gaussian::score = 7.5;
    best_gaussian->max_power = 9.25;
    set_pot(best_gaussian->pot, {0, 17, 255, 3});
    best_gaussian->score = 1.0 / 3.0;
    best_gaussian->display_power_thresh = 3.2e-7;
    best_gaussian->bin = 99;
    best_gaussian->fft_ind = -4;

    fill_signal_columns(*best_pulse, 4);
    best_pulse->period = 0.75;
    best_pulse->snr = 12.5;
    best_pulse->thresh = 10.25;
    best_pulse->pulse::score = 1.5;
    best_pulse->len_prof = 16;
    set_pot(best_pulse->pot, {9, 8, 7});
    best_pulse->score = 2.0 / 3.0;
    best_pulse->freq_bin = 321;
    best_pulse->time_bin = 12;
    for (std::size_t i = 0; i < best_pulse->pot_length; ++i) {
        best_pulse->pot_min[i] = static_cast<int>(i) + 1;
        best_pulse->pot_max[i] = static_cast<int>(i) + 100;
    }

    fill_signal_columns(*best_triplet, 5);
    best_triplet->period = 0.3125;
    best_triplet->score = 5.0 / 7.0;
    best_triplet->bperiod = 12.000000001;
    best_triplet->freq_bin = 77;
    int v = 1;
    for (auto& row : best_triplet->tpotind)
        for (int& cell : row) cell = 10 * v++;
    best_triplet->time_bin = 3.5e-8;
    best_triplet->scale = 255.0 / 7.0;
    for (std::size_t i = 0; i < best_triplet->pot_length; ++i) {
        best_triplet->pot_min[i] = static_cast<int>(i * 60);
        best_triplet->pot_max[i] = static_cast<int>(255 - i * 7);
    }
}

// Signal records of default columns as the reporters append them to the
// result file at XML level `level` (2 in a fresh run, 0 after a restart):
// `spikes` spikes, then the other kinds, a Gaussian and a pulse each followed
// by its empty line.
inline std::string record_texts(int spikes, int autocorrs = 0, int gaussians = 0, int pulses = 0, int triplets = 0,
                                int level = 2) {
    const int saved_level = xml_indent_level;
    xml_indent_level = level;
    std::string text;
    for (int i = 0; i < spikes; ++i) text += spike().print_xml(0, 0, 1, "spike");
    for (int i = 0; i < autocorrs; ++i) text += autocorr().print_xml(0, 0, 1, "autocorr");
    for (int i = 0; i < gaussians; ++i) text += gaussian().print_xml(0, 0, 1, "gaussian") + "\n";
    for (int i = 0; i < pulses; ++i) text += pulse().print_xml(0, 0, 1, "pulse") + "\n";
    for (int i = 0; i < triplets; ++i) text += triplet().print_xml(0, 0, 1, "triplet");
    xml_indent_level = saved_level;
    return text;
}

// A result file as a run of the fixture's work unit leaves it on the disk:
// its fresh frame, then `records`.
inline void write_result_file(const std::string& records = "") {
    write_file("result.qvx", result_frame_text() + records);
}

}  // namespace state_test

#endif
