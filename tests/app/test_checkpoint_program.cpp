// The built program's result file across a restart: a fresh run's frame and
// end, a restart that resumes from the state file and writes the end once, a
// state file that is ignored, and a full disk that ends with code 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvex_run.h"

namespace {

bool starts_with(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A state file after the plan's first step, recording `result_length`, with a
// best spike.
std::string state_after_first_step(long long result_length) {
    return "<ncfft>0</ncfft>\n<cr>0.000000e+00</cr>\n<fl>8</fl>\n<prog>0.25000000</prog>\n"
           "<potfreq>-1</potfreq>\n<potactivity>0</potactivity>\n<signal_count>1</signal_count>\n"
           "<flops>0.000000</flops>\n<spike_count>1</spike_count>\n<autocorr_count>0</autocorr_count>\n"
           "<pulse_count>0</pulse_count>\n<gaussian_count>0</gaussian_count>\n<triplet_count>0</triplet_count>\n"
           "<result_length>" + std::to_string(result_length) + "</result_length>\n"
           "<best_spike>\n<spike>\n  <peak_power>30.5</peak_power>\n  <fft_len>64</fft_len>\n</spike>\n"
           "<bs_score>30.5</bs_score>\n<bs_bin>3</bs_bin>\n<bs_fft_ind>1</bs_fft_ind>\n</best_spike>\n"
           "<best_gaussian>\n<bg_score>-12</bg_score>\n</best_gaussian>\n";
}

TEST(CheckpointProgram, FreshRunRestartIgnoredStateAndFullDisk) {
    const wu_config config = small_wu_config();

    // A fresh run, and one whose result file is a device.
    work_dir fresh, full;
    write_work_unit(fresh, config);
    write_work_unit(full, config);
    // Shared wisdom: the same plans in every run, so the restarts below give
    // the same powers as this run.
    seed_wisdom(fresh, config);
    // The runtime's logical-name link puts the result file on a device, which
    // is refused before anything is written.
    full.write("result.qvx", "<soft_link>/dev/full</soft_link>\n");
    std::vector<quorvex_run> first = run_quorvex_all({{&fresh, {}}, {&full, {}}});

    const quorvex_run& f = first[0];
    ASSERT_TRUE(f.exited);
    EXPECT_EQ(f.status, 0) << f.log;
    const std::string& result = f.result;
    ASSERT_TRUE(starts_with(result, "<result>\n  <workunit_header>")) << result;
    const std::string header_end = "</workunit_header>\n";
    const std::string::size_type end_at = result.find(header_end) + header_end.size();
    ASSERT_NE(result.find("  <best_gaussian>\n", end_at), std::string::npos) << result;
    EXPECT_TRUE(ends_with(result, ">\n<quorvex_version>8.22</quorvex_version>\n</result>")) << result;
    EXPECT_NE(f.log.find("Gaussian count: 0"), std::string::npos) << f.log;
    // The last checkpoint names the plan's last step: a restart from it
    // searches nothing and writes the end again.
    EXPECT_NE(fresh.read("state.qvx").find("<potfreq>-1</potfreq>\n"), std::string::npos);

    const quorvex_run& d = first[1];
    ASSERT_TRUE(d.exited);
    EXPECT_EQ(d.status, 251) << d.log;
    EXPECT_NE(d.log.find("Quorvex error -5 Can't open file\n(/dev/full) in qvex_init_state(): not a regular file\n"),
              std::string::npos)
        << d.log;
    EXPECT_FALSE(has_sanitizer_report(d));

    // A restart whose state file names the length of the frame and the one
    // spike it counts: whatever the earlier run wrote after it goes, and the
    // end is written once, at level 0.
    const std::string kept = result.substr(0, end_at) + "  <spike>\n    <peak_power>30.5</peak_power>\n  </spike>\n";
    work_dir restart, ignored;
    for (const work_dir* dir : {&restart, &ignored}) {
        write_work_unit(*dir, config);
        seed_wisdom(*dir, config);
        dir->write("result.qvx", kept + result.substr(end_at));
    }
    restart.write("state.qvx", state_after_first_step(static_cast<long long>(kept.size())));
    std::string out_of_range = state_after_first_step(static_cast<long long>(kept.size()));
    out_of_range.replace(0, 16, "<ncfft>-5</ncfft>");
    ignored.write("state.qvx", out_of_range);
    std::vector<quorvex_run> second = run_quorvex_all({{&restart, {}}, {&ignored, {}}});

    const quorvex_run& r = second[0];
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.result.substr(0, kept.size()), kept);
    const std::string appended = r.result.substr(kept.size());
    EXPECT_TRUE(starts_with(appended, "<best_spike>\n  <peak_power>30.5</peak_power>\n")) << appended;
    EXPECT_EQ(count_of(r.result, "<best_gaussian>"), 1u);
    EXPECT_EQ(count_of(r.result, "</result>"), 1u);
    EXPECT_NE(appended.find("\n<best_gaussian>\n  <peak_power>"), std::string::npos);
    EXPECT_NE(r.log.find("Best spike: peak=30.5"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("Spike count:    1"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("State file ignored"), std::string::npos) << r.log;

    const quorvex_run& i = second[1];
    ASSERT_TRUE(i.exited);
    EXPECT_EQ(i.status, 0) << i.log;
    EXPECT_NE(i.log.find("State file ignored (ncfft is out of range); starting the work unit afresh."),
              std::string::npos)
        << i.log;
    EXPECT_EQ(i.result, result);  // a fresh frame and end, nothing doubled
    EXPECT_EQ(ignored.read("state.qvx").find("<ncfft>-5</ncfft>"), std::string::npos);
}

}  // namespace
