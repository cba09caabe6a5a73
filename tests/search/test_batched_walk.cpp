// The walk of the plan in batches, block by block, against the walk that
// searches every pair in a batch of its own: the search runs in this process
// twice on one work unit, and only the pair from which batching starts
// differs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "app/aligned_alloc.h"
#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/qvex_wu.h"
#include "app/result_file.h"
#include "app/run_state.h"
#include "search/analyze.h"
#include "search/plan/parameter_check.h"
#include "search/plan_walk.h"
#include "search/stage_times.h"
#include "tests/app/quorvex_run.h"
#include "tests/app/scoped_setting.h"
#include "tests/search/result_records.h"

namespace {

struct search_run {
    std::string failure;  // empty when the search ended normally
    std::string log;      // standard error of the search
    std::string result;   // "result.qvx"
    double stage_seconds[search_stage_count] = {};
};

// The worker's road in this process: the work unit of `dir` read, a fresh
// result file, the search; standard error goes to "stderr.txt" there. The
// FFTW plans come from the wisdom this process has gathered, so a second run
// makes the plans of the first.
search_run search_in_process(const work_dir& dir) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::snprintf(app_init_data.project_dir, sizeof app_init_data.project_dir, ".");
    std::fflush(stderr);
    const int saved_stderr = dup(2);
    const int log = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, 2);
    close(log);

    search_run run;
    {
        const scoped_setting check(search_parameter_check, check_search_parameters);
        const scoped_setting timing(search_stage_seconds, run.stage_seconds);
        try {
            FILE* file = std::fopen("work_unit.qvx", "rb");
            if (file == nullptr) throw qvex_error(QVEX_CANT_OPEN_FILE, "test", 0, "no work unit");
            qvex_parse_wu(file, analysis_state);
            std::fclose(file);
            signal_count = spike_count = autocorr_count = pulse_count = gaussian_count = triplet_count = 0;
            qvex_init_state();
            initialize_for_wu();
            qvex_analyze(analysis_state);
        } catch (const qvex_error& e) {
            run.failure = "code " + std::to_string(e.code) + " " + e.location;
        }
    }
    free_aligned(analysis_state.data);
    free_aligned(analysis_state.saved_data);
    analysis_state.data = analysis_state.saved_data = nullptr;

    std::fflush(stderr);
    dup2(saved_stderr, 2);
    close(saved_stderr);
    run.log = dir.read("stderr.txt");
    run.result = dir.read("result.qvx");
    std::filesystem::current_path(before);
    return run;
}

// The search of `dir` batched from its pair `first_pair` on, its plan read
// from `pair_file` when that is not empty.
search_run walk_from(const work_dir& dir, int first_pair, const std::string& pair_file) {
    const scoped_setting batching(first_batched_pair, first_pair);
    const scoped_setting pairs(chirp_fft_pair_file, pair_file.empty() ? nullptr : pair_file.c_str());
    return search_in_process(dir);
}

// The records of one kind, in an order that does not depend on the order in
// which the walk found them.
std::vector<result_record> sorted_records(const std::string& text, const std::string& kind) {
    std::vector<result_record> records = result_records(text, kind);
    auto key = [](const result_record& r) {
        return std::make_tuple(r["chirp_rate"], r["fft_len"], r["time"], r["freq"], r["detection_freq"],
                               r.value.count("delay") ? r["delay"] : 0.0, r["peak_power"]);
    };
    std::sort(records.begin(), records.end(),
              [&](const result_record& a, const result_record& b) { return key(a) < key(b); });
    return records;
}

// The same records: every column equal, powers within single-precision
// rounding.
void expect_same_records(const std::string& a, const std::string& b, const std::string& kind) {
    SCOPED_TRACE(kind);
    const std::vector<result_record> x = sorted_records(a, kind), y = sorted_records(b, kind);
    ASSERT_EQ(x.size(), y.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(x[i].value.size(), y[i].value.size()) << "record " << i;
        for (const auto& [column, value] : x[i].value) {
            const double other = y[i][column];
            if (column == "peak_power" || column == "mean_power")
                EXPECT_NEAR(value, other, 4 * FLT_EPSILON * std::fabs(value)) << column << ", record " << i;
            else
                EXPECT_EQ(value, other) << column << ", record " << i;
        }
    }
}

// 99301 samples: three whole blocks of 32768 and a short last block; no FFT
// length divides the count. Lengths 256 to 65536: a batch that holds the
// length 65536 works blocks of 65536 samples, one whole and one short. The
// pairs of length 1024 are searched for triplets (only their series of 96
// transforms lies within the triplet limits), so both walks search them
// alone, and they end the batches around them. Records: a steady tone, two
// chirped tones, an echo for the autocorrelations.
wu_config walk_config() {
    wu_config c;
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"nsamples", "99301"},
             {"bits", "8"},
             {"noise", "2"},
             {"seed", "5"},
             {"analysis_fft_lengths", "130816"},  // 256 .. 65536
             {"chirps", "40:16128,0.02:114688"},  // 256 .. 8192 to 40 Hz/s, 16384 .. 65536 to 0.02 Hz/s
             {"autocorr_fftlen", "2048"},
             {"pulse_fft_max", "4"},
             {"triplet_min", "90"},
             {"triplet_max", "100"},
             {"triplet_thresh", "30"},
             {"true_angle_range", "0.05"},  // less than a beam: one window spans a whole series
             {"pot_max_slew", "0.001"},     // no Gaussians
             {"spike_thresh", "40"},
             {"max_signals", "1000000"},
             {"bsmooth_chunk_size", "4096"},
             {"bsmooth_boxcar_length", "512"},
         })
        set_key(c, key, value);
    for (const char* signal : {"tone bin=300 fft_len=1024 power=0.01", "chirp bin=900 fft_len=4096 power=0.01 rate=7.6",
                               "chirp bin=3396 fft_len=4096 power=0.01 rate=-26.5", "echo delay=40 power=0.8"}) {
        std::string error;
        EXPECT_TRUE(c.add_signal(signal, error)) << error;
    }
    return c;
}

// A plan read from a pair file, whose pairs of one rate do not come in
// increasing length: a long transform covers fewer samples of a short last
// block than a short one, so a pair that follows one of its own rate
// de-chirps what the other left out.
std::string unordered_pair_file() {
    const std::vector<std::vector<int>> lengths = {
        {65536, 256, 4096}, {8192, 512, 2048}, {4096, 256}, {2048, 512, 8192}};
    std::string text;
    for (int j = 0; j <= 60; ++j) {
        const double rate = -30.0 + j;
        for (int length : lengths[j % 4]) text += std::to_string(rate) + " " + std::to_string(length) + "\n";
        if (j % 20 == 7) text += std::to_string(rate) + " 1024\n";
    }
    return text;
}

TEST(BatchedWalk, FindsTheRecordsOfPairsSearchedOneByOne) {
    struct plan_case {
        const char* name;
        std::string pair_file;  // empty: the plan built from the work unit
        int pairs;              // at least this many
        std::size_t spikes, echoes;
        int rates;  // spikes at more chirp rates than this
    };
    const plan_case cases[] = {
        // Many rates of the lengths to 8192, so that batches of up to 100
        // pairs form, whose pairs of one chirp index share its de-chirped
        // samples; the lengths from 16384 at few rates.
        {"built plan", "", 200, 1000, 500, 100},
        {"pair file, lengths out of order", unordered_pair_file(), 150, 200, 500, 20},
    };
    const wu_config config = walk_config();
    for (const plan_case& c : cases) {
        SCOPED_TRACE(c.name);
        work_dir batched_dir, single_dir;
        for (const work_dir* dir : {&batched_dir, &single_dir}) {
            write_work_unit(*dir, config);
            if (!c.pair_file.empty()) dir->write("pairs.txt", c.pair_file);
        }

        const auto pairs_of = [&](const work_dir& dir) { return c.pair_file.empty() ? "" : dir.file("pairs.txt"); };
        const search_run single = walk_from(single_dir, INT_MAX, pairs_of(single_dir));
        const search_run batched = walk_from(batched_dir, 0, pairs_of(batched_dir));
        ASSERT_EQ(single.failure, "") << single.log;
        ASSERT_EQ(batched.failure, "") << batched.log;

        // The plan, the same for both, has several batches' worth of pairs.
        const auto plan_line = single.log.find("NumCfft=");
        if (c.pair_file.empty()) {
            ASSERT_NE(plan_line, std::string::npos) << single.log;
            EXPECT_GT(std::atoi(single.log.c_str() + plan_line + 8), c.pairs) << single.log;
            EXPECT_EQ(batched.log.substr(batched.log.find("NumCfft="), 20), single.log.substr(plan_line, 20));
        } else {
            EXPECT_GT(std::count(c.pair_file.begin(), c.pair_file.end(), '\n'), c.pairs);
        }
        // Both walks searched the triplet pairs alone: only that path
        // transposes.
        EXPECT_GT(single.stage_seconds[stage_transposition], 0.0);
        EXPECT_GT(batched.stage_seconds[stage_transposition], 0.0);

        // Enough records of both kinds, at many rates, to tell the walks
        // apart.
        const std::vector<result_record> spikes = result_records(single.result, "spike");
        EXPECT_GT(spikes.size(), c.spikes);
        EXPECT_GT(result_records(single.result, "autocorr").size(), c.echoes);
        std::vector<double> rates;
        for (const result_record& s : spikes) rates.push_back(s["chirp_rate"]);
        std::sort(rates.begin(), rates.end());
        EXPECT_GT(std::unique(rates.begin(), rates.end()) - rates.begin(), c.rates);

        expect_same_records(batched.result, single.result, "spike");
        expect_same_records(batched.result, single.result, "autocorr");
        expect_same_records(batched.result, single.result, "best_spike");
        expect_same_records(batched.result, single.result, "best_autocorr");
        // Block by block, the batched walk writes the records of a batch in
        // another order.
        EXPECT_NE(batched.result, single.result);
    }
}

}  // namespace
