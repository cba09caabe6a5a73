// The result-file summary on result files that hold records: one written
// with the schema's own records as a run writes them, its cut and restarted
// forms, and the result file of a run of the built program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "codec/xml_indent.h"
#include "quorvex_run.h"
#include "schema/signals.h"
#include "tools/result_summary.h"
#include "tools/wu_writer.h"

namespace {

template <typename Record>
Record signal(double peak_power, double freq, double time, double chirp_rate) {
    Record r;
    r.peak_power = peak_power;
    r.freq = freq;
    r.time = time;
    r.chirp_rate = chirp_rate;
    r.fft_len = 64;
    return r;
}

gaussian gaussian_signal(double peak_power, double score, double freq) {
    gaussian g = signal<gaussian>(peak_power, freq, 2461041.5002, 0.5);
    g.score = score;
    return g;
}

// The records a run found, each as the result file holds it.
struct found_records {
    std::vector<spike> spikes;
    std::vector<gaussian> gaussians;
    std::vector<pulse> pulses;
    std::vector<triplet> triplets;
};

found_records example_records() {
    found_records f;
    f.spikes = {signal<spike>(3.0, 1420000003.0, 2461041.5001, 0.0),
                signal<spike>(30.5, 1420001234.5, 2461041.50003, -0.25),
                signal<spike>(std::numeric_limits<double>::quiet_NaN(), 1420000009.0, 2461041.5001, 0.0),
                signal<spike>(12.0, 1420000012.0, 2461041.5002, 1.5)};
    // Gaussians rank by their peak power, whatever their score column holds.
    f.gaussians = {gaussian_signal(100.0, 1.0, 1420000100.0), gaussian_signal(5.0, 9.0, 1420000005.0)};
    // A pulse ranks by snr / thresh, not its peak power or score column.
    pulse p = signal<pulse>(7.0, 1420000777.0, 2461041.5003, 0.0);
    p.score = 0.5;
    p.snr = 5.0;
    p.thresh = 2.0;
    f.pulses = {p};
    f.triplets = {signal<triplet>(8.0, 1420000008.0, 2461041.5, 0.0), signal<triplet>(9.0, 1420000009.0, 2461041.5, 0.0),
                  signal<triplet>(1.0, 1420000001.0, 2461041.5, 0.0)};
    return f;
}

// The signal records in the order a search might report them, then (when
// `with_best`) the best records, at the current indentation.
std::string record_text(const found_records& f, bool with_best) {
    std::string text;
    text += f.spikes[0].print_xml(0, 0, 1, "spike");
    text += f.gaussians[0].print_xml(0, 0, 1, "gaussian") + "\n";
    text += f.spikes[1].print_xml(0, 0, 1, "spike");
    text += f.triplets[0].print_xml(0, 0, 1, "triplet");
    text += f.pulses[0].print_xml(0, 0, 1, "pulse") + "\n";
    text += f.spikes[2].print_xml(0, 0, 1, "spike");
    text += f.triplets[1].print_xml(0, 0, 1, "triplet");
    text += f.gaussians[1].print_xml(0, 0, 1, "gaussian") + "\n";
    text += f.spikes[3].print_xml(0, 0, 1, "spike");
    text += f.triplets[2].print_xml(0, 0, 1, "triplet");
    if (with_best) {
        text += f.spikes[1].print_xml(0, 0, 1, "best_spike");
        text += f.gaussians[1].print_xml(0, 0, 1, "best_gaussian");
        text += f.triplets[1].print_xml(0, 0, 1, "best_triplet");
    }
    return text;
}

// A fresh run's whole result file: the frame, the records two blanks deep,
// the version and the end.
std::string complete_result(const found_records& f) {
    const workunit_header header = make_wu_header(small_wu_config());
    xml_indent_level = 0;
    xml_indent(2);
    std::string text = "<result>\n" + header.print_xml(1, 0, 0, "workunit_header") + record_text(f, true);
    xml_indent_level = 0;
    return text + "<quorvex_version>8.22</quorvex_version>\n</result>";
}

const result_kind_summary& kind(const result_summary& s, const std::string& tag) {
    for (const result_kind_summary& k : s.kinds)
        if (k.tag == tag) return k;
    static const result_kind_summary none{};
    ADD_FAILURE() << "no " << tag;
    return none;
}

TEST(ResultSummary, CountsEachKindAndListsTheStrongestFirst) {
    const found_records f = example_records();
    const result_summary s = summarize_result(complete_result(f), 2);
    EXPECT_TRUE(s.has_frame);
    EXPECT_TRUE(s.has_end);
    EXPECT_EQ(s.wu_name, make_wu_header(small_wu_config()).name);

    struct count_case {
        const char* tag;
        std::size_t count;
        const char* strength;
        std::vector<double> strongest;  // their strength, strongest first
    } cases[] = {
        {"spike", 4, "power", {30.5, 12.0}},  // the NaN ranks last
        {"autocorr", 0, "power", {}},
        {"gaussian", 2, "power", {100.0, 5.0}},
        {"pulse", 1, "snr/thresh", {2.5}},
        {"triplet", 3, "power", {9.0, 8.0}},
        {"best_spike", 1, "power", {30.5}},
        {"best_autocorr", 0, "power", {}},
        {"best_gaussian", 1, "power", {5.0}},
        {"best_pulse", 0, "snr/thresh", {}},
        {"best_triplet", 1, "power", {9.0}},
    };
    ASSERT_EQ(s.kinds.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const count_case& c = cases[i];
        SCOPED_TRACE(c.tag);
        const result_kind_summary& k = s.kinds[i];
        EXPECT_EQ(k.tag, c.tag);  // in the order of the kinds
        EXPECT_EQ(k.count, c.count);
        EXPECT_STREQ(k.strength_name, c.strength);
        ASSERT_EQ(k.strongest.size(), c.strongest.size());
        for (std::size_t j = 0; j < c.strongest.size(); ++j) EXPECT_EQ(k.strongest[j].strength, c.strongest[j]);
    }
    // Each line carries its own record's values.
    const result_record_line& top = kind(s, "spike").strongest[0];
    EXPECT_EQ(top.freq, 1420001234.5);
    EXPECT_EQ(top.time, 2461041.50003);
    EXPECT_EQ(top.chirp_rate, -0.25);
    EXPECT_EQ(kind(s, "gaussian").strongest[0].freq, 1420000100.0);

    const std::string text = format_result_summary(s);
    EXPECT_NE(text.find("state: complete\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nspike               4\n  power=30.5"), std::string::npos) << text;
    EXPECT_NE(text.find("freq=1420001234.5 "), std::string::npos) << text;
    EXPECT_NE(text.find("\ngaussian            2\n  power=100 "), std::string::npos) << text;
    EXPECT_NE(text.find("\npulse               1\n  snr/thresh=2.5 "), std::string::npos) << text;
    EXPECT_NE(text.find("\nautocorr            0\ngaussian"), std::string::npos) << text;
}

// A result file that stops early or was restarted without its frame still
// shows what it holds; a record cut off by the end of the file is not one.
TEST(ResultSummary, IncompleteAndRestartedResultFiles) {
    const found_records f = example_records();
    const std::string complete = complete_result(f);
    const std::string overflowed = complete.substr(0, complete.find("  <best_spike>"));
    const std::string last_spike = overflowed.substr(0, overflowed.rfind("  <triplet>"));
    xml_indent_level = 0;
    const std::string restarted = record_text(f, false);  // appended at level 0

    struct state_case {
        const char* what;
        std::string text;
        bool frame;
        bool end;
        std::size_t spikes;
        std::size_t triplets;
        std::size_t best_spikes;
        const char* state_line;
    } cases[] = {
        {"ended by a result overflow", overflowed, true, false, 4, 3, 0, "state: no </result> end"},
        {"cut inside a record", last_spike + "  <triplet>\n    <peak_power>4", true, false, 4, 2, 0, "state: no </result> end"},
        {"restarted without a result file", restarted, false, false, 4, 3, 0, "state: no <result> frame"},
        {"empty", "", false, false, 0, 0, 0, "state: no <result> frame"},
        {"complete, with a final line feed", complete + "\n", true, true, 4, 3, 1, "state: complete"},
    };
    for (const state_case& c : cases) {
        SCOPED_TRACE(c.what);
        const result_summary s = summarize_result(c.text, 3);
        EXPECT_EQ(s.has_frame, c.frame);
        EXPECT_EQ(s.has_end, c.end);
        EXPECT_EQ(kind(s, "spike").count, c.spikes);
        EXPECT_EQ(kind(s, "triplet").count, c.triplets);
        EXPECT_EQ(kind(s, "best_spike").count, c.best_spikes);
        EXPECT_NE(format_result_summary(s).find(c.state_line), std::string::npos) << format_result_summary(s);
    }
}

// The count the run's own summary line gives, or -1 when the log has none.
int logged_count(const std::string& log, const std::string& label) {
    const std::string::size_type at = log.rfind(label);
    if (at == std::string::npos) return -1;
    return std::atoi(log.c_str() + at + label.size());
}

struct command_output {
    int status = -1;
    std::string text;
};

command_output run_summary_command(const std::string& args) {
    command_output out;
    FILE* pipe = ::popen((std::string(QVX_RESULT_SUMMARY_BINARY) + " " + args + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, got);
    const int status = ::pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The result file of a real run: the summary agrees with the counts the run
// itself reported, and the command prints it.
TEST(ResultSummary, AgreesWithTheRunOfTheProgram) {
    work_dir dir;
    write_work_unit(dir, small_wu_config());
    const quorvex_run run = run_quorvex(dir);
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0) << run.log;

    const result_summary s = summarize_result(run.result, 3);
    EXPECT_TRUE(s.has_frame);
    EXPECT_TRUE(s.has_end);
    struct logged {
        const char* tag;
        const char* label;
    } counts[] = {{"spike", "Spike count:"}, {"autocorr", "Autocorr count:"}, {"gaussian", "Gaussian count:"},
                  {"pulse", "Pulse count:"}, {"triplet", "Triplet count:"}};
    for (const logged& c : counts) {
        SCOPED_TRACE(c.tag);
        const int n = logged_count(run.log, c.label);
        if (n < 0) continue;  // autocorrelation off
        EXPECT_EQ(kind(s, c.tag).count, static_cast<std::size_t>(n));
    }
    // A run writes a best Gaussian even when it found none.
    EXPECT_EQ(kind(s, "best_gaussian").count, 1u);

    const command_output printed = run_summary_command(dir.file("result.qvx"));
    EXPECT_EQ(printed.status, 0) << printed.text;
    EXPECT_EQ(printed.text.compare(0, 13, "result file: "), 0) << printed.text;
    EXPECT_NE(printed.text.find(format_result_summary(s)), std::string::npos) << printed.text;

    const command_output missing = run_summary_command(dir.file("no-such-result.qvx"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.text.find("cannot read"), std::string::npos) << missing.text;
}

}  // namespace
