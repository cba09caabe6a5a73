// The whole search killed with SIGKILL at random moments, again and again,
// and restarted each time in the same directory, as a client restarts its
// task: the run ends with exactly the records of an unbroken run, each once,
// with one header and one end. Every run is the test program checkpointing
// every few milliseconds, far more often than the runtime's shortest period,
// so a kill anywhere in the search leaves a fresh state file whatever the
// host's speed; the kill delays are drawn from the course of an unbroken run
// in the same conditions, and only kills that left a state file from inside
// the search count towards the kills wanted. The runs share seeded FFT
// wisdom, so each record's text is the same in every run.
#include "program_run.h"
#include "result_records.h"

#include "tests/app/quorvex_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs broken at the same time, each in its own directory.
constexpr int runs_at_once = 4;
// Rounds of runs_at_once broken runs before a case gives up on its kills.
constexpr int max_rounds = 6;
// Each life of a broken run is killed within about 2 / kills_per_search of
// the unbroken run's search after its start.
constexpr int kills_per_search = 8;
// A run that needs more lives than this makes no progress.
constexpr int max_lives_per_run = 600;
// The unbroken run takes less than this, even on a loaded machine.
constexpr auto life_limit = 600s;

// Every run, unbroken or broken, takes a checkpoint at the first call of the
// search after this many milliseconds.
const std::string checkpoint_control_words = "every_ms=20";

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

// Where a state file puts the run: the step it names (done, or in work
// inside a power-over-time pass) and how many records it keeps.
struct state_position {
    bool read = false;  // a state file with a step and a signal count
    int step = -1;
    int signals = 0;
};

bool read_element(const std::string& text, const std::string& tag, int& value) {
    const std::string open = "<" + tag + ">";
    const auto at = text.find(open);
    return at != std::string::npos && std::sscanf(text.c_str() + at + open.size(), "%d", &value) == 1;
}

state_position read_position(const std::string& state) {
    state_position p;
    p.read = read_element(state, "ncfft", p.step) && read_element(state, "signal_count", p.signals);
    return p;
}

// The course of an unbroken run, from the state files it left: when it
// reached each step, and how long its start, its search and its end took.
struct run_course {
    std::string failure;               // why the run cannot serve, or empty
    int last_step = -1;                // the plan's last step
    run_clock::duration startup{};     // until the first state file
    run_clock::duration search_end{};  // until the state file naming the last step
    run_clock::duration length{};      // the whole run, the runtime's finish included
    std::vector<std::pair<int, run_clock::duration>> reached;  // step, when its state file was seen

    // The longest kill delay for a life that starts from `from`: its start
    // and a stretch of the search of about 2 / kills_per_search of the whole
    // (or what is left of it, if less), so that a run takes about
    // kills_per_search kills inside its search. From a state at the end it
    // is twice the time the run takes to finish, so that about half such
    // lives end by themselves.
    run_clock::duration kill_range(const state_position& from) const {
        const auto stretch = 2 * (search_end - startup) / kills_per_search;
        if (!from.read) return startup + std::min(stretch, search_end - startup);
        if (from.step >= last_step) return 2 * (startup + length - search_end);
        const auto done = std::find_if(reached.begin(), reached.end(),
                                       [&](const auto& r) { return r.first >= from.step; });
        return startup + std::min(stretch, search_end - done->second);
    }
};

run_course course_of(const unbroken_run& run) {
    run_course course;
    if (run.states.empty()) {
        course.failure = "the unbroken run left no state file";
        return course;
    }
    for (const state_seen& s : run.states) {
        const state_position p = read_position(s.text);
        if (!p.read) {
            course.failure = "the unbroken run left a state file without its step:\n" + s.text;
            return course;
        }
        course.reached.emplace_back(p.step, s.at);
    }
    course.last_step = course.reached.back().first;
    course.startup = run.first_checkpoint;
    course.search_end = std::find_if(course.reached.begin(), course.reached.end(), [&](const auto& r) {
                            return r.first >= course.last_step;
                        })->second;
    course.length = run.length;
    if (course.last_step < 10 || course.reached.size() < 10)
        course.failure = "the unbroken run's search has too few steps or checkpoints: " +
                         std::to_string(course.reached.size()) + " state files, the last at step " +
                         std::to_string(course.last_step);
    return course;
}

// What the run's logs gained since `earlier` (their texts then); a log
// that does not begin with its earlier text was started afresh, and counts
// whole.
struct run_logs {
    std::string run_log, stderr_txt;
};

run_logs read_logs(const work_dir& dir) { return {dir.read("run.log"), dir.read("stderr.txt")}; }

std::string logged_since(const run_logs& earlier, const run_logs& now) {
    const auto gained = [](const std::string& then, const std::string& text) {
        return text.compare(0, then.size(), then) == 0 ? text.substr(then.size()) : text;
    };
    return gained(earlier.run_log, now.run_log) + gained(earlier.stderr_txt, now.stderr_txt);
}

// A state file's step, bin and progress, for a message.
std::string position_text(const std::string& state) {
    if (state.empty()) return "none";
    const auto prog_at = state.find("<prog>");
    int step = -1, bin = -1;
    read_element(state, "ncfft", step);
    read_element(state, "potfreq", bin);
    return "step " + std::to_string(step) + ", bin " + std::to_string(bin) + ", prog " +
           (prog_at == std::string::npos ? "none" : state.substr(prog_at + 6, state.find('<', prog_at + 6) - prog_at - 6));
}

// How a life went wrong at its start, from the state file it started with
// and what it logged, or empty. A restart names the progress of the state it
// resumes from; a fresh start (resume step 0) prints the work unit's banner
// instead. `passed_start`: the life wrote a state file of its own or ended by
// itself, so it logged its start.
std::string start_fault(const std::string& state, const std::string& logged, bool passed_start) {
    constexpr char restarted[] = "Restarted at ";
    constexpr char fresh_banner[] = "Work Unit Info:";
    if (logged.find("State file ignored") != std::string::npos) return "it ignored the state file";
    if (state.empty()) {
        return logged.find(restarted) == std::string::npos ? "" : "it logged a restart without a state file";
    }
    int step = -1, bin = -1;
    const auto prog_at = state.find("<prog>");
    if (!read_element(state, "ncfft", step) || !read_element(state, "potfreq", bin) || prog_at == std::string::npos)
        return "it started with a state file without its step, bin or progress";
    // A bin in progress in step 0 resumes at step 0, with the fresh banner.
    if (step == 0 && bin >= 0) return "";
    if (logged.find(fresh_banner) != std::string::npos) return "it started the work unit afresh";
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.2f", std::strtod(state.c_str() + prog_at + 6, nullptr) * 100);
    const std::string expected = restarted + std::string(percent) + " percent.";
    if (logged.find(expected + "\n") != std::string::npos) return "";
    if (logged.find(restarted) != std::string::npos) return "its restart was not logged as \"" + expected + "\"";
    return passed_start ? "it logged no restart" : "";
}

// Where the kills of broken runs landed, told by the state file each kill
// left.
struct kill_tally {
    int mid_run = 0;              // a state file of the killed life, inside the search, with records
    int before_own_state = 0;     // the state file from before the life, or none
    int before_records = 0;       // a state file of the life, inside the search, without records
    int after_search = 0;         // a state file of the life naming the last step
    std::string mid_run_steps;    // the step of each mid-run kill's state file

    int total() const { return mid_run + before_own_state + before_records + after_search; }
    void add(const kill_tally& other) {
        mid_run += other.mid_run;
        before_own_state += other.before_own_state;
        before_records += other.before_records;
        after_search += other.after_search;
        mid_run_steps += other.mid_run_steps;
    }
    std::string text() const {
        return std::to_string(mid_run) + " of " + std::to_string(total()) + " kills landed mid-run (at steps: " +
               mid_run_steps + "), " + std::to_string(before_own_state) +
               " before a state file of their own, " + std::to_string(before_records) +
               " before any record, " + std::to_string(after_search) + " after the search's last state file";
    }
};

// One run broken by kills until it ends by itself.
struct broken_run {
    kill_tally kills;
    bool ended = false;      // ended by itself with status 0
    std::string failure;     // how it went wrong otherwise
    std::string result;
    std::string log;
    std::string delays;      // the kill delays in milliseconds, for the report
    std::string difference;  // how its records differ from the unbroken run's
};

broken_run break_run(const work_dir& dir, const run_course& course, unsigned seed) {
    broken_run run;
    std::mt19937 random(seed);
    // A life killed before it wrote a state file of its own makes no
    // progress; the lives after it get longer delays, so that a machine
    // slower than in the unbroken run still gets on.
    double widen = 1.0;
    for (int life = 0; life < max_lives_per_run; ++life) {
        const std::string before = dir.read("state.qvx");
        const auto range = std::chrono::duration_cast<std::chrono::microseconds>(
            course.kill_range(read_position(before)) * widen);
        std::uniform_int_distribution<long long> pick(0, range.count());
        const auto delay = std::chrono::microseconds(pick(random));
        const run_logs logs_before = read_logs(dir);
        const program_end end = end_program(start_program(dir, checkpoint_control_words), delay);
        const std::string after = dir.read("state.qvx");
        // A restart that starts afresh would still end with every record
        // once, after many more lives: it fails here, at once.
        const std::string fault = start_fault(before, logged_since(logs_before, read_logs(dir)),
                                              (end.exited && end.status == 0) || (!after.empty() && after != before));
        if (!fault.empty()) {
            run.failure = "life " + std::to_string(life) + " did not start where the state file before it says (" +
                          fault + "); that state file's position: " + position_text(before);
            break;
        }
        if (end.killed) {
            run.delays += std::to_string(delay.count() / 1000) + " ";
            const state_position p = read_position(after);
            if (after.empty() || after == before) {
                ++run.kills.before_own_state;
                widen *= 1.5;
                continue;
            }
            widen = 1.0;
            if (!p.read) {
                // The state file is replaced whole by a rename, never in part.
                run.failure = "a kill left a state file without its step or signal count:\n" + after;
                break;
            }
            if (p.step >= course.last_step) {
                ++run.kills.after_search;
            } else if (p.signals == 0) {
                ++run.kills.before_records;
            } else {
                ++run.kills.mid_run;
                run.kills.mid_run_steps += std::to_string(p.step) + " ";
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

// Runs `work` for each of runs_at_once directories at once.
template <typename Work>
void at_once(Work work) {
    std::vector<std::thread> threads;
    for (int r = 0; r < runs_at_once; ++r) threads.emplace_back([&work, r] { work(r); });
    for (std::thread& t : threads) t.join();
}

std::vector<std::unique_ptr<work_dir>> prepared_dirs(const std::string& work_unit, const wu_config& config) {
    std::vector<std::unique_ptr<work_dir>> dirs;
    for (int r = 0; r < runs_at_once; ++r) {
        dirs.push_back(std::make_unique<work_dir>());
        prepare(*dirs.back(), work_unit, config);
    }
    return dirs;
}

// One work unit's runs, broken until `wanted` kills between them landed
// mid-run.
struct crash_case {
    const char* what;
    wu_config config;
    int wanted;
    int min_records;
};

TEST(SearchCrash, KilledAtRandomMomentsTheRunEndsWithEveryRecordOnce) {
    const crash_case cases[] = {
        {"single steps", steps_work_unit(), 40, 1000},
        {"batches of steps", batches_work_unit(), 12, 100},
    };
    const unsigned base_seed = std::random_device{}();
    std::cout << "kill delays seeded with " << base_seed << "\n";
    unsigned next_seed = base_seed;
    std::string shortfalls;  // the cases with too few kills mid-run
    for (const crash_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string work_unit = work_unit_text(c.config);

        // Unbroken runs as many at once as the broken ones, so that the
        // delays come from runs in the same conditions.
        const auto reference_dirs = prepared_dirs(work_unit, c.config);
        std::vector<unbroken_run> references(runs_at_once);
        std::vector<std::string> reference_differences(runs_at_once);
        at_once([&](int r) {
            references[r] = run_unbroken(*reference_dirs[r], life_limit, checkpoint_control_words);
        });
        at_once([&](int r) {
            if (r > 0) reference_differences[r] = record_difference(references[0].result, references[r].result);
        });
        std::vector<run_course> courses;
        for (int r = 0; r < runs_at_once; ++r) {
            ASSERT_TRUE(references[r].ok) << tail(references[r].log);
            courses.push_back(course_of(references[r]));
            ASSERT_EQ(courses.back().failure, "");
            ASSERT_EQ(reference_differences[r], "");
        }
        const std::string& reference = references[0].result;
        const result_records reference_records = read_result_records(reference);
        ASSERT_TRUE(reference_records.faults.empty());
        ASSERT_GT(reference_records.signal_count, c.min_records) << "a test without records";
        const auto ms = [](run_clock::duration d) {
            return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
        };
        std::cout << c.what << ": an unbroken run searched from " << ms(courses[0].startup) << " ms to "
                  << ms(courses[0].search_end) << " ms of " << ms(courses[0].length) << " ms, "
                  << courses[0].reached.size() << " state files seen, the last at step " << courses[0].last_step
                  << "\n";

        kill_tally kills;
        int rounds = 0;
        while (rounds < max_rounds && kills.mid_run < c.wanted) {
            const auto dirs = prepared_dirs(work_unit, c.config);
            std::vector<broken_run> runs(runs_at_once);
            at_once([&, seed = next_seed](int r) {
                runs[r] = break_run(*dirs[r], courses[r], seed + r);
                runs[r].difference = record_difference(reference, runs[r].result);
            });
            next_seed += runs_at_once;

            for (int r = 0; r < runs_at_once; ++r) {
                const broken_run& run = runs[r];
                SCOPED_TRACE("run " + std::to_string(rounds * runs_at_once + r) + ", " + run.kills.text() +
                             "; kills after (ms): " + run.delays);
                kills.add(run.kills);
                ASSERT_TRUE(run.ended) << run.failure << "\n" << tail(run.log);
                EXPECT_EQ(run.difference, "");
                // A kill never leaves a state file that a restart cannot use.
                EXPECT_EQ(count_of(run.log, "State file ignored"), 0u) << tail(run.log);
                quorvex_run lives;
                lives.log = run.log;
                EXPECT_FALSE(has_sanitizer_report(lives)) << tail(run.log);
            }
            ++rounds;
            if (HasFailure()) return;
        }
        const std::string tally = std::string(c.what) + ", " + std::to_string(rounds * runs_at_once) +
                                  " broken runs: " + kills.text();
        if (kills.mid_run < c.wanted) shortfalls += "\n" + tally + "; wanted " + std::to_string(c.wanted);
        std::cout << tally << "\n";
    }
    // Kills around the search alone would prove nothing about resuming.
    EXPECT_EQ(shortfalls, "") << "too few kills landed mid-run";
}

}  // namespace
