// Whole runs of the built program on generated work units with injected
// signals: what the result file holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/app/quorvex_run.h"
#include "tests/search/killed_run.h"
#include "tests/search/result_records.h"

namespace {

constexpr double sample_rate = 9765.625;
constexpr double subband_base = 1420000000.0;
constexpr double time_recorded_jd = 2461041.5;

// The records of a result file, with their numeric columns.
using record = result_record;

// A configuration that searches one FFT length for spikes and
// autocorrelations only: no chirp, no Gaussian (the slew lies far above its
// range), no pulse (no length within the pulse limits), no triplet (the
// shortest triplet window is longer than any series).
wu_config spike_config(long nsamples, int fft_len) {
    wu_config c;
    set_key(c, "nsamples", std::to_string(nsamples));
    set_key(c, "bits", "8");
    set_key(c, "noise", "2");
    set_key(c, "seed", "7");
    set_key(c, "analysis_fft_lengths", std::to_string(fft_len));
    set_key(c, "chirps", "0:" + std::to_string(fft_len));
    set_key(c, "autocorr_fftlen", "0");
    set_key(c, "pulse_fft_max", "4");
    set_key(c, "triplet_min", "131072");
    set_key(c, "max_signals", "10000");
    // Short smoothing chunks plan quickly with FFTW_PATIENT.
    set_key(c, "bsmooth_chunk_size", "4096");
    set_key(c, "bsmooth_boxcar_length", "512");
    return c;
}

void add_signal(wu_config& c, const std::string& description) {
    std::string error;
    ASSERT_TRUE(c.add_signal(description, error)) << error;
}

quorvex_run run_with_wisdom(const work_dir& dir, const wu_config& config) {
    write_work_unit(dir, config);
    seed_wisdom(dir, config);
    return run_quorvex(dir);
}

double frequency_of_bin(double bin, int fft_len) { return subband_base + bin * sample_rate / fft_len; }
double seconds_of(const record& r) { return (r["time"] - time_recorded_jd) * 86400.0; }

// A steady tone stands in every transform of its length at its bin: one
// spike per transform, at the transform's middle, at the tone's frequency,
// whether the samples are a whole number of batch blocks or not, whether
// the pair is searched in the batched path or alone (as a pair that needs
// power over time), and however short the work unit is.
TEST(SearchRuns, ToneIsASpikeAtItsBinInEveryTransform) {
    struct run_case {
        const char* name;
        long nsamples;
        bool alone;  // the pair needs power over time (triplets at its length)
    };
    const run_case cases[] = {
        {"whole blocks", 32768, false},
        {"a shorter last block", 40960, false},
        {"shorter than one block", 4096, false},
        {"searched alone", 40960, true},
    };
    constexpr int fft_len = 1024;
    constexpr int tone_bin = 300;
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.name);
        wu_config config = spike_config(c.nsamples, fft_len);
        if (c.alone) set_key(config, "triplet_min", "4");
        add_signal(config, "tone bin=300 fft_len=1024 power=0.2");
        work_dir dir;
        const quorvex_run run = run_with_wisdom(dir, config);
        ASSERT_TRUE(run.exited);
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_FALSE(has_sanitizer_report(run));

        const std::vector<record> spikes = result_records(run.result, "spike");
        const long transforms = c.nsamples / fft_len;
        ASSERT_EQ(static_cast<long>(spikes.size()), transforms) << run.log;
        std::set<long> seen;
        for (const record& s : spikes) {
            EXPECT_NEAR(s["freq"], frequency_of_bin(tone_bin, fft_len), 1e-3);
            EXPECT_EQ(s["detection_freq"], s["freq"]);
            EXPECT_EQ(s["fft_len"], fft_len);
            EXPECT_EQ(s["chirp_rate"], 0.0);
            EXPECT_GT(s["peak_power"], 50.0);
            EXPECT_LE(s["peak_power"], fft_len);
            // The middle of transform t lies (t + 0.5) * fft_len samples in
            // (the Julian date's 14 digits keep about 10 ms).
            const double t = seconds_of(s) * sample_rate / fft_len - 0.5;
            const long index = std::lround(t);
            EXPECT_NEAR(t, index, 0.1);
            seen.insert(index);
        }
        EXPECT_EQ(static_cast<long>(seen.size()), transforms);
        EXPECT_EQ(*seen.begin(), 0);
        EXPECT_EQ(*seen.rbegin(), transforms - 1);
        const std::vector<record> best = result_records(run.result, "best_spike");
        ASSERT_EQ(best.size(), 1u);
        EXPECT_NEAR(best[0]["freq"], frequency_of_bin(tone_bin, fft_len), 1e-3);
        EXPECT_NE(run.result.find("</result>"), std::string::npos);
    }
}

// A tone drifting at r Hz per second is undone by the de-chirp at the chirp
// rate r: the strongest spike of the run stands at a rate near r, and its
// detection frequency is the tone's frequency at the spike's time. Rates one
// step apart differ by a third of a bin of drift within a transform, so the
// strongest may be a step or two beside r; the unchirped pair, and the
// opposite rate, smear the tone over bins and are far weaker.
TEST(SearchRuns, ChirpedToneIsStrongestAtItsOwnRate) {
    constexpr int fft_len = 1024;
    constexpr double rate = 300.0;  // about 3 bins of drift within one transform
    wu_config config = spike_config(32768, fft_len);
    set_key(config, "chirps", "320:1024");  // rates about 30 Hz/s apart
    add_signal(config, "chirp bin=200 fft_len=1024 power=2 rate=300");
    work_dir dir;
    const quorvex_run run = run_with_wisdom(dir, config);
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.log;

    const std::vector<record> spikes = result_records(run.result, "spike");
    ASSERT_FALSE(spikes.empty());
    std::map<double, double> strongest;  // by chirp rate
    for (const record& s : spikes) strongest[s["chirp_rate"]] = std::max(strongest[s["chirp_rate"]], s["peak_power"]);
    ASSERT_GT(strongest.size(), 10u) << "the plan should walk many rates";
    const double step = std::next(strongest.find(0.0))->first;

    const std::vector<record> best = result_records(run.result, "best_spike");
    ASSERT_EQ(best.size(), 1u);
    EXPECT_NEAR(best[0]["chirp_rate"], rate, 2.5 * step);
    const double t = seconds_of(best[0]);
    EXPECT_NEAR(best[0]["detection_freq"], frequency_of_bin(200, fft_len) + rate * t, 2 * sample_rate / fft_len);
    EXPECT_GT(best[0]["peak_power"], 1.5 * strongest[0.0]);
    EXPECT_GT(best[0]["peak_power"], 2.5 * strongest.begin()->second);  // the opposite drift
}

// An echo d samples later makes the power spectrum ripple with d cycles;
// its autocorrelation transform stands out at the lag of 2d half samples,
// and every transform of the autocorrelation length reports that lag over
// the sample rate: 2d / sample rate.
TEST(SearchRuns, EchoIsAnAutocorrelationAtItsDelay) {
    constexpr int fft_len = 1024;
    constexpr int delay = 100;
    wu_config config = spike_config(32768, fft_len);
    set_key(config, "autocorr_fftlen", "1024");
    add_signal(config, "echo delay=100 power=0.8");
    work_dir dir;
    const quorvex_run run = run_with_wisdom(dir, config);
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.log;

    const std::vector<record> echoes = result_records(run.result, "autocorr");
    ASSERT_EQ(echoes.size(), 32u) << run.log;
    for (const record& a : echoes) {
        EXPECT_NEAR(a["delay"] * sample_rate, 2 * delay, 1e-6);
        EXPECT_EQ(a["freq"], subband_base);
        EXPECT_EQ(a["fft_len"], fft_len);
        EXPECT_GT(a["peak_power"], 17.8);
    }
    const std::vector<record> best = result_records(run.result, "best_autocorr");
    ASSERT_EQ(best.size(), 1u);
    EXPECT_NEAR(best[0]["delay"] * sample_rate, 2 * delay, 1e-6);
    EXPECT_NE(run.log.find("Autocorr count: 32\n"), std::string::npos) << run.log;
}

// With more signals than max_signals the run ends as a success after the
// last record that fits: without autocorrelation a signal is refused once
// max_signals are written; with it, the record that reaches max_signals ends
// the run. Either way the file holds max_signals records and no end.
TEST(SearchRuns, ResultOverflowEndsAfterMaxSignalsRecords) {
    for (const char* autocorr_fftlen : {"0", "1024"}) {
        SCOPED_TRACE(autocorr_fftlen);
        wu_config config = spike_config(32768, 1024);
        set_key(config, "max_signals", "5");
        set_key(config, "autocorr_fftlen", autocorr_fftlen);
        add_signal(config, "tone bin=300 fft_len=1024 power=0.2");
        work_dir dir;
        const quorvex_run run = run_with_wisdom(dir, config);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0) << run.log;
        EXPECT_EQ(result_records(run.result, "spike").size(), 5u);
        EXPECT_EQ(run.result.find("<best_spike>"), std::string::npos);
        EXPECT_EQ(run.result.find("</result>"), std::string::npos);
        EXPECT_TRUE(run.result.size() > 9 && run.result.compare(run.result.size() - 9, 9, "</spike>\n") == 0);
        EXPECT_NE(run.log.find("Quorvex Informational message -9 result_overflow"), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("Spike count:    5\n"), std::string::npos) << run.log;
    }
}

// Every signal record (and best record) of a result file, with the count of
// each, without blanks, line feeds and the lengths of encoded arrays: a
// restarted run writes at another indentation, which moves the line breaks of
// the arrays and so their encoded length.
std::map<std::string, int> signal_record_set(const std::string& text) {
    static const std::regex encoded_length("length=[0-9]+");
    std::map<std::string, int> set;
    for (const char* kind : {"spike", "autocorr", "gaussian", "pulse", "triplet", "best_spike", "best_autocorr",
                             "best_gaussian", "best_pulse", "best_triplet"}) {
        const std::string open = std::string("<") + kind + ">\n", close = std::string("</") + kind + ">";
        for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
            const auto end = text.find(close, at);
            if (end == std::string::npos) break;
            std::string record;
            for (char c : text.substr(at, end - at))
                if (c != ' ' && c != '\n') record += c;
            ++set[std::regex_replace(record, encoded_length, "length=")];
        }
    }
    return set;
}

std::map<std::string, int> signal_records_only(const std::string& text) {
    std::map<std::string, int> set = signal_record_set(text);
    for (auto it = set.begin(); it != set.end();) it = it->first.rfind("<best_", 0) == 0 ? set.erase(it) : std::next(it);
    return set;
}

// A work unit whose power-over-time pairs are searched for triplets only: the
// sky slews too fast for Gaussians and no length is short enough for pulses.
wu_config triplet_config() {
    wu_config c = spike_config(131072, 4088);  // 8 .. 2048
    set_key(c, "chirps", "0:4088");
    set_key(c, "triplet_min", "16");
    set_key(c, "triplet_thresh", "5.5");
    set_key(c, "spike_thresh", "1000");
    return c;
}

// What a run stopped at the checkpoint after bin 3 of the first step's pass
// of triplets (length 8) has left: the result file up to the records of bins
// 1 to 3 of that step, which are written first.
struct stopped_in_first_step {
    std::string kept;  // the result file as that checkpoint left it
    int records = 0;   // the triplet records it holds
};

stopped_in_first_step stop_after_bin_3(const quorvex_run& whole) {
    stopped_in_first_step stop;
    char bin_4[64];  // as the records write it, with 14 digits
    std::snprintf(bin_4, sizeof bin_4, "<freq>%.14g</freq>", frequency_of_bin(4, 8));
    const auto frame_end = whole.result.find("</workunit_header>\n") + 19;
    auto cut = whole.result.find(bin_4, frame_end);
    EXPECT_NE(cut, std::string::npos) << "no triplet in bin 4 of the first step";
    if (cut == std::string::npos) return stop;
    cut = whole.result.rfind("  <triplet>\n", cut);
    stop.kept = whole.result.substr(0, cut);
    stop.records = static_cast<int>(result_records(stop.kept, "triplet").size());
    EXPECT_GT(stop.records, 0) << "no triplet in bins 1 to 3 of the first step";
    return stop;
}

// The state file of that checkpoint, with the resume position given.
std::string state_after(const stopped_in_first_step& stop, int ncfft, int potfreq, int potactivity) {
    const std::string count = std::to_string(stop.records);
    return "<ncfft>" + std::to_string(ncfft) + "</ncfft>\n<cr>0.000000e+00</cr>\n<fl>8</fl>\n<prog>0.00000000</prog>\n"
           "<potfreq>" + std::to_string(potfreq) + "</potfreq>\n<potactivity>" + std::to_string(potactivity) +
           "</potactivity>\n<signal_count>" + count + "</signal_count>\n"
           "<flops>0.000000</flops>\n<spike_count>0</spike_count>\n<autocorr_count>0</autocorr_count>\n"
           "<pulse_count>0</pulse_count>\n<gaussian_count>0</gaussian_count>\n<triplet_count>" + count +
           "</triplet_count>\n<result_length>" + std::to_string(stop.kept.size()) + "</result_length>\n"
           "<best_gaussian>\n<bg_score>-12</bg_score>\n</best_gaussian>\n";
}

// A plan of 711 steps (lengths 8 to 2048, rates to 2000 Hz/s) on 4096
// samples: steps from 500 on are searched in batches of 100. The spike
// threshold lets noise write spikes at most steps of lengths 1024 and 2048.
wu_config many_steps_config() {
    wu_config c = spike_config(4096, 4088);
    set_key(c, "chirps", "2000:4088");
    set_key(c, "spike_thresh", "7");
    set_key(c, "max_signals", "100000");
    return c;
}

// Runs every directory at once (a successful run spends two seconds in the
// runtime's finish). With `restart`, as the client restarts a task that was
// stopped during that finish, which leaves "boinc_finish_called" behind; the
// log of each run is its own.
std::vector<quorvex_run> run_all(const std::vector<std::unique_ptr<work_dir>>& dirs, bool restart) {
    std::vector<quorvex_request> requests;
    for (const auto& dir : dirs) {
        if (restart) {
            std::remove(dir->file("boinc_finish_called").c_str());
            std::remove(dir->file("stderr.txt").c_str());
        }
        requests.push_back({dir.get(), {}});
    }
    return run_quorvex_all(requests);
}

// The result overflow forces a checkpoint and then spends two seconds in the
// runtime's finish; a task stopped there restarts from that state. Such a
// restart, and the restart after it, ends as the overflow ended the run,
// without searching: the result file keeps the overflowing run's bytes. With
// the autocorrelation on, the restart would otherwise search on and write
// record max_signals + 1 (and the next restart would refuse the state);
// without it, when the overflow came in the plan's last step, it would end
// the result file as a completed search. A state file of a version that did
// not mark the overflow tells it by its counts with the autocorrelation on.
TEST(SearchRuns, RestartsOfAnOverflowedRunEndAsTheOverflowEndedIt) {
    auto one_step = [](const char* autocorr_fftlen) {
        wu_config c = spike_config(32768, 1024);
        set_key(c, "max_signals", "5");
        set_key(c, "autocorr_fftlen", autocorr_fftlen);
        add_signal(c, "tone bin=300 fft_len=1024 power=0.2");
        return c;
    };
    auto three_steps = [&](const char* autocorr_fftlen) {
        wu_config c = one_step(autocorr_fftlen);
        set_key(c, "chirps", "60:1024");  // rates 0, 30 and -30
        return c;
    };
    auto in_a_triplet_pass = [](const char* autocorr_fftlen) {
        wu_config c = triplet_config();
        set_key(c, "max_signals", "10");
        set_key(c, "autocorr_fftlen", autocorr_fftlen);
        return c;
    };
    auto in_a_batch = [](const char* autocorr_fftlen) {
        wu_config c = many_steps_config();
        set_key(c, "max_signals", "900");  // reached in the batch of steps 500 to 599
        set_key(c, "autocorr_fftlen", autocorr_fftlen);
        return c;
    };
    struct overflow_case {
        const char* what;
        wu_config config;
        const char* overflow_state;  // what the overflow's state file holds, a pattern
        bool unmarked;               // the state file as an earlier version wrote it
    };
    const std::vector<overflow_case> cases = {
        {"no autocorrelation, the plan's only step", one_step("0"), "<ncfft>0</ncfft>", false},
        {"no autocorrelation, steps after the overflow", three_steps("0"), "<ncfft>0</ncfft>", false},
        {"no autocorrelation, inside a triplet pass", in_a_triplet_pass("0"), "<potactivity>2</potactivity>", false},
        {"no autocorrelation, in a batch", in_a_batch("0"), "<ncfft>5[0-9][0-9]</ncfft>", false},
        {"autocorrelation, the plan's only step", one_step("1024"), "<ncfft>0</ncfft>", false},
        {"autocorrelation, steps after the overflow", three_steps("1024"), "<ncfft>0</ncfft>", false},
        {"autocorrelation, inside a triplet pass", in_a_triplet_pass("2048"), "<potactivity>2</potactivity>", false},
        {"autocorrelation, in a batch", in_a_batch("1024"), "<ncfft>5[0-9][0-9]</ncfft>", false},
        {"autocorrelation, steps after the overflow, unmarked", three_steps("1024"), "<ncfft>0</ncfft>", true},
    };
    std::vector<std::unique_ptr<work_dir>> dirs;
    for (const overflow_case& c : cases) {
        dirs.push_back(std::make_unique<work_dir>());
        write_work_unit(*dirs.back(), c.config);
        seed_wisdom(*dirs.back(), c.config);
    }
    const std::vector<quorvex_run> overflowed = run_all(dirs, false);
    std::vector<std::string> states(cases.size());
    const std::string mark = "<result_overflow>1</result_overflow>\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const quorvex_run& run = overflowed[i];
        ASSERT_TRUE(run.exited);
        ASSERT_EQ(run.status, 0) << run.log;
        ASSERT_NE(run.log.find("Quorvex Informational message -9 result_overflow\n"), std::string::npos) << run.log;
        ASSERT_EQ(run.result.find("</result>"), std::string::npos);
        states[i] = dirs[i]->read("state.qvx");
        ASSERT_TRUE(std::regex_search(states[i], std::regex(cases[i].overflow_state))) << states[i];
        ASSERT_NE(states[i].find(mark), std::string::npos) << states[i];
        if (cases[i].unmarked) dirs[i]->write("state.qvx", states[i].erase(states[i].find(mark), mark.size()));
    }

    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        const std::vector<quorvex_run> runs = run_all(dirs, true);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            const quorvex_run& run = runs[i];
            ASSERT_TRUE(run.exited);
            EXPECT_EQ(run.status, 0) << run.log;
            EXPECT_FALSE(has_sanitizer_report(run));
            EXPECT_EQ(run.result, overflowed[i].result);
            EXPECT_NE(run.log.find("Quorvex Informational message -9 result_overflow\n"
                                   "NOTE: The number of results detected equals the storage space allocated.\n"),
                      std::string::npos)
                << run.log;
            EXPECT_EQ(run.log.find("State file ignored"), std::string::npos) << run.log;
            EXPECT_EQ(run.log.find("Restarted at"), std::string::npos) << "the restart searched\n" << run.log;
            EXPECT_EQ(dirs[i]->read("state.qvx"), states[i]);
        }
    }
}

// A run stopped at the checkpoint after bin 3 of the first step's pass of
// triplets resumes at bin 4: every record once, as in an unbroken run.
TEST(SearchRuns, ResumeInsideATripletPassSearchesEveryBinOnce) {
    const wu_config config = triplet_config();
    work_dir unbroken, restarted;
    const quorvex_run whole = run_with_wisdom(unbroken, config);
    ASSERT_EQ(whole.status, 0) << whole.log;
    const stopped_in_first_step stop = stop_after_bin_3(whole);
    ASSERT_GT(stop.records, 0);

    write_work_unit(restarted, config);
    seed_wisdom(restarted, config);
    restarted.write("result.qvx", stop.kept);
    restarted.write("state.qvx", state_after(stop, 0, 3, 2));
    const quorvex_run rest = run_quorvex(restarted);
    ASSERT_EQ(rest.status, 0) << rest.log;
    EXPECT_EQ(rest.log.find("State file ignored"), std::string::npos) << rest.log;
    // The crafted state file holds no best triplet, so only the signal
    // records are compared.
    EXPECT_EQ(signal_records_only(rest.result), signal_records_only(whole.result));
}

// A resume position that this plan cannot have come from means a state file
// of another plan (damaged or foreign): the result file beside it belongs to
// that plan too, so the run starts the work unit afresh and ends with the
// result of an unbroken run, each record once. The state file is that of a
// run stopped in the first step, with the records of its bins 1 to 3 kept,
// and only its resume position changed. The plan of triplet_config has 9
// steps, lengths 8 to 2048 at rate 0; the last has no power-over-time
// analysis.
TEST(SearchRuns, ForeignResumePositionsStartTheWorkUnitAfresh) {
    struct foreign_case {
        const char* what;
        int ncfft, potfreq, potactivity;
        const char* why;  // as the log gives it
    } cases[] = {
        {"a step beyond the plan", 20, -1, 0, "its resume step lies beyond the plan of 9 steps"},
        {"a bin in a step without power-over-time analysis", 8, 3, 2,
         "its resume bin names step 8, which has no power-over-time analysis"},
        {"a bin beyond the step's FFT length", 0, 8, 2, "its resume bin 9 lies beyond the 8 bins of step 0"},
    };
    const wu_config config = triplet_config();
    work_dir unbroken;
    const quorvex_run whole = run_with_wisdom(unbroken, config);
    ASSERT_EQ(whole.status, 0) << whole.log;
    const stopped_in_first_step stop = stop_after_bin_3(whole);
    ASSERT_GT(stop.records, 0);

    for (const foreign_case& c : cases) {
        SCOPED_TRACE(c.what);
        work_dir restarted;
        write_work_unit(restarted, config);
        seed_wisdom(restarted, config);
        restarted.write("result.qvx", stop.kept);
        restarted.write("state.qvx", state_after(stop, c.ncfft, c.potfreq, c.potactivity));
        const quorvex_run run = run_quorvex(restarted);
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_NE(run.log.find(std::string("State file ignored (") + c.why + "); starting the work unit afresh.\n"),
                  std::string::npos)
            << run.log;
        EXPECT_EQ(signal_record_set(run.result), signal_record_set(whole.result));
        EXPECT_EQ(run.result, whole.result);
    }
}

// A work unit of lengths 64 to 1024 at rate 0 (steps 0 to 4) whose step 2,
// length 256, has records of every kind of a power-over-time step: spikes,
// Gaussians in bin 25, pulses in bins 75 and 251, triplets in bin 251 (one
// of the top bins, whose frequencies lie below the base). Steps 0 and 1
// search 63 and 127 bins in each pass.
wu_config every_kind_config() {
    wu_config c = spike_config(131072, 1984);
    set_key(c, "chirps", "0:1984");
    set_key(c, "pot_max_slew", "0.05");
    set_key(c, "pulse_fft_max", "8192");
    set_key(c, "triplet_min", "16");
    set_key(c, "triplet_thresh", "5.5");
    add_signal(c, "gaussian bin=100 fft_len=1024 power=0.02 center=0.5 sigma=0.085");
    add_signal(c, "pulses bin=300 fft_len=1024 power=5 period=16384 width=256 offset=1000");
    add_signal(c, "pulses bin=-20 fft_len=1024 power=0.3 period=4096 width=256 offset=500");
    add_signal(c, "tone bin=600 fft_len=1024 power=0.2");
    return c;
}

// The bins of the records of `kind` of length `fft_len` at rate 0.
std::set<long> record_bins(const std::string& result, const char* kind, int fft_len) {
    std::set<long> bins;
    for (const record& r : result_records(result, kind)) {
        if (r["fft_len"] != fft_len || r["chirp_rate"] != 0.0) continue;
        const long bin = std::lround((r["freq"] - subband_base) * fft_len / sample_rate);
        bins.insert(bin < 0 ? bin + fft_len : bin);
    }
    return bins;
}

// The kept records name their chirp rate and FFT length, so the plan step
// that wrote them, and a record of a power-over-time pass its frequency, so
// its bin: a real state whose resume position is moved before the step or
// the pass bin of a record it keeps cannot be this run's (resuming would
// write that record again), and the run starts afresh. Integers read in base
// 10, so the leading zero of a damaged "08" or "010" changes nothing. Every
// state that a run writes resumes: after a batch of steps, whose last step
// it names, and at any bin of either pass, whose step has written records of
// its own, of the pass before and of bins after the resume bin among them.
// A pass turned from 1 to 2 cannot be told from a state of pass 2: it skips
// bins but writes no record twice. Each run ends with the result of an
// unbroken run, each record once, or, started afresh, with its bytes.
TEST(SearchRuns, ResumePositionsBeforeAKeptRecordStartTheWorkUnitAfresh) {
    const wu_config many = many_steps_config(), triplets = triplet_config(), kinds = every_kind_config();
    enum class outcome {
        resumes,         // every record once
        resumes_short,   // no record more often than in an unbroken run
        afresh,          // "State file ignored (" + why, and the unbroken run's bytes
    };
    struct position_case {
        const char* what;
        const wu_config* config;
        const char* control;   // where the run that left the state was killed
        resume_point written;  // the state's step, bin and pass as the run wrote them
        const char* tag;       // the element damaged; null leaves the state as written
        const char* value;     // the text written in its place
        outcome expected;
        const char* why = nullptr;  // the start of the reason the state is ignored
    } cases[] = {
        {"after step 8, written 08", &many, "at=step skip=8 then=kill", {8, -1, 0}, "ncfft", "08", outcome::resumes},
        {"after step 10, written 010", &many, "at=step skip=10 then=kill", {10, -1, 0}, "ncfft", "010",
         outcome::resumes},
        {"after step 10, damaged to 0", &many, "at=step skip=10 then=kill", {10, -1, 0}, "ncfft", "0",
         outcome::afresh, "its resume position at step 1 lies before step "},
        {"after the batch of steps 500 to 599", &many, "at=step skip=500 then=kill", {599, -1, 0}, nullptr, nullptr,
         outcome::resumes},
        {"after that batch, moved to its first step", &many, "at=step skip=500 then=kill", {599, -1, 0}, "ncfft",
         "500", outcome::afresh, "its resume position at step 501 lies before step "},
        {"inside the first step's triplet pass", &triplets, "at=pulse skip=2 then=kill", {0, 3, 2}, nullptr, nullptr,
         outcome::resumes},
        {"triplet pass, bin 19 moved back to 1", &triplets, "at=pulse skip=40 then=kill", {2, 19, 2}, "potfreq", "1",
         outcome::afresh, "its resume position at step 2, bin 2, pass 2 would search bin "},
        {"triplet pass, turned to the Gaussian pass", &triplets, "at=pulse skip=40 then=kill", {2, 19, 2},
         "potactivity", "1", outcome::afresh, "its resume position at step 2, bin 20, pass 1 would search bin "},
        {"Gaussian pass, first bin", &kinds, "at=gaussian skip=190 then=kill", {2, 1, 1}, nullptr, nullptr,
         outcome::resumes},
        {"Gaussian pass, bin 30, after the Gaussians", &kinds, "at=gaussian skip=219 then=kill", {2, 30, 1}, nullptr,
         nullptr, outcome::resumes},
        {"Gaussian pass, last bin", &kinds, "at=gaussian skip=444 then=kill", {2, 255, 1}, nullptr, nullptr,
         outcome::resumes},
        {"pulse pass, first bin", &kinds, "at=pulse skip=190 then=kill", {2, 1, 2}, nullptr, nullptr,
         outcome::resumes},
        {"pulse pass, bin 10, before the bin of the Gaussians", &kinds, "at=pulse skip=199 then=kill", {2, 10, 2},
         nullptr, nullptr, outcome::resumes},
        {"pulse pass, bin 100, between the pulses", &kinds, "at=pulse skip=289 then=kill", {2, 100, 2}, nullptr,
         nullptr, outcome::resumes},
        {"pulse pass, last bin, every kind kept", &kinds, "at=pulse skip=444 then=kill", {2, 255, 2}, nullptr,
         nullptr, outcome::resumes},
        {"Gaussian pass, bin 30 moved back to 10", &kinds, "at=gaussian skip=219 then=kill", {2, 30, 1}, "potfreq",
         "10", outcome::afresh,
         "its resume position at step 2, bin 11, pass 1 would search bin 25 of pass 1 of a record it keeps again"},
        {"Gaussian pass, bin 30 turned to the pulse pass", &kinds, "at=gaussian skip=219 then=kill", {2, 30, 1},
         "potactivity", "2", outcome::resumes_short},
        {"pulse pass, bin 100 moved back to 50", &kinds, "at=pulse skip=289 then=kill", {2, 100, 2}, "potfreq", "50",
         outcome::afresh,
         "its resume position at step 2, bin 51, pass 2 would search bin 75 of pass 2 of a record it keeps again"},
        {"pulse pass, last bin moved back to 250", &kinds, "at=pulse skip=444 then=kill", {2, 255, 2}, "potfreq",
         "250", outcome::afresh,
         "its resume position at step 2, bin 251, pass 2 would search bin 251 of pass 2 of a record it keeps again"},
        {"pulse pass, bin 100 turned to the Gaussian pass", &kinds, "at=pulse skip=289 then=kill", {2, 100, 2},
         "potactivity", "1", outcome::afresh,
         "its resume position at step 2, bin 101, pass 1 would search bin 75 of pass 2 of a record it keeps again"},
        {"pulse pass, bin 100 turned to no pass", &kinds, "at=pulse skip=289 then=kill", {2, 100, 2}, "potactivity",
         "0", outcome::afresh,
         "its resume position at step 2, bin 101, pass 0 would search bin 25 of pass 1 of a record it keeps again"},
    };

    // The kills, each once, all at once.
    std::vector<std::pair<const wu_config*, std::string>> kills;
    for (const position_case& c : cases)
        if (std::find(kills.begin(), kills.end(), std::make_pair(c.config, std::string(c.control))) == kills.end())
            kills.emplace_back(c.config, c.control);
    std::vector<std::unique_ptr<work_dir>> killed_dirs;
    std::vector<quorvex_request> kill_requests;
    for (const auto& kill : kills) {
        killed_dirs.push_back(std::make_unique<work_dir>());
        write_work_unit(*killed_dirs.back(), *kill.first);
        seed_wisdom(*killed_dirs.back(), *kill.first);
        kill_requests.push_back({killed_dirs.back().get(), {}, kill.second});
    }
    const std::vector<quorvex_run> killed = run_quorvex_all(kill_requests);
    for (std::size_t i = 0; i < kills.size(); ++i) {
        SCOPED_TRACE(kills[i].second);
        ASSERT_FALSE(killed[i].exited) << "the chosen checkpoint never came\n" << killed[i].log;
        ASSERT_EQ(killed[i].signal, SIGKILL) << killed[i].log;
    }

    // The unbroken runs, then a restart per case, all at once.
    const std::vector<const wu_config*> configs = {&many, &triplets, &kinds};
    std::vector<std::unique_ptr<work_dir>> dirs;
    for (const wu_config* config : configs) {
        dirs.push_back(std::make_unique<work_dir>());
        write_work_unit(*dirs.back(), *config);
        seed_wisdom(*dirs.back(), *config);
    }
    for (const position_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t kill = std::find(kills.begin(), kills.end(), std::make_pair(c.config, std::string(c.control))) -
                                 kills.begin();
        std::string state = killed_dirs[kill]->read("state.qvx");
        const std::string result = killed_dirs[kill]->read("result.qvx");
        const resume_point at = {static_cast<int>(state_number(state, "ncfft")),
                                 static_cast<int>(state_number(state, "potfreq")),
                                 static_cast<int>(state_number(state, "potactivity"))};
        ASSERT_TRUE(at.step == c.written.step && at.bin == c.written.bin && at.pass == c.written.pass)
            << "the kill left step " << at.step << ", bin " << at.bin << ", pass " << at.pass << "\n" << state;
        ASSERT_FALSE(signal_records_only(result).empty()) << "the state keeps no record";
        if (c.tag != nullptr) {
            const std::string open = "<" + std::string(c.tag) + ">";
            const auto from = state.find(open) + open.size();
            state.replace(from, state.find('<', from) - from, c.value);
        }
        dirs.push_back(std::make_unique<work_dir>());
        write_work_unit(*dirs.back(), *c.config);
        seed_wisdom(*dirs.back(), *c.config);
        dirs.back()->write("result.qvx", result);
        dirs.back()->write("state.qvx", state);
    }
    const std::vector<quorvex_run> runs = run_all(dirs, false);
    for (std::size_t i = 0; i < configs.size(); ++i) ASSERT_EQ(runs[i].status, 0) << runs[i].log;
    // Step 2 of every_kind_config is as its comment says.
    const std::string& every_kind = runs[2].result;
    EXPECT_EQ(record_bins(every_kind, "gaussian", 256), std::set<long>({25}));
    EXPECT_EQ(record_bins(every_kind, "pulse", 256), std::set<long>({75, 251}));
    EXPECT_EQ(record_bins(every_kind, "triplet", 256), std::set<long>({251}));
    EXPECT_FALSE(record_bins(every_kind, "spike", 256).empty());

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const position_case& c = cases[i];
        SCOPED_TRACE(c.what);
        const quorvex_run& run = runs[configs.size() + i];
        const quorvex_run& whole = runs[std::find(configs.begin(), configs.end(), c.config) - configs.begin()];
        ASSERT_TRUE(run.exited);
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_FALSE(has_sanitizer_report(run));
        const std::map<std::string, int> records = signal_record_set(run.result), all = signal_record_set(whole.result);
        switch (c.expected) {
            case outcome::resumes:
            case outcome::resumes_short:
                EXPECT_EQ(run.log.find("State file ignored"), std::string::npos) << run.log;
                // A resume at step 0 shows the banner of a fresh run.
                if (c.written.step > 0) {
                    EXPECT_NE(run.log.find("Restarted at"), std::string::npos) << run.log;
                }
                if (c.expected == outcome::resumes) {
                    EXPECT_EQ(records, all);
                    break;
                }
                for (const auto& [text, count] : signal_records_only(run.result)) {
                    const auto in_whole = all.find(text);
                    EXPECT_LE(count, in_whole == all.end() ? 0 : in_whole->second) << text;
                }
                break;
            case outcome::afresh:
                EXPECT_NE(run.log.find(std::string("State file ignored (") + c.why), std::string::npos) << run.log;
                EXPECT_EQ(run.result, whole.result);
                break;
        }
    }
}

// A run killed twice right after checkpoints inside passes of the pulse
// search, and restarted after each, ends with every record once, its best
// records included, as an unbroken run. Every step, lengths 8 to 2048 at
// rate 0, has a pulse pass over its bins 1 to length - 1. The pulses stand
// in bins 87 and 88 of length 128 and bins 349 to 351 of length 512: the
// first kill falls after bin 87, the second after bin 350, so a restart that
// searched a bin twice or left one out would show, and the result file holds
// records at both.
TEST(SearchRuns, ResumeInsideAPulsePassSearchesEveryBinOnce) {
    wu_config config = spike_config(131072, 4088);  // 8 .. 2048
    set_key(config, "chirps", "0:4088");
    set_key(config, "pot_max_slew", "0.001");  // no Gaussians
    set_key(config, "pulse_fft_max", "8192");
    set_key(config, "triplet_min", "16");
    set_key(config, "triplet_thresh", "1000");
    set_key(config, "spike_thresh", "1000");
    add_signal(config, "pulses bin=700 fft_len=1024 power=0.5 period=16384 width=256 offset=1000");
    work_dir unbroken, broken;
    for (const work_dir* dir : {&unbroken, &broken}) {
        write_work_unit(*dir, config);
        seed_wisdom(*dir, config);
    }
    // The unbroken run beside the broken one; on an early return the
    // future waits for it.
    std::future<quorvex_run> reference = std::async(std::launch::async, [&] { return run_quorvex(unbroken); });

    // Each process counts the bins from where it starts.
    const std::vector<planned_kill> kills = {
        {"at=pulse skip=202 then=kill", 4, 87},   // 7 + 15 + 31 + 63 bins of the steps before, 86 of this one
        {"at=pulse skip=644 then=kill", 6, 350},  // bins 88 to 127 of step 4, 255 of step 5, 349 of this one
    };
    ASSERT_TRUE(run_planned_kills(broken, kills, pulse_pass, "pulse"));
    // The shipped program runs the rest.
    const std::size_t logged = broken.read("stderr.txt").size();
    const quorvex_run rest = run_quorvex(broken);
    ASSERT_EQ(rest.status, 0) << rest.log;
    EXPECT_FALSE(has_sanitizer_report(rest));
    EXPECT_NE(rest.log.find("Restarted at", logged), std::string::npos) << rest.log;
    EXPECT_EQ(rest.log.find("State file ignored"), std::string::npos) << rest.log;
    const quorvex_run whole = reference.get();
    ASSERT_EQ(whole.status, 0) << whole.log;
    ASSERT_FALSE(result_records(whole.result, "pulse").empty());
    EXPECT_EQ(signal_record_set(rest.result), signal_record_set(whole.result));
}

}  // namespace
