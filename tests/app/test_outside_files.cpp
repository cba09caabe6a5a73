// Files of the working and project directories as a damaged or hostile host
// leaves them: a state file that does not fit its result file, and FIFOs,
// directories and files that fail to read in place of the state file, its
// temporary and the wisdom file. Each run ends with the records of an
// unbroken run. A FIFO that held a run would fail its case: every run is
// killed after a minute.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/system_info.h"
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

// A process id that no process has any more.
pid_t finished_process() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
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

// A FIFO in place of the state file's temporary, which every checkpoint
// writes, and a FIFO or a directory in place of the wisdom file: none holds
// the run, and the run's temporaries of the wisdom file that a killed
// writer left are removed.
TEST(OutsideFiles, FilesThatAreNotRegularDoNotHoldTheRun) {
    const wu_config config = tone_config();
    const unbroken_run u = run_unbroken(config);

    work_dir temporary, wisdom_fifo, wisdom_directory;
    for (const work_dir* d : {&temporary, &wisdom_fifo, &wisdom_directory}) write_work_unit(*d, config);
    seed_wisdom(temporary, config);
    ASSERT_EQ(::mkfifo(temporary.file("state.qvx.tmp").c_str(), 0600), 0);
    const std::string wisdom = wisdom_name();
    ASSERT_EQ(::mkfifo(wisdom_fifo.file(wisdom).c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(wisdom_directory.file(wisdom).c_str(), 0700), 0);
    const std::string stale = wisdom + ".tmp." + std::to_string(finished_process());
    const std::string running = wisdom + ".tmp." + std::to_string(getpid());
    const std::string unrelated = wisdom + ".tmp.x1";
    for (const std::string& name : {stale, running, unrelated}) wisdom_fifo.write(name, "(");

    const std::vector<quorvex_run> runs =
        run_quorvex_all({{&temporary, {}}, {&wisdom_fifo, {}}, {&wisdom_directory, {}}});
    for (const quorvex_run& run : runs) {
        ASSERT_TRUE(run.exited) << "killed or held";
        EXPECT_EQ(run.status, 0) << run.log;
        EXPECT_FALSE(has_sanitizer_report(run)) << run.log;
        EXPECT_EQ(run.log.find("Quorvex error"), std::string::npos) << run.log;
    }
    // The same wisdom: the records of the unbroken run, and the checkpoints'
    // state file in place.
    EXPECT_EQ(runs[0].result, u.result);
    EXPECT_TRUE(is_regular(temporary, "state.qvx"));
    EXPECT_FALSE(temporary.exists("state.qvx.tmp"));
    // Without wisdom the plans may differ in the last bits of the powers:
    // the run ends, and the wisdom it made replaces the FIFO.
    EXPECT_EQ(runs[1].result.rfind("</result>"), runs[1].result.size() - 9);
    EXPECT_TRUE(is_regular(wisdom_fifo, wisdom));
    EXPECT_FALSE(wisdom_fifo.exists(stale));
    EXPECT_TRUE(wisdom_fifo.exists(running));
    EXPECT_TRUE(wisdom_fifo.exists(unrelated));
    EXPECT_EQ(runs[2].result.rfind("</result>"), runs[2].result.size() - 9);
    struct stat st;
    EXPECT_TRUE(::stat(wisdom_directory.file(wisdom).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

}  // namespace
