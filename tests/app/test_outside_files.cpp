// Files of the working and project directories as a damaged or hostile host
// leaves them: a state file that does not fit its result file, and FIFOs,
// directories and files that fail to read in place of the state file, its
// temporary, the wisdom file, the option file and the retry count. Each run
// ends with the records of an unbroken run. A FIFO that held a run would fail
// its case: every run is killed after a minute.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/runtime_bridge.h"
#include "app/system_info.h"
#include "checkpoint_control.h"
#include "quorvex_run.h"
#include "search/fft/fftw_wisdom.h"

namespace {

// Fifteen spikes of one tone, far below the signal limit.
wu_config tone_config() {
    wu_config config = small_wu_config();
    set_key(config, "max_signals", "1000");
    std::string error;
    EXPECT_TRUE(config.add_signal("tone bin=100 fft_len=256 power=0.05", error)) << error;
    return config;
}

// `text` with the value of its element `tag` replaced; an empty value
// removes the element's line.
std::string with_value(std::string text, const std::string& tag, const std::string& value) {
    const std::string start = "<" + tag + ">";
    const auto from = text.find(start);
    EXPECT_NE(from, std::string::npos) << tag;
    if (from == std::string::npos) return text;
    if (value.empty()) return text.erase(from, text.find('\n', from) + 1 - from);
    const auto at = from + start.size();
    return text.replace(at, text.find("</" + tag + ">", at) - at, value);
}

bool is_regular(const work_dir& dir, const std::string& name) {
    struct stat st;
    return ::stat(dir.file(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The wisdom file's name in the project directory, which is the working
// directory of a run started stand-alone.
std::string wisdom_name() {
    char brand[wisdom_brand_size];
    system_info_text("machdep.cpu.brand_string", brand, sizeof brand);
    char path[wisdom_path_size];
    make_wisdom_name(path, sizeof path, ".", brand);
    return std::string(path).substr(2);  // without "./"
}

struct unbroken_run {
    std::string result;
    std::string state;  // its last state file
    std::string::size_type first_record_end;
};

unbroken_run run_unbroken(const wu_config& config) {
    work_dir dir;
    write_work_unit(dir, config);
    seed_wisdom(dir, config);
    const quorvex_run run = run_quorvex(dir);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0) << run.log;
    unbroken_run u{run.result, dir.read("state.qvx"), std::string::npos};
    const std::string end = "  </spike>\n";
    const auto at = u.result.find(end);
    if (at != std::string::npos) u.first_record_end = at + end.size();
    return u;
}

TEST(OutsideFiles, StateFilesThatDoNotFitTheirResultFileStartAfresh) {
    const wu_config config = tone_config();
    const unbroken_run u = run_unbroken(config);
    ASSERT_NE(u.first_record_end, std::string::npos) << u.result;
    ASSERT_NE(u.state.find("<result_length>"), std::string::npos) << u.state;
    wu_config other_config = config;
    set_key(other_config, "name", "other.qvx");
    set_key(other_config, "seed", "2");
    const std::string foreign = run_unbroken(other_config).result;
    ASSERT_GT(foreign.size(), u.first_record_end);

    // The unbroken run's state with other counters and length.
    auto state = [&u](long long length, int signals, int spikes, int pulses = 0) {
        std::string text = with_value(u.state, "result_length", length < 0 ? "" : std::to_string(length));
        text = with_value(text, "signal_count", std::to_string(signals));
        text = with_value(text, "spike_count", std::to_string(spikes));
        return with_value(text, "pulse_count", std::to_string(pulses));
    };
    const long long first = static_cast<long long>(u.first_record_end);
    const auto place_state = [](const std::string& text) { return [text](const work_dir& d) { d.write("state.qvx", text); }; };

    struct misfit_case {
        const char* what;
        std::string result;                            // the earlier run's result file
        std::function<void(const work_dir&)> place;    // what stands as "state.qvx"
        const char* why;                               // null: the state is restored
    } cases[] = {
        {"cut inside the header", u.result, place_state(state(500, 1, 1)), "result_length ends inside the result file's header"},
        {"cut inside a record", u.result, place_state(state(first + 30, 1, 1)), "result_length does not end where a record ends"},
        {"a few bytes short of a record's end", u.result, place_state(state(first - 3, 1, 1)), "result_length does not end where a record ends"},
        {"a foreign result, longer than the length", foreign, place_state(state(first, 1, 1)), "the result file does not begin with this work unit's header"},
        {"more signals than records", u.result, place_state(state(first, 2, 2)), "its counters do not match the records in the result file"},
        {"the record counted as another kind", u.result, place_state(state(first, 1, 0, 1)), "its counters do not match the records in the result file"},
        {"no length, and the end of the run after the records", u.result, place_state(state(-1, 1, 1)), "the result file does not end where a record ends"},
        {"a FIFO", u.result, [](const work_dir& d) { ASSERT_EQ(::mkfifo(d.file("state.qvx").c_str(), 0600), 0); }, "it is not a regular file"},
        {"a directory", u.result, [](const work_dir& d) { ASSERT_EQ(::mkdir(d.file("state.qvx").c_str(), 0700), 0); }, "it is not a regular file"},
        {"a file that fails to read", u.result, [](const work_dir& d) { ASSERT_EQ(::symlink("/proc/self/mem", d.file("state.qvx").c_str()), 0); }, "it cannot be read"},
        // Counters inside their ranges that agree with the file: the run's own.
        {"the unbroken run's last state", u.result, place_state(u.state), nullptr},
    };
    std::vector<std::unique_ptr<work_dir>> dirs;
    std::vector<quorvex_request> requests;
    for (const misfit_case& c : cases) {
        dirs.push_back(std::make_unique<work_dir>());
        write_work_unit(*dirs.back(), config);
        seed_wisdom(*dirs.back(), config);
        dirs.back()->write("result.qvx", c.result);
        c.place(*dirs.back());
        requests.push_back({dirs.back().get(), {}});
    }
    const std::vector<quorvex_run> runs = run_quorvex_all(requests);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const misfit_case& c = cases[i];
        const quorvex_run& run = runs[i];
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(run.exited) << "killed or held";
        EXPECT_EQ(run.status, 0) << run.log;
        EXPECT_FALSE(has_sanitizer_report(run)) << run.log;
        if (c.why != nullptr) {
            EXPECT_NE(run.log.find(std::string("State file ignored (") + c.why + "); starting the work unit afresh.\n"),
                      std::string::npos)
                << run.log;
            EXPECT_EQ(run.result, u.result);
        } else {
            EXPECT_EQ(run.log.find("State file ignored"), std::string::npos) << run.log;
            // The records stand as they were; the end follows them once.
            const std::string records_end = "  <best_spike>";
            const auto kept = u.result.find(records_end);
            ASSERT_NE(kept, std::string::npos);
            EXPECT_EQ(run.result.substr(0, kept), u.result.substr(0, kept));
            EXPECT_EQ(run.result.find("<best_spike>", kept), kept);
            EXPECT_TRUE(run.result.size() > kept && run.result.rfind("</result>") == run.result.size() - 9);
        }
        // Only a regular file stands as the state file afterwards, if any.
        EXPECT_TRUE(!dirs[i]->exists("state.qvx") || is_regular(*dirs[i], "state.qvx"));
    }
}

// A result file without the blanks that begin its lines and without the
// lengths of its encoded elements, which count those blanks: a resumed run
// writes its records unindented.
std::string without_layout(const std::string& text) {
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line.erase(0, line.find_first_not_of(' '));
        out += std::regex_replace(line, std::regex(" length=[0-9]+"), "") + "\n";
    }
    return out;
}

// FIFOs and directories in place of the files a run reads or writes beside
// its work unit: the state file's temporary, which every checkpoint writes;
// the wisdom file; the option file; the retry count, which a restarted run
// reads when it asks for a retry. None holds the run. The run's temporaries
// of the wisdom file that a killed writer left are removed.
TEST(OutsideFiles, FilesThatAreNotRegularDoNotHoldTheRun) {
    const wu_config config = tone_config();
    const unbroken_run u = run_unbroken(config);
    const std::string wisdom = wisdom_name();
    const std::string stale = wisdom + ".tmp." + std::to_string(finished_process());
    const std::string fresh = wisdom + ".tmp." + std::to_string(finished_process());
    const std::string running = wisdom + ".tmp." + std::to_string(getpid());
    const std::string unrelated = wisdom + ".tmp.x1";
    const auto make_fifo = [](const work_dir& d, const std::string& name) {
        ASSERT_EQ(::mkfifo(d.file(name).c_str(), 0600), 0) << name;
    };
    const auto ended_cleanly = [](const quorvex_run& run) {
        ASSERT_TRUE(run.exited) << "killed or held";
        EXPECT_EQ(run.status, 0) << run.log;
        EXPECT_FALSE(has_sanitizer_report(run)) << run.log;
        EXPECT_EQ(run.log.find("Quorvex error"), std::string::npos) << run.log;
    };

    struct not_regular_case {
        const char* what;
        bool wisdom;  // the unbroken run's wisdom is seeded
        std::function<void(const work_dir&)> place;
        std::vector<std::string> args;
        std::string control;
        std::function<void(const work_dir&, const quorvex_run&)> check;
    } cases[] = {
        {"a FIFO as the state file's temporary", true,
         [&](const work_dir& d) { make_fifo(d, "state.qvx.tmp"); }, {}, "",
         [&](const work_dir& d, const quorvex_run& run) {
             ended_cleanly(run);
             // The same wisdom: the records of the unbroken run, and the
             // checkpoints' state file in place.
             EXPECT_EQ(run.result, u.result);
             EXPECT_TRUE(is_regular(d, "state.qvx"));
             EXPECT_FALSE(d.exists("state.qvx.tmp"));
         }},
        {"a FIFO as the wisdom file, beside temporaries of other writers", false,
         [&](const work_dir& d) {
             make_fifo(d, wisdom);
             for (const std::string& name : {stale, fresh, running, unrelated}) d.write(name, "(");
             // The killed writer's temporary has not changed for a while.
             age_file(d.file(stale), wisdom_temporary_settle_time + std::chrono::minutes(1));
         },
         {}, "",
         [&](const work_dir& d, const quorvex_run& run) {
             ended_cleanly(run);
             // Without wisdom the plans may differ in the last bits of the
             // powers: the run ends, and the wisdom it made replaces the FIFO.
             EXPECT_EQ(run.result.rfind("</result>"), run.result.size() - 9);
             EXPECT_TRUE(is_regular(d, wisdom));
             EXPECT_FALSE(d.exists(stale));
             EXPECT_TRUE(d.exists(fresh)) << "a dead pid's temporary that may still be written";
             EXPECT_TRUE(d.exists(running));
             EXPECT_TRUE(d.exists(unrelated));
         }},
        {"a directory as the wisdom file", false,
         [&](const work_dir& d) { ASSERT_EQ(::mkdir(d.file(wisdom).c_str(), 0700), 0); }, {}, "",
         [&](const work_dir& d, const quorvex_run& run) {
             ended_cleanly(run);
             EXPECT_EQ(run.result.rfind("</result>"), run.result.size() - 9);
             struct stat st;
             EXPECT_TRUE(::stat(d.file(wisdom).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
         }},
        {"a FIFO as the option file", true, [&](const work_dir& d) { make_fifo(d, "mb_cmdline.txt"); },
         {"-v", "2"}, "",
         [&](const work_dir&, const quorvex_run& run) {
             ended_cleanly(run);
             EXPECT_EQ(run.result, u.result);
             // The command line alone.
             EXPECT_NE(run.log.find("mb_cmdline.txt is not a regular file.\n"
                                    "Not using mb_cmdline.txt-file, using commandline options.\n"),
                       std::string::npos)
                 << run.log;
             EXPECT_NE(run.log.find("Verbose level set to:2\n"), std::string::npos) << run.log;
         }},
        // A restart asks for a retry at its first checkpoint: the count that
        // cannot be read is none, and the new count replaces the FIFO.
        {"a FIFO as the retry count", true,
         [&](const work_dir& d) {
             const quorvex_run first = run_quorvex(d, {}, "", "at=step skip=1 then=kill");
             ASSERT_EQ(first.signal, SIGKILL) << "the kill after the second step's checkpoint never came\n"
                                              << first.log;
             ASSERT_TRUE(is_regular(d, "state.qvx"));
             make_fifo(d, retry_file_name);
         },
         {}, "at=step then=retry",
         [&](const work_dir& d, const quorvex_run& run) {
             // The runtime's temporary exit ends the process with status 0.
             ASSERT_TRUE(run.exited) << "killed or held";
             EXPECT_EQ(run.status, 0) << run.log;
             EXPECT_FALSE(has_sanitizer_report(run)) << run.log;
             const std::string chosen = "Checkpoint control: chosen call at step ";
             // The log holds the killed run's lines first.
             const auto at = run.log.rfind(chosen);
             ASSERT_NE(at, std::string::npos) << "the retry at the restart's first step never came\n" << run.log;
             const std::string step = run.log.substr(at + chosen.size(), run.log.find(',', at) - at - chosen.size());
             EXPECT_NE(run.log.find(std::string("Retry count ignored (") + retry_file_name +
                                    " is not a regular file).\n"),
                       std::string::npos)
                 << run.log;
             EXPECT_NE(d.read("boinc_temporary_exit").find(retry_reason), std::string::npos);
             EXPECT_TRUE(is_regular(d, retry_file_name));
             EXPECT_EQ(d.read(retry_file_name), step + " 1\n");
             // The client's restart goes on from the checkpoint to the end.
             const quorvex_run rest = run_quorvex(d);
             ended_cleanly(rest);
             EXPECT_EQ(without_layout(rest.result), without_layout(u.result));
         }},
    };
    std::vector<std::unique_ptr<work_dir>> dirs;
    std::vector<quorvex_request> requests;
    for (const not_regular_case& c : cases) {
        SCOPED_TRACE(c.what);
        dirs.push_back(std::make_unique<work_dir>());
        write_work_unit(*dirs.back(), config);
        if (c.wisdom) seed_wisdom(*dirs.back(), config);
        c.place(*dirs.back());
        requests.push_back({dirs.back().get(), c.args, c.control});
    }
    const std::vector<quorvex_run> runs = run_quorvex_all(requests);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        cases[i].check(*dirs[i], runs[i]);
    }
}

// A directory in place of the state file's temporary, which every
// checkpoint writes: an empty one is removed and the run goes on; one that
// holds something ends the run with code 1 before the search, on a fresh
// start and on a restart, and leaves the earlier run's state and result file
// as they were.
TEST(OutsideFiles, ADirectoryAsTheStateTemporaryIsRemovedOrEndsTheRunAtOnce) {
    const wu_config config = tone_config();
    const unbroken_run u = run_unbroken(config);
    const auto make_directory = [](const work_dir& d, bool empty) {
        ASSERT_EQ(::mkdir(d.file("state.qvx.tmp").c_str(), 0700), 0);
        if (!empty) d.write("state.qvx.tmp/kept", "someone's file\n");
    };
    work_dir empty, fresh, restart;
    for (const work_dir* d : {&empty, &fresh, &restart}) {
        write_work_unit(*d, config);
        seed_wisdom(*d, config);
    }
    const quorvex_run first = run_quorvex(restart, {}, "", "at=step skip=1 then=kill");
    ASSERT_EQ(first.signal, SIGKILL) << "the kill after the second step's checkpoint never came\n" << first.log;
    const std::string state = restart.read("state.qvx");
    const std::string kept = restart.read("result.qvx");
    ASSERT_NE(state, "");
    make_directory(empty, true);
    make_directory(fresh, false);
    make_directory(restart, false);

    const std::vector<quorvex_run> runs = run_quorvex_all({{&empty, {}}, {&fresh, {}}, {&restart, {}}});
    {
        SCOPED_TRACE("an empty directory");
        const quorvex_run& run = runs[0];
        ASSERT_TRUE(run.exited) << "killed or held";
        EXPECT_EQ(run.status, 0) << run.log;
        EXPECT_EQ(run.result, u.result);
        EXPECT_TRUE(is_regular(empty, "state.qvx"));
        EXPECT_FALSE(empty.exists("state.qvx.tmp"));
    }
    const std::string error =
        "Quorvex error -1 Can't create file -- disk full?\n"
        "(state.qvx.tmp) in begin_or_resume_run(): Directory not empty\n\n"
        "File: qvex\nLine: 941\n\n";
    for (std::size_t i = 1; i < runs.size(); ++i) {
        const work_dir& d = i == 1 ? fresh : restart;
        SCOPED_TRACE(i == 1 ? "a directory holding a file, fresh start" : "a directory holding a file, restart");
        const quorvex_run& run = runs[i];
        ASSERT_TRUE(run.exited) << "killed or held";
        EXPECT_EQ(run.status, 255) << run.log;
        EXPECT_FALSE(has_sanitizer_report(run)) << run.log;
        EXPECT_NE(run.log.find(error), std::string::npos) << run.log;
        // Before the search: the analysis never began (a restart's log holds
        // the killed run's lines first).
        EXPECT_EQ(run.log.rfind("Build features"), i == 1 ? std::string::npos : first.log.rfind("Build features"))
            << run.log;
        EXPECT_EQ(d.read("state.qvx.tmp/kept"), "someone's file\n");
    }
    EXPECT_EQ(runs[1].result, "");
    EXPECT_FALSE(fresh.exists("state.qvx"));
    EXPECT_EQ(restart.read("state.qvx"), state);
    EXPECT_EQ(runs[2].result, kept);
}

}  // namespace
