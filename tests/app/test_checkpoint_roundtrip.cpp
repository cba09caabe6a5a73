// A checkpoint and the restore of the next process: everything the state
// file holds comes back as it was, and the resume position moves on by the
// rule its writers and readers share.
#include "app/checkpoint.h"
#include "app/state_file.h"

#include "test_state_support.h"

#include <cmath>
#include <cstring>

namespace {

using namespace state_test;

class CheckpointRoundTrip : public RunDirectory {};

// Everything of a best record that the state file carries, as text, so that a
// mismatch shows which part differs.
template <typename Record>
std::string columns_of(const Record& r, const char* tag) {
    // This is the record as it prints itself, not its ranking data. Score and bins have their own
    // lines in the state file (bs_score, bg_bin and the like), so a caller must compare those
    // members separately. A gaussian shows the difference: its printed score can be 0 while
    // bg_score is -12.
    return r.print_xml(0, 0, 1, tag);
}

// One resume rule, as positions before and after. A pot_freq_bin of -1 means the step was
// finished, so the restore goes to the next step and keeps -1: 7, -1 becomes 8, -1. With a bin
// named, the step stays and the bin moves on by one: 7, 12 becomes 7, 13. There is no resume value
// for pot_activity because it comes back unchanged.
struct position_case {
    const char* what;
    int icfft, pot_freq_bin, pot_activity;      // at the checkpoint
    int resume_icfft, resume_pot_freq_bin;      // after the restore
};

TEST_F(CheckpointRoundTrip, EveryBestRecordCounterAndResumePositionComesBack) {
    // The edges matter most here. Bin 0 is a real bin, so it resumes at 1 and must not be taken
    // for "no bin". Finishing the last step resumes at test_plan_steps, one past the last index,
    // and that still has to count as a restored state.
    const position_case cases[] = {
        {"after a completed step", 7, -1, 0, 8, -1},
        {"after the first step", 0, -1, 0, 1, -1},
        {"inside the Gaussian pass", 7, 12, 1, 7, 13},
        {"inside the pulse and triplet pass", 7, 12, 2, 7, 13},
        {"after the first bin of a pass", 3, 0, 2, 3, 1},
        {"after the plan's last step", test_plan_steps - 1, -1, 0, test_plan_steps, -1},
    };
    for (const position_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The numbers agree with the counters set below: 1 spike, 2 autocorrs, 4 gaussians, 3
        // pulses, 1 triplet. Note that gaussians come before pulses in this argument list. Change
        // both places together, so that the result file and the state file describe the same run.
        write_result_file(record_texts(1, 2, 4, 3, 1));
        // The previous pass left its restored records in the same globals, so they are reset
        // before being filled again.
        reset_best_signals();
        fill_best_records();
        // The sum of the five counters below: 1 + 2 + 3 + 4 + 1.
        signal_count = 11;
        spike_count = 1;
        autocorr_count = 2;
        pulse_count = 3;
        gaussian_count = 4;
        triplet_count = 1;
        // This value and the progress below have short exact binary forms and fit the decimals the
        // state file prints (six for flops, eight for progress). That is why they can be compared
        // with plain equality after a trip through text.
        flops = 123456.75;
        progress = 0.4375;
        analysis_state.icfft = c.icfft;
        analysis_state.pot_freq_bin = c.pot_freq_bin;
        analysis_state.pot_activity = c.pot_activity;

        // The expected values are taken before the checkpoint because the restore fills the same
        // global records; reading them later would compare the restored state with itself.
        const std::string spike_xml = columns_of(*best_spike, "spike");
        const std::string autocorr_xml = columns_of(*best_autocorr, "autocorr");
        const std::string gaussian_xml = columns_of(*best_gaussian, "gaussian");
        const std::string pulse_xml = columns_of(*best_pulse, "pulse");
        const std::string triplet_xml = columns_of(*best_triplet, "triplet");
        const SPIKE_INFO spike_before = *best_spike;
        const AUTOCORR_INFO autocorr_before = *best_autocorr;
        const double gaussian_score = best_gaussian->score;
        const double display_power_thresh = best_gaussian->display_power_thresh;
        const int gaussian_bin = best_gaussian->bin, gaussian_fft_ind = best_gaussian->fft_ind;
        const PULSE_INFO pulse_before = *best_pulse;
        const TRIPLET_INFO triplet_before = *best_triplet;

        ASSERT_EQ(checkpoint(true), 0);
        // Stands for the start of the next process. If the old values stayed in memory, the
        // comparisons below would pass even for a line the reader had skipped.
        forget_run_state();
        ASSERT_EQ(parse_state_file(analysis_state), state_file_restored);

        EXPECT_EQ(analysis_state.icfft, c.resume_icfft);
        EXPECT_EQ(analysis_state.pot_freq_bin, c.resume_pot_freq_bin);
        EXPECT_EQ(analysis_state.pot_activity, c.pot_activity);
        EXPECT_EQ(signal_count, 11);
        EXPECT_EQ(spike_count, 1);
        EXPECT_EQ(autocorr_count, 2);
        EXPECT_EQ(pulse_count, 3);
        EXPECT_EQ(gaussian_count, 4);
        EXPECT_EQ(triplet_count, 1);
        EXPECT_EQ(flops, 123456.75);
        EXPECT_EQ(progress, 0.4375);

        EXPECT_EQ(columns_of(*best_spike, "spike"), spike_xml);
        EXPECT_EQ(best_spike->score, spike_before.score);
        EXPECT_EQ(best_spike->bin, spike_before.bin);
        EXPECT_EQ(best_spike->fft_ind, spike_before.fft_ind);

        EXPECT_EQ(columns_of(*best_autocorr, "autocorr"), autocorr_xml);
        EXPECT_EQ(best_autocorr->score, autocorr_before.score);
        EXPECT_EQ(best_autocorr->bin, autocorr_before.bin);
        EXPECT_EQ(best_autocorr->fft_ind, autocorr_before.fft_ind);

        EXPECT_EQ(columns_of(*best_gaussian, "gaussian"), gaussian_xml);  // pot bytes included
        EXPECT_EQ(best_gaussian->score, gaussian_score);
        EXPECT_EQ(best_gaussian->display_power_thresh, display_power_thresh);
        EXPECT_EQ(best_gaussian->bin, gaussian_bin);
        EXPECT_EQ(best_gaussian->fft_ind, gaussian_fft_ind);

        EXPECT_EQ(columns_of(*best_pulse, "pulse"), pulse_xml);
        EXPECT_EQ(best_pulse->score, pulse_before.score);
        EXPECT_EQ(best_pulse->freq_bin, pulse_before.freq_bin);
        EXPECT_EQ(best_pulse->time_bin, pulse_before.time_bin);
        // The pulse's arrays are not part of the state: nothing in a run
        // writes or reads them, and they come back zeroed.
        for (std::size_t i = 0; i < best_pulse->pot_length; ++i) {
            EXPECT_EQ(best_pulse->pot_min[i], 0);
            EXPECT_EQ(best_pulse->pot_max[i], 0);
        }

        EXPECT_EQ(columns_of(*best_triplet, "triplet"), triplet_xml);
        EXPECT_EQ(best_triplet->score, triplet_before.score);
        EXPECT_EQ(best_triplet->bperiod, triplet_before.bperiod);
        EXPECT_EQ(best_triplet->freq_bin, triplet_before.freq_bin);
        EXPECT_EQ(std::memcmp(best_triplet->tpotind, triplet_before.tpotind, sizeof triplet_before.tpotind), 0);
        EXPECT_EQ(best_triplet->time_bin, triplet_before.time_bin);
        EXPECT_EQ(best_triplet->scale, triplet_before.scale);
        // Fatal on purpose: the loop indexes both records up to this length, so a mismatch has to
        // stop the test before any element is read.
        ASSERT_EQ(best_triplet->pot_length, triplet_before.pot_length);
        for (std::size_t i = 0; i < best_triplet->pot_length; ++i) {
            EXPECT_EQ(best_triplet->pot_min[i], triplet_before.pot_min[i]) << i;
            EXPECT_EQ(best_triplet->pot_max[i], triplet_before.pot_max[i]) << i;
        }
    }
}

// The state of a run that has found nothing, with one step of a plan named.
TEST_F(CheckpointRoundTrip, StateFileOfARunThatFoundNothingIsTheGoldenText) {
    // The file must name this step as it is, 2. Moving on to the next step is the reader's work,
    // so a writer that added one as well would make a restart skip a step.
    analysis_state.icfft = 2;
    analysis_state.pot_freq_bin = -1;
    analysis_state.pot_activity = 0;
    // Written as 0.99999990, not 1: the writer holds the stored progress just below complete.
    progress = 1.0;
    // Eight characters and a newline, which gives the result_length of 9 expected below.
    write_file("result.qvx", "<result>\n");
    ASSERT_EQ(checkpoint(true), 0);
    // The chirp rate and FFT length on the <cr> and <fl> lines belong to step 2 of the test plan.
    // The gaussian block is there although nothing was found, because a fresh gaussian starts with
    // a score of -12, which counts as set; the other records have no score yet and so no block.
    EXPECT_EQ(read_file("state.qvx"),
              "<ncfft>2</ncfft>\n"
              "<cr>5.000000e-01</cr>\n"
              "<fl>32</fl>\n"
              "<prog>0.99999990</prog>\n"
              "<potfreq>-1</potfreq>\n"
              "<potactivity>0</potactivity>\n"
              "<signal_count>0</signal_count>\n"
              "<flops>0.000000</flops>\n"
              "<spike_count>0</spike_count>\n"
              "<autocorr_count>0</autocorr_count>\n"
              "<pulse_count>0</pulse_count>\n"
              "<gaussian_count>0</gaussian_count>\n"
              "<triplet_count>0</triplet_count>\n"
              "<result_length>9</result_length>\n"
              "<best_gaussian>\n"
              "<gaussian>\n"
              "  <peak_power>0</peak_power>\n"
              "  <mean_power>0</mean_power>\n"
              "  <time>0</time>\n"
              "  <ra>0</ra>\n"
              "  <decl>0</decl>\n"
              "  <q_pix>0</q_pix>\n"
              "  <freq>0</freq>\n"
              "  <detection_freq>0</detection_freq>\n"
              "  <barycentric_freq>0</barycentric_freq>\n"
              "  <fft_len>0</fft_len>\n"
              "  <chirp_rate>0</chirp_rate>\n"
              "  <rfi_checked>0</rfi_checked>\n"
              "  <rfi_found>0</rfi_found>\n"
              "  <reserved>0</reserved>\n"
              "  <sigma>0</sigma>\n"
              "  <chisqr>0</chisqr>\n"
              "  <null_chisqr>0</null_chisqr>\n"
              "  <score>0</score>\n"
              "  <max_power>0</max_power>\n"
              "</gaussian>\n"
              "<bg_score>-12</bg_score>\n"
              "<bg_display_power_thresh>0</bg_display_power_thresh>\n"
              "<bg_bin>0</bg_bin>\n"
              "<bg_fft_ind>0</bg_fft_ind>\n"
              "</best_gaussian>\n");
}

// The triplet block: ranking lines in order, reals exact, and its arrays as
// bytes in x-csv with the end tags at the left margin.
TEST_F(CheckpointRoundTrip, TripletBlockGoldenText) {
    // A value with no exact binary form. It needs 17 significant digits to come back as the same
    // double, hence 0.10000000000000001 in the expected text.
    best_triplet->score = 0.1;
    best_triplet->bperiod = 12.5;
    int v = 0;
    // Numbers the cells row by row, so the value is 2 * row + column: bt_tpotind2_1 must hold 5.
    // Swapped indices would show at once.
    for (auto& row : best_triplet->tpotind)
        for (int& cell : row) cell = v++;
    best_triplet->freq_bin = 77;
    best_triplet->time_bin = 3.5;
    best_triplet->scale = 2;
    // The fourth value, 260, must come out as 4, while 255 is the largest that passes unchanged.
    const int mins[test_triplet_pot_length] = {0, 17, 255, 256 + 4, 9};  // only the low byte is kept
    for (int i = 0; i < test_triplet_pot_length; ++i) {
        best_triplet->pot_min[i] = mins[i];
        best_triplet->pot_max[i] = 200 + i;
    }
    ASSERT_EQ(checkpoint(true), 0);
    const std::string text = read_file("state.qvx");
    const std::string::size_type at = text.find("</triplet>\n");
    ASSERT_NE(at, std::string::npos);
    // Comparing to the end of the text also fixes this block as the last in the file. The length
    // attribute counts all characters between the tags, line breaks and indent included:
    // "0,17,255,4,9" is 12 characters, plus two newlines and two spaces makes 16; the second list
    // is 19 + 4 = 23.
    EXPECT_EQ(text.substr(at),
              "</triplet>\n"
              "<bt_score>0.10000000000000001</bt_score>\n"
              "<bt_bperiod>12.5</bt_bperiod>\n"
              "<bt_tpotind0_0>0</bt_tpotind0_0>\n"
              "<bt_tpotind0_1>1</bt_tpotind0_1>\n"
              "<bt_tpotind1_0>2</bt_tpotind1_0>\n"
              "<bt_tpotind1_1>3</bt_tpotind1_1>\n"
              "<bt_tpotind2_0>4</bt_tpotind2_0>\n"
              "<bt_tpotind2_1>5</bt_tpotind2_1>\n"
              "<bt_freq_bin>77</bt_freq_bin>\n"
              "<bt_time_bin>3.5</bt_time_bin>\n"
              "<bt_scale>2</bt_scale>\n"
              "<bt_pot_min length=16 encoding=\"x-csv\">\n  0,17,255,4,9\n</bt_pot_min>\n"
              "<bt_pot_max length=23 encoding=\"x-csv\">\n  200,201,202,203,204\n</bt_pot_max>\n"
              "</best_triplet>\n");
    EXPECT_NE(text.find("<best_triplet>\n<triplet>\n  <peak_power>"), std::string::npos);
}

// A score counts as set when it is neither zero nor NaN. NaN needs its own case because it
// compares unequal to zero, so a bare "not zero" test would write the block. The autocorr and
// triplet records are left untouched to cover the fresh state.
TEST_F(CheckpointRoundTrip, BlocksAreWrittenOnlyForScoresThatAreSet) {
    best_spike->score = 4.0;
    best_gaussian->score = 0.0;
    best_pulse->score = std::nan("");
    ASSERT_EQ(checkpoint(true), 0);
    const std::string text = read_file("state.qvx");
    EXPECT_EQ(count_of(text, "<best_spike>\n"), 1u);
    EXPECT_EQ(count_of(text, "<best_gaussian>"), 0u);
    EXPECT_EQ(count_of(text, "<best_pulse>"), 0u);
    EXPECT_EQ(count_of(text, "<best_autocorr>"), 0u);
    EXPECT_EQ(count_of(text, "<best_triplet>"), 0u);
}

// The checkpoint writes at level 0 whatever the result file's level, and
// leaves the level as it found it.
TEST_F(CheckpointRoundTrip, StateFileIsWrittenAtLevelZeroAndTheLevelIsKept) {
    best_spike->score = 3.0;
    xml_indent_level = 2;
    ASSERT_EQ(checkpoint(true), 0);
    EXPECT_EQ(xml_indent_level, 2);
    const std::string text = read_file("state.qvx");
    // The tags must follow the newline directly; at the result file's level of 2 they would be
    // indented and this search would find nothing.
    EXPECT_NE(text.find("<best_spike>\n<spike>\n  <peak_power>"), std::string::npos);
}

// Without the runtime's say-so an unforced call does nothing at all: the
// records stay in memory, no state file appears, the level is untouched.
TEST_F(CheckpointRoundTrip, AnUnforcedCallThatIsNotDueWritesNothing) {
    outfile.printf("<spike>\n</spike>\n");
    xml_indent_level = 4;
    ASSERT_EQ(checkpoint(false), 0);
    EXPECT_EQ(xml_indent_level, 4);
    EXPECT_FALSE(file_exists("state.qvx"));
    // The spike is still in outfile's buffer, so an empty file on the disk shows that no flush
    // took place.
    EXPECT_EQ(read_file("result.qvx"), "");
}

// Steps run from 0 to test_plan_steps - 1, so at test_plan_steps there is no step for a state file
// to name. The earlier file, written at step 1, has to stay byte for byte, while the buffered
// records must still reach the disk.
TEST_F(CheckpointRoundTrip, PastThePlansEndNoStateFileIsWrittenButTheResultFileIsFlushed) {
    analysis_state.icfft = 1;
    ASSERT_EQ(checkpoint(true), 0);
    const std::string earlier = read_file("state.qvx");
    analysis_state.icfft = test_plan_steps;
    outfile.printf("<spike>\n</spike>\n");
    ASSERT_EQ(checkpoint(true), 0);
    EXPECT_EQ(read_file("state.qvx"), earlier);
    EXPECT_EQ(read_file("result.qvx"), "<spike>\n</spike>\n");
}

// The stored score of a spike or autocorrelation is exact, so it is kept; a
// block without one ranks by the record's peak power.
TEST_F(CheckpointRoundTrip, SpikeScoreComesFromTheFileOrElseFromThePeakPower) {
    write_result_file();
    // There is no result_length line here, and the restore still has to succeed without it.
    const std::string fixed =
        "<ncfft>0</ncfft>\n<cr>0</cr>\n<fl>8</fl>\n<prog>0</prog>\n<potfreq>-1</potfreq>\n"
        "<potactivity>0</potactivity>\n<signal_count>0</signal_count>\n<flops>0</flops>\n"
        "<spike_count>0</spike_count>\n<autocorr_count>0</autocorr_count>\n<pulse_count>0</pulse_count>\n"
        "<gaussian_count>0</gaussian_count>\n<triplet_count>0</triplet_count>\n";
    // The stored score is the very next double after the peak power of 30.5, so the check below
    // can tell which of the two was used. The autocorr block has no score line and must fall back
    // to its peak power, 8.25.
    write_file("state.qvx", fixed +
                                "<best_spike>\n<spike>\n  <peak_power>30.5</peak_power>\n</spike>\n"
                                "<bs_score>30.500000000000004</bs_score>\n</best_spike>\n"
                                "<best_autocorr>\n<autocorr>\n  <peak_power>8.25</peak_power>\n</autocorr>\n"
                                "</best_autocorr>\n");
    forget_run_state();
    ASSERT_EQ(parse_state_file(analysis_state), state_file_restored);
    EXPECT_EQ(best_spike->score, 30.500000000000004);
    EXPECT_EQ(best_spike->peak_power, 30.5);
    EXPECT_EQ(best_autocorr->score, 8.25);
    // The blocks that are missing leave fresh records.
    EXPECT_EQ(best_gaussian->score, initial_best_gaussian_score);
    EXPECT_EQ(best_pulse->fft_len, 0);
}

// Old-style lines: six-decimal reals, an integer with a leading zero (read in
// base 10), two tags on one line (the first in the reader's order counts) and
// unreadable values.
TEST_F(CheckpointRoundTrip, ReaderTakesEveryFormTheLinesMayHave) {
    write_result_file(record_texts(2, 0, 3));
    write_file("state.qvx",
               "<ncfft>016</ncfft>\n<cr>1.000000e+00</cr>\n<fl>8</fl>\n<prog>0.25000000</prog>\n"
               "<potfreq>x</potfreq>\n<potfreq>-1</potfreq>\n<potactivity>0</potactivity>\n"
               "<signal_count>5</signal_count><spike_count>9</spike_count>\n<flops>1.500000</flops>\n"
               "<spike_count>2</spike_count>\n<autocorr_count>0</autocorr_count>\n<pulse_count>0</pulse_count>\n"
               "<gaussian_count>3</gaussian_count>\n<triplet_count>0</triplet_count>\n"
               "<best_gaussian>\n<bg_score>-12.000000</bg_score>\n<bg_display_power_thresh>2.500000"
               "</bg_display_power_thresh>\n</best_gaussian>\n");
    forget_run_state();
    ASSERT_EQ(parse_state_file(analysis_state), state_file_restored);
    // Read in base 10, 016 is 16; as octal it would be 14. The unreadable potfreq is passed over
    // and the -1 on the following line is used, so the step counts as finished and the restore
    // moves on to 17.
    EXPECT_EQ(analysis_state.icfft, 17);
    EXPECT_EQ(signal_count, 5);
    // The 9 shares a line with signal_count, which claims that line, so the count comes from the
    // later line of its own.
    EXPECT_EQ(spike_count, 2);
    EXPECT_EQ(gaussian_count, 3);
    EXPECT_EQ(progress, 0.25);
    EXPECT_EQ(flops, 1.5);
    // The block holds no <gaussian> record at all, yet its ranking lines are still read.
    EXPECT_EQ(best_gaussian->score, -12.0);
    EXPECT_EQ(best_gaussian->display_power_thresh, 2.5);
}

}  // namespace
