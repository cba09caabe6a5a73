// The whole search killed with SIGKILL at random moments, again and again,
// and restarted each time in the same directory, as a client restarts its
// task: the run ends with exactly the records of an unbroken run, each once,
// with one header and one end. Every run checkpoints each second (the
// runtime reads the period from "init_data.xml") and shares seeded FFT
// wisdom, so each record's text is the same in every run.
#include "program_run.h"
#include "result_records.h"

#include "tests/app/quorvex_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int wanted_kills = 100;
// Runs broken at the same time, each in its own directory.
constexpr int runs_at_once = 4;
// A run that needs more lives than this makes no progress.
constexpr int max_lives_per_run = 600;
// The unbroken run takes less than this, even on a loaded machine.
constexpr auto life_limit = 600s;

const char init_data_text[] = "<app_init_data><checkpoint_period>1</checkpoint_period></app_init_data>\n";

// Spikes and autocorrelations in a plan of 109 steps, each searched alone
// and checkpointed, baseline smoothing included; about ten checkpoints long.
wu_config steps_work_unit() {
    wu_config config = small_wu_config();
    set_key(config, "nsamples", "131072");
    set_key(config, "analysis_fft_lengths", "4088");  // 8 .. 2048
    set_key(config, "autocorr_fftlen", "2048");
    set_key(config, "autocorr_thresh", "3");
    set_key(config, "chirps", "30:4088");
    set_key(config, "max_signals", "100000");
    set_key(config, "bsmooth_chunk_size", "8192");
    set_key(config, "bsmooth_boxcar_length", "1024");
    std::string error;
    for (const char* s : {"tone bin=100 fft_len=1024 power=2", "chirp bin=300 fft_len=1024 power=2 rate=1",
                          "gaussian bin=-200 fft_len=1024 power=3 center=0.5 sigma=0.1"}) {
        if (!config.add_signal(s, error)) ADD_FAILURE() << error;
    }
    return config;
}

// A plan of 689 steps: from step 500 on the search works up to 100 steps in
// one batch and checkpoints after the batch, so a restart forms its batches
// from another step. Spikes of the noise alone, at a lower threshold.
wu_config batches_work_unit() {
    wu_config config = small_wu_config();
    set_key(config, "nsamples", "65536");
    set_key(config, "analysis_fft_lengths", "4088");  // 8 .. 2048
    set_key(config, "chirps", "30:4088,2500:2048");
    set_key(config, "spike_thresh", "12");
    set_key(config, "max_signals", "100000");
    set_key(config, "bsmooth_chunk_size", "8192");
    set_key(config, "bsmooth_boxcar_length", "1024");
    return config;
}

void prepare(const work_dir& dir, const std::string& work_unit, const wu_config& config) {
    dir.write("work_unit.qvx", work_unit);
    dir.write("init_data.xml", init_data_text);
    seed_wisdom(dir, config);
}

// One run broken by kills until it ends by itself.
struct broken_run {
    int kills = 0;
    bool ended = false;      // ended by itself with status 0
    std::string failure;     // how it went wrong otherwise
    std::string result;
    std::string log;
    std::string delays;      // the kill delays in milliseconds, for the report
};

broken_run break_run(const work_dir& dir, run_clock::duration first_checkpoint, unsigned seed) {
    broken_run run;
    std::mt19937 random(seed);
    // From before anything is read to a little past the first checkpoint:
    // about half the lives take one, the others end in the start-up, the
    // reading of the work unit, the planning, the smoothing or the first
    // steps. Lives that keep ending before a checkpoint widen the range, so
    // that a slower machine still makes progress.
    auto longest = 2 * first_checkpoint;
    std::string last_state;
    int lives_without_progress = 0;
    for (int life = 0; life < max_lives_per_run; ++life) {
        std::uniform_int_distribution<long long> pick(0, std::chrono::duration_cast<std::chrono::microseconds>(longest).count());
        const auto delay = std::chrono::microseconds(pick(random));
        const program_end end = end_program(start_program(dir), delay);
        if (end.killed) {
            ++run.kills;
            run.delays += std::to_string(delay.count() / 1000) + " ";
            const std::string state = dir.read("state.qvx");
            lives_without_progress = state == last_state ? lives_without_progress + 1 : 0;
            last_state = state;
            if (lives_without_progress >= 10) {
                longest = longest * 3 / 2;
                lives_without_progress = 0;
            }
            continue;
        }
        if (!end.exited || end.status != 0) {
            run.failure = "a life ended with status " + std::to_string(end.status) + (end.exited ? "" : " (not an exit)");
        } else {
            run.ended = true;
        }
        break;
    }
    if (!run.ended && run.failure.empty()) run.failure = "no end after " + std::to_string(max_lives_per_run) + " lives";
    run.result = dir.read("result.qvx");
    run.log = program_log(dir);
    return run;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string tail(const std::string& text, std::size_t n = 4000) {
    return text.size() > n ? text.substr(text.size() - n) : text;
}

// One work unit's runs, broken until they took `wanted` kills between them.
struct crash_case {
    const char* what;
    wu_config config;
    int wanted;
    int min_records;
};

TEST(SearchCrash, KilledAtRandomMomentsTheRunEndsWithEveryRecordOnce) {
    const crash_case cases[] = {
        {"single steps", steps_work_unit(), wanted_kills, 1000},
        {"batches of steps", batches_work_unit(), wanted_kills / 5, 100},
    };
    const unsigned base_seed = std::random_device{}();
    std::cout << "kill delays seeded with " << base_seed << "\n";
    unsigned next_seed = base_seed;
    int kills = 0;
    for (const crash_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string work_unit = work_unit_text(c.config);
        work_dir reference_dir;
        prepare(reference_dir, work_unit, c.config);
        const unbroken_run reference = run_unbroken(reference_dir, life_limit);
        ASSERT_TRUE(reference.ok && reference.first_checkpoint > run_clock::duration{}) << tail(reference.log);
        const result_records reference_records = read_result_records(reference.result);
        ASSERT_TRUE(reference_records.faults.empty());
        ASSERT_GT(reference_records.signal_count, c.min_records) << "a test without records";

        int case_kills = 0;
        int restarts_resumed = 0;
        for (int batch = 0; case_kills < c.wanted; ++batch) {
            std::vector<std::unique_ptr<work_dir>> dirs;
            std::vector<broken_run> runs(runs_at_once);
            for (int r = 0; r < runs_at_once; ++r) {
                dirs.push_back(std::make_unique<work_dir>());
                prepare(*dirs.back(), work_unit, c.config);
            }
            std::vector<std::thread> threads;
            for (int r = 0; r < runs_at_once; ++r) {
                const unsigned seed = next_seed++;
                threads.emplace_back([&, r, seed] { runs[r] = break_run(*dirs[r], reference.first_checkpoint, seed); });
            }
            for (std::thread& t : threads) t.join();

            for (int r = 0; r < runs_at_once; ++r) {
                const broken_run& run = runs[r];
                SCOPED_TRACE("run " + std::to_string(batch * runs_at_once + r) + ", " + std::to_string(run.kills) +
                             " kills after (ms): " + run.delays);
                case_kills += run.kills;
                ASSERT_TRUE(run.ended) << run.failure << "\n" << tail(run.log);
                EXPECT_EQ(record_difference(reference.result, run.result), "");
                // A kill never leaves a state file that a restart cannot use.
                EXPECT_EQ(count_of(run.log, "State file ignored"), 0u) << tail(run.log);
                quorvex_run lives;
                lives.log = run.log;
                EXPECT_FALSE(has_sanitizer_report(lives)) << tail(run.log);
                restarts_resumed += static_cast<int>(count_of(run.log, "Restarted at"));
            }
            if (HasFailure()) return;
        }
        // The kills fell inside the search, not only around it.
        EXPECT_GT(restarts_resumed, runs_at_once);
        std::cout << c.what << ": " << case_kills << " kills, " << restarts_resumed
                  << " restarts resumed from a checkpoint\n";
        kills += case_kills;
    }
    EXPECT_GE(kills, wanted_kills);
}

}  // namespace
