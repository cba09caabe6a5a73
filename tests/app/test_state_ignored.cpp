// A state file the run cannot trust is ignored: nothing of it is restored,
// it is logged and removed, and the run starts afresh with a new frame. A
// usable one resumes the run and cuts the result file back to the length it
// recorded.
#include "app/checkpoint.h"
#include "app/qvex_error.h"
#include "app/state_file.h"

#include "test_state_support.h"

#include <sys/stat.h>

#include <cstdio>
#include <functional>

namespace {

using namespace state_test;

// A complete fixed block with the given resume values.
std::string fixed_block(const std::string& ncfft, const std::string& potfreq, const std::string& potactivity,
                        const std::string& result_length = "") {
    std::string text = "<ncfft>" + ncfft + "</ncfft>\n<cr>0.000000e+00</cr>\n<fl>8</fl>\n<prog>0.5</prog>\n"
                       "<potfreq>" + potfreq + "</potfreq>\n<potactivity>" + potactivity + "</potactivity>\n"
                       "<signal_count>3</signal_count>\n<flops>0</flops>\n<spike_count>3</spike_count>\n"
                       "<autocorr_count>0</autocorr_count>\n<pulse_count>0</pulse_count>\n"
                       "<gaussian_count>0</gaussian_count>\n<triplet_count>0</triplet_count>\n";
    if (!result_length.empty()) text += "<result_length>" + result_length + "</result_length>\n";
    return text;
}

// `text` with the value of its element `tag` replaced.
std::string with_value(std::string text, const std::string& tag, const std::string& value) {
    const std::string start = "<" + tag + ">";
    const auto from = text.find(start);
    EXPECT_NE(from, std::string::npos) << tag;
    if (from == std::string::npos) return text;
    const auto at = from + start.size();
    text.replace(at, text.find("</" + tag + ">", at) - at, value);
    return text;
}

const std::string spike_block = "<best_spike>\n<spike>\n  <peak_power>30</peak_power>\n  <fft_len>64</fft_len>\n"
                                "</spike>\n<bs_score>30</bs_score>\n</best_spike>\n";

struct ignored_case {
    const char* what;
    std::string state;
    const char* result;  // nullptr: no result file
};

class StateIgnored : public RunDirectory {
protected:
    // Begins the run from the state file and result file in place and
    // expects the state file to be ignored, and gone, for `why`.
    void expect_ignored_as(const std::string& why) {
        forget_run_state();
        xml_indent_level = 0;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(begin_or_resume_run(analysis_state));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("State file ignored (" + why + "); starting the work unit afresh.\n"), std::string::npos)
            << log;
        EXPECT_FALSE(file_exists("state.qvx"));
    }
};

TEST_F(StateIgnored, AnUnusableStateFileRestoresNothingAndTheRunStartsAfresh) {
    // The result file that a state file with fixed_block's counters fits: its
    // three spikes after the frame.
    const std::string fits = result_frame_text() + record_texts(3);
    const char* const frame = fits.c_str();
    const std::string ok = fixed_block("4", "-1", "0");
    const std::string over_limit = std::to_string(test_max_signals + 1);
    const ignored_case cases[] = {
        {"ncfft below -1", fixed_block("-2", "-1", "0") + spike_block, frame},
        {"potfreq below -1", fixed_block("4", "-2", "1") + spike_block, frame},
        {"ncfft with no next step", fixed_block("2147483647", "-1", "0") + spike_block, frame},
        {"potfreq with no next bin", fixed_block("4", "2147483647", "1") + spike_block, frame},
        {"a pass inside no step", fixed_block("-1", "5", "1") + spike_block, frame},
        {"potactivity above 2", fixed_block("4", "5", "3") + spike_block, frame},
        {"potactivity below 0", fixed_block("4", "5", "-1") + spike_block, frame},
        {"an empty state file", "", frame},
        {"a fixed block cut short", ok.substr(0, ok.find("<spike_count>")), frame},
        {"a record without its end", ok + "<best_spike>\n<spike>\n  <peak_power>30</peak_power>\n", frame},
        {"a block without its end", ok + "<best_spike>\n<bs_score>30</bs_score>\n", frame},
        {"a triplet array cut off", ok + "<best_triplet>\n<bt_score>1</bt_score>\n<bt_pot_min length=9 encoding=\"x-csv\">\n  1,2,", frame},
        {"a triplet array without its encoding", ok + "<best_triplet>\n<bt_pot_min length=3>1,2,3</bt_pot_min>\n</best_triplet>\n", frame},
        {"no result file", ok + spike_block, nullptr},
        {"an empty result file", ok + spike_block, ""},
        {"a result file shorter than recorded", fixed_block("4", "-1", "0", "100000") + spike_block, frame},
        {"a recorded result length of 0", fixed_block("4", "-1", "0", "0") + spike_block, frame},
        {"a negative recorded result length", fixed_block("4", "-1", "0", "-5") + spike_block, frame},
        {"not text at all", std::string("\0\xff\x01<ncfft>", 9), frame},
        // Every restored value within its range: the counters up to the signal
        // limit, the progress a fraction, the result length a whole number.
        {"a negative signal_count", with_value(ok, "signal_count", "-1") + spike_block, frame},
        {"a signal_count above the limit", with_value(ok, "signal_count", over_limit) + spike_block, frame},
        {"a negative spike_count", with_value(ok, "spike_count", "-3") + spike_block, frame},
        {"a spike_count above the limit", with_value(ok, "spike_count", over_limit) + spike_block, frame},
        {"an autocorr_count above the limit", with_value(ok, "autocorr_count", over_limit) + spike_block, frame},
        {"a pulse_count above the limit", with_value(ok, "pulse_count", over_limit) + spike_block, frame},
        {"a gaussian_count above the limit", with_value(ok, "gaussian_count", over_limit) + spike_block, frame},
        {"a triplet_count above the limit", with_value(ok, "triplet_count", over_limit) + spike_block, frame},
        {"a negative progress", with_value(ok, "prog", "-0.25") + spike_block, frame},
        {"a progress above 1", with_value(ok, "prog", "1.5") + spike_block, frame},
        {"a result length of 1e30", fixed_block("4", "-1", "0", "1e30") + spike_block, frame},
        {"a result length with a fraction", fixed_block("4", "-1", "0", "12.5") + spike_block, frame},
        {"a result length in hexadecimal", fixed_block("4", "-1", "0", "0x10") + spike_block, frame},
        {"a result length with no digits", fixed_block("4", "-1", "0", "many") + spike_block, frame},
        {"a result length beyond any file", fixed_block("4", "-1", "0", "99999999999999999999") + spike_block, frame},
    };
    for (const ignored_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("state.qvx", c.state);
        std::remove("result.qvx");
        if (c.result != nullptr) write_file("result.qvx", c.result);
        forget_run_state();
        progress = 0.0;
        xml_indent_level = 0;

        testing::internal::CaptureStderr();
        EXPECT_FALSE(begin_or_resume_run(analysis_state));
        const std::string log = testing::internal::GetCapturedStderr();

        EXPECT_NE(log.find("State file ignored ("), std::string::npos) << log;
        EXPECT_FALSE(file_exists("state.qvx"));
        EXPECT_EQ(signal_count, 0);
        EXPECT_EQ(spike_count, 0);
        EXPECT_EQ(best_spike->score, 0.0);
        EXPECT_EQ(best_spike->peak_power, 0.0);
        EXPECT_EQ(analysis_state.icfft, 0);
        EXPECT_EQ(analysis_state.pot_freq_bin, -1);
        EXPECT_EQ(progress, 0.0);
        // A fresh frame, with the records to follow two blanks deep.
        EXPECT_EQ(read_file("result.qvx"), result_frame_text());
        EXPECT_EQ(xml_indent_level, 2);
    }
}

// What the run keeps of the result file must be this work unit's frame
// and whole records, as many of each kind as the counters say; otherwise the
// search would append to a file that does not parse, or count on from
// records that are not there.
TEST_F(StateIgnored, AStateFileThatDoesNotFitItsResultFileIsIgnored) {
    const std::string frame = result_frame_text();
    const std::string records = record_texts(2, 0, 1);  // two spikes and a Gaussian
    const std::string kept = frame + records;
    const std::string later = record_texts(1, 0, 0, 0, 0, 0);  // after the checkpoint, at a restart's level
    // The counters of `records`.
    auto state = [](const std::string& length, int spikes = 2, int gaussians = 1, int signals = 3) {
        std::string text = with_value(fixed_block("4", "-1", "0", length), "signal_count", std::to_string(signals));
        text = with_value(text, "spike_count", std::to_string(spikes));
        return with_value(text, "gaussian_count", std::to_string(gaussians)) + spike_block;
    };
    const std::string size = std::to_string(kept.size());
    workunit_header other;
    std::snprintf(other.name, sizeof other.name, "%s", "another.qvx");
    const int level = xml_indent_level;
    xml_indent_level = 2;
    const std::string foreign = "<result>\n" + other.print_xml(1, 0, 0, "workunit_header") + records;
    xml_indent_level = level;

    struct misfit_case {
        const char* what;
        std::string state;
        std::string result;
        const char* why;
    } cases[] = {
        {"a length inside the header", state("500"), kept + later, "result_length ends inside the result file's header"},
        {"a length one byte into the header's end", state(std::to_string(frame.size() - 1), 0, 0, 0), kept,
         "result_length ends inside the result file's header"},
        {"a length inside a record", state(std::to_string(frame.size() + 40)), kept + later,
         "result_length does not end where a record ends"},
        {"a length a few bytes short of the last record", state(std::to_string(kept.size() - 4)), kept + later,
         "result_length does not end where a record ends"},
        {"a length without the Gaussian's empty line", state(std::to_string(kept.size() - 1)), kept + later,
         "result_length does not end where a record ends"},
        {"a length past the next record's start line", state(std::to_string(kept.size() + 10)), kept + later,
         "result_length does not end where a record ends"},
        {"a foreign result file, longer than the length", state(size), foreign + later,
         "the result file does not begin with this work unit's header"},
        {"a result file without its frame", state(size), records + kept,
         "the result file does not begin with this work unit's header"},
        {"more signals than records", state(size, 2, 1, 4), kept + later,
         "its counters do not match the records in the result file"},
        {"fewer spikes than records", state(size, 1, 1, 3), kept + later,
         "its counters do not match the records in the result file"},
        {"the Gaussian counted as a spike", state(size, 3, 0, 3), kept + later,
         "its counters do not match the records in the result file"},
        {"no length and records after the checkpoint", state("") , kept + later,
         "its counters do not match the records in the result file"},
        {"no length and a complete result file", state(""), kept + "<best_gaussian>\n</best_gaussian>\n</result>",
         "the result file does not end where a record ends"},
        {"something between the records", state(size), frame + record_texts(2) + "<ogh ncfft=1>\n" + record_texts(0, 0, 1),
         "result_length does not end where a record ends"},
    };
    for (const misfit_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("state.qvx", c.state);
        write_file("result.qvx", c.result);
        expect_ignored_as(c.why);
        EXPECT_EQ(signal_count, 0);
        EXPECT_EQ(analysis_state.icfft, 0);
        EXPECT_EQ(read_file("result.qvx"), frame);
    }
}

// Records of every kind, some written after an earlier restart (at level 0),
// before the recorded length; the ones after it go.
TEST_F(StateIgnored, AUsableStateFileResumesAndCutsTheResultFileBack) {
    const std::string earlier = result_frame_text() + record_texts(1, 0, 1) + record_texts(1, 1, 0, 1, 1, 0);
    write_file("result.qvx", earlier + record_texts(1, 0, 0, 0, 0, 0) + "<best_spike>\n</best_spike>\n</result>");
    std::string state = with_value(fixed_block("4", "-1", "0", std::to_string(earlier.size())), "signal_count", "6");
    state = with_value(state, "spike_count", "2");
    for (const char* counter : {"autocorr_count", "gaussian_count", "pulse_count", "triplet_count"})
        state = with_value(state, counter, "1");
    write_file("state.qvx", state + spike_block);
    forget_run_state();

    EXPECT_TRUE(begin_or_resume_run(analysis_state));
    EXPECT_EQ(read_file("result.qvx"), earlier);
    EXPECT_TRUE(file_exists("state.qvx"));
    EXPECT_EQ(analysis_state.icfft, 5);
    EXPECT_EQ(signal_count, 6);
    EXPECT_EQ(spike_count, 2);
    EXPECT_EQ(pulse_count, 1);
    EXPECT_EQ(best_spike->score, 30.0);
    EXPECT_EQ(best_spike->fft_len, 64);
    EXPECT_EQ(xml_indent_level, 0);  // the records after a restart stand at the left margin
}

// The edges of each range are values a run writes: a result overflow's last
// checkpoint holds counters at the limit, and the recorded length may be the
// whole result file.
TEST_F(StateIgnored, ValuesAtTheEdgesOfTheirRangesAreRestored) {
    const std::string limit = std::to_string(test_max_signals);
    const std::string text = result_frame_text() + record_texts(static_cast<int>(test_max_signals));
    std::string state = fixed_block("4", "-1", "0", std::to_string(text.size()));
    for (const char* counter : {"signal_count", "spike_count"}) state = with_value(state, counter, limit);
    struct edge_case {
        const char* what;
        std::string state;
        double progress;
    } cases[] = {
        {"counters at the limit and progress 1", with_value(state, "prog", "1"), 1.0},
        {"counters at the limit and progress 0", with_value(state, "prog", "0"), 0.0},
    };
    for (const edge_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("result.qvx", text);
        write_file("state.qvx", c.state + spike_block);
        forget_run_state();
        EXPECT_TRUE(begin_or_resume_run(analysis_state));
        EXPECT_EQ(read_file("result.qvx"), text);
        EXPECT_EQ(signal_count, test_max_signals);
        EXPECT_EQ(spike_count, test_max_signals);
        EXPECT_EQ(progress, c.progress);
    }
}

// Whether a restored run ended at its result overflow, so that it ends again
// at once: the overflow's checkpoint marks its state; a state file without the
// mark tells it by its count only with the autocorrelation on, where the
// record that reaches max_signals raises the overflow at once (so a limit of
// 0 ends with one record). Without the autocorrelation a count at the limit
// is also an ordinary checkpoint before the next signal. A mark that cannot
// be an overflow's is refused.
TEST_F(StateIgnored, AnOverflowsStateIsToldByItsMarkOrByItsCount) {
    struct overflow_case {
        const char* what;
        bool autocorr;
        long max_signals;
        int count;          // signals, all spikes, in the state and the result file
        const char* mark;   // the overflow line's value; null for none
        const char* why;    // why it is ignored; null: restored
        bool overflowed;
    } cases[] = {
        {"below the limit", true, 3, 2, nullptr, nullptr, false},
        {"unmarked at the limit, autocorrelation", true, 3, 3, nullptr, nullptr, true},
        {"unmarked at the limit, no autocorrelation", false, 3, 3, nullptr, nullptr, false},
        {"marked at the limit, autocorrelation", true, 3, 3, "1", nullptr, true},
        {"marked at the limit, no autocorrelation", false, 3, 3, "1", nullptr, true},
        {"marked 0", false, 3, 3, "0", nullptr, false},
        {"unmarked one record past a limit of 0, autocorrelation", true, 0, 1, nullptr, nullptr, true},
        {"unmarked at a limit of 0, autocorrelation", true, 0, 0, nullptr, nullptr, false},
        {"marked at a limit of 0, no autocorrelation", false, 0, 0, "1", nullptr, true},
        {"marked below the limit", false, 3, 2, "1", "it marks a result overflow below max_signals", false},
        {"a mark of 2", false, 3, 3, "2", "result_overflow is neither 0 nor 1", false},
        {"one record past a limit of 0, no autocorrelation", false, 0, 1, nullptr, "signal_count is out of range",
         false},
        {"two records past a limit of 0, autocorrelation", true, 0, 2, "1", "signal_count is out of range", false},
    };
    for (const overflow_case& c : cases) {
        SCOPED_TRACE(c.what);
        swi.analysis_cfg.autocorr_fftlen = c.autocorr ? 128 : 0;
        swi.analysis_cfg.max_signals = c.max_signals;
        const std::string records = result_frame_text() + record_texts(c.count);
        std::string state = fixed_block("4", "-1", "0", std::to_string(records.size()));
        for (const char* counter : {"signal_count", "spike_count"})
            state = with_value(state, counter, std::to_string(c.count));
        if (c.mark != nullptr) state += std::string("<result_overflow>") + c.mark + "</result_overflow>\n";
        write_file("result.qvx", records);
        write_file("state.qvx", state + spike_block);
        if (c.why != nullptr) {
            expect_ignored_as(c.why);
            EXPECT_FALSE(result_overflowed);
            continue;
        }
        forget_run_state();
        EXPECT_TRUE(begin_or_resume_run(analysis_state));
        EXPECT_EQ(signal_count, c.count);
        EXPECT_EQ(result_overflowed, c.overflowed);
    }
}

// The overflow's forced checkpoint writes the mark, and the next process
// restores it; a checkpoint of a run that did not overflow writes none.
TEST_F(StateIgnored, TheOverflowsCheckpointMarksItsStateForTheNextProcess) {
    swi.analysis_cfg.autocorr_fftlen = 0;
    swi.analysis_cfg.max_signals = 3;
    for (bool overflowed : {false, true}) {
        SCOPED_TRACE(overflowed ? "overflowed" : "not overflowed");
        write_result_file();
        outfile.close();
        qvex_init_state();
        outfile.printf("%s", record_texts(3).c_str());
        signal_count = spike_count = 3;
        analysis_state.icfft = 4;
        analysis_state.pot_freq_bin = -1;
        result_overflowed = overflowed;
        checkpoint(true);
        EXPECT_EQ(read_file("state.qvx").find("<result_overflow>1</result_overflow>\n") != std::string::npos,
                  overflowed);
        forget_run_state();
        EXPECT_TRUE(begin_or_resume_run(analysis_state));
        EXPECT_EQ(result_overflowed, overflowed);
    }
}

// A state file without the length element is read as before: the result
// file is left as it is, and must fit the counters whole.
TEST_F(StateIgnored, AStateFileWithoutTheLengthLeavesTheResultFileAlone) {
    const std::string text = result_frame_text() + record_texts(3);
    write_file("result.qvx", text);
    write_file("state.qvx", fixed_block("7", "12", "2") + spike_block);
    forget_run_state();

    EXPECT_TRUE(begin_or_resume_run(analysis_state));
    EXPECT_EQ(read_file("result.qvx"), text);
    EXPECT_EQ(analysis_state.icfft, 7);
    EXPECT_EQ(analysis_state.pot_freq_bin, 13);
    EXPECT_EQ(analysis_state.pot_activity, 2);
}

// A fresh start keeps nothing of a restore made before it in the same
// process: neither its overflow, which the fresh run's checkpoints would mark
// (and the next process end at once), nor its kept records, against which the
// search checks the resume position.
TEST_F(StateIgnored, AFreshStartKeepsNothingOfAnEarlierRestoreInTheProcess) {
    swi.analysis_cfg.max_signals = 3;
    const struct {
        const char* what;
        const char* state;  // null: no state file
    } fresh[] = {{"no state file", nullptr}, {"an unusable state file", "<ncfft>garbled</ncfft>\n"}};
    for (const auto& c : fresh) {
        SCOPED_TRACE(c.what);
        const std::string records = result_frame_text() + record_texts(3);
        write_file("result.qvx", records);
        write_file("state.qvx", fixed_block("4", "-1", "0", std::to_string(records.size())) +
                                    "<result_overflow>1</result_overflow>\n" + spike_block);
        forget_run_state();
        ASSERT_TRUE(begin_or_resume_run(analysis_state));
        ASSERT_TRUE(result_overflowed);
        ASSERT_EQ(restored_records().total(), 3);
        ASSERT_FALSE(restored_records().steps.empty());

        std::remove("state.qvx");
        if (c.state != nullptr) write_file("state.qvx", c.state);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(begin_or_resume_run(analysis_state));
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(result_overflowed);
        EXPECT_EQ(restored_records().total(), 0);
        EXPECT_TRUE(restored_records().steps.empty());
        checkpoint(true);
        EXPECT_EQ(read_file("state.qvx").find("<result_overflow>1"), std::string::npos) << read_file("state.qvx");
    }
}

TEST_F(StateIgnored, WithoutAStateFileTheRunStartsAfresh) {
    write_file("result.qvx", "left over from another run");
    forget_run_state();
    EXPECT_FALSE(begin_or_resume_run(analysis_state));
    EXPECT_EQ(read_file("result.qvx").compare(0, 9, "<result>\n"), 0);
    EXPECT_EQ(read_file("result.qvx").find("left over"), std::string::npos);
}

// Something other than a readable regular file in the state file's place is
// ignored as a garbled one is: the run says why and starts afresh. (A FIFO
// there is a case of the program's tests, which end a run that hangs.)
TEST_F(StateIgnored, AStateFileThatIsNotARegularFileOrFailsToReadIsIgnored) {
    struct place_case {
        const char* what;
        std::function<void()> place;
        const char* why;
    } cases[] = {
        {"a directory", [] { ASSERT_EQ(mkdir("state.qvx", 0700), 0); }, "it is not a regular file"},
        {"a device", [] { ASSERT_EQ(symlink("/dev/zero", "state.qvx"), 0); }, "it is not a regular file"},
        {"a read error", [] { ASSERT_EQ(symlink("/proc/self/mem", "state.qvx"), 0); }, "it cannot be read"},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_result_file(record_texts(3));
        c.place();
        expect_ignored_as(c.why);
        EXPECT_EQ(read_file("result.qvx"), result_frame_text());
    }
}

// A state file that exists but cannot be opened ends the run: it is not
// silently replaced by a fresh start.
TEST_F(StateIgnored, AStateFileThatCannotBeOpenedIsCodeFive) {
    ASSERT_EQ(symlink("/nonexistent/state.qvx", "state.qvx"), 0);
    write_result_file();
    try {
        parse_state_file(analysis_state);
        FAIL() << "no error";
    } catch (const qvex_error& e) {
        EXPECT_EQ(e.code, QVEX_CANT_OPEN_FILE);
        EXPECT_EQ(e.location, "in parse_state_file()");
    }
}

}  // namespace
