// The best-signal records: their start state, what assignment carries, and
// the arrays they own.
#include "app/qvex_error.h"

#include "test_state_support.h"

#include <cstdint>
#include <limits>

namespace {

using namespace state_test;

// Checks the five best-signal records through their global pointers: what a reset creates, what
// assignment and copying carry over, and who owns the pot_min and pot_max arrays. Most tests first
// call fill_best_records to give the records known contents, then copy or reset them. The array
// lengths come from the global swi.analysis_cfg, so a changed length takes effect with the next
// reset_best_signals.
class BestSignals : public RunDirectory {};

TEST_F(BestSignals, AResetLeavesFiveFreshRecordsWithTheGaussianBelowAnyScore) {
    fill_best_records();
    reset_best_signals();  // the leak checker sees the first five released
    ASSERT_NE(best_spike, nullptr);
    EXPECT_EQ(best_gaussian->score, -12.0);
    EXPECT_EQ(best_gaussian->gaussian::score, 0.0);  // the column is separate from the rank
    EXPECT_EQ(best_spike->score, 0.0);
    EXPECT_EQ(best_autocorr->score, 0.0);
    EXPECT_EQ(best_pulse->score, 0.0);
    EXPECT_EQ(best_triplet->score, 0.0);
    EXPECT_EQ(best_gaussian->display_power_thresh, 0.0);
    EXPECT_EQ(best_triplet->scale, 0.0);
    for (const long fft_len : {best_spike->fft_len, best_autocorr->fft_len, best_gaussian->fft_len,
                               best_pulse->fft_len, best_triplet->fft_len}) {
        EXPECT_EQ(fft_len, 0);
    }
    ASSERT_EQ(best_pulse->pot_length, static_cast<std::size_t>(test_pulse_pot_length));
    ASSERT_EQ(best_triplet->pot_length, static_cast<std::size_t>(test_triplet_pot_length));
    for (std::size_t i = 0; i < best_triplet->pot_length; ++i) {
        EXPECT_EQ(best_triplet->pot_min[i], 0);
        EXPECT_EQ(best_triplet->pot_max[i], 0);
    }
    // The arrays must start on a 64-byte boundary; the address is turned into an integer to take
    // the remainder.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(best_pulse->pot_min) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(best_triplet->pot_max) % 64, 0u);
}

TEST_F(BestSignals, AssigningATripletCarriesEverythingAndSharesNothing) {
    fill_best_records();
    TRIPLET_INFO best;
    // Remembered before the assignment to show afterwards that the elements were copied and the
    // pointer was not replaced.
    int* own_min = best.pot_min;
    best = *best_triplet;
    EXPECT_EQ(best.pot_min, own_min);  // copied into the record's own arrays
    // Equal text covers whatever print_xml writes; the lines that follow compare members directly,
    // so that one missing from the text cannot be lost unnoticed.
    EXPECT_EQ(best.print_xml(0, 0, 1, "triplet"), best_triplet->print_xml(0, 0, 1, "triplet"));
    EXPECT_EQ(best.score, best_triplet->score);
    EXPECT_EQ(best.bperiod, best_triplet->bperiod);
    EXPECT_EQ(best.scale, best_triplet->scale);
    EXPECT_EQ(best.time_bin, best_triplet->time_bin);
    EXPECT_EQ(best.freq_bin, best_triplet->freq_bin);
    EXPECT_EQ(best.tpotind[2][1], best_triplet->tpotind[2][1]);
    EXPECT_EQ(best.tpotind[0][0], best_triplet->tpotind[0][0]);
    EXPECT_EQ(best.pot_max[4], best_triplet->pot_max[4]);

    // Changes the source after the copy. If the arrays were shared, best would now show 201 and 7
    // instead of 60 and 227.
    best_triplet->pot_min[1] = 201;
    best_triplet->pot_max[4] = 7;
    EXPECT_EQ(best.pot_min[1], 60);
    EXPECT_EQ(best.pot_max[4], 255 - 28);

    const TRIPLET_INFO copy(best);
    // Copy construction needs arrays of its own too, or two records would own the same memory.
    EXPECT_NE(copy.pot_min, best.pot_min);
    EXPECT_EQ(copy.pot_min[1], 60);
    EXPECT_EQ(copy.tpotind[1][0], best.tpotind[1][0]);
}

TEST_F(BestSignals, AssigningAGaussianKeepsTheBestSlotsThreshold) {
    // Set on the destination only. The assignment must pass over this one member while it carries
    // score, peak power and bin across.
    best_gaussian->display_power_thresh = 5.0;
    GAUSS_INFO candidate;
    candidate.score = 3.5;
    candidate.peak_power = 9.0;
    candidate.bin = 12;
    *best_gaussian = candidate;
    EXPECT_EQ(best_gaussian->display_power_thresh, 5.0);
    EXPECT_EQ(best_gaussian->score, 3.5);
    EXPECT_EQ(best_gaussian->peak_power, 9.0);
    EXPECT_EQ(best_gaussian->bin, 12);
}

TEST_F(BestSignals, SelfAssignmentChangesNothing) {
    fill_best_records();
    const std::string before = best_pulse->print_xml(0, 0, 1, "pulse");
    PULSE_INFO& pulse = *best_pulse;
    // Source and destination are the same object, reached through a reference. An assignment that
    // released or cleared its arrays before copying would lose pot_max[3] here.
    pulse = *best_pulse;
    EXPECT_EQ(best_pulse->print_xml(0, 0, 1, "pulse"), before);
    EXPECT_EQ(best_pulse->pot_max[3], 103);
    SPIKE_INFO& spike = *best_spike;
    spike = *best_spike;
    EXPECT_EQ(best_spike->bin, 17);
}

TEST_F(BestSignals, PulseArraysAreCopiedWithTheRecord) {
    fill_best_records();
    PULSE_INFO best;
    best = *best_pulse;
    EXPECT_EQ(best.pot_min[2], 3);
    EXPECT_EQ(best.freq_bin, 321);
    EXPECT_EQ(best.time_bin, 12);
    // The qualified name picks the score of the base class, which is separate from the record's
    // own score used for ranking.
    EXPECT_EQ(best.pulse::score, 1.5);
}

TEST_F(BestSignals, EmptyArraysAreFine) {
    swi.analysis_cfg.pulse_pot_length = 0;
    swi.analysis_cfg.triplet_pot_length = 0;
    reset_best_signals();
    EXPECT_EQ(best_pulse->pot_length, 0u);
    // A length of zero still gives a non-null pointer, so null does not come to mean an empty
    // array.
    EXPECT_NE(best_triplet->pot_min, nullptr);
    TRIPLET_INFO other;
    // Copies between two records with no elements, which must work without touching the arrays'
    // contents.
    other = *best_triplet;
}

// A length that can be no allocation size is refused like a failed
// allocation, before anything is allocated.
TEST_F(BestSignals, AnImpossibleArrayLengthIsCodeFour) {
    struct length_case {
        long pulse, triplet;
        const char* location;
    };
    // The largest long is positive, but its size in bytes overflows. The third case has a valid
    // pulse length, so the error must come from the triplet and name it.
    const length_case cases[] = {
        {-1, 5, "new PULSE_INFO pot_min == NULL"},
        {std::numeric_limits<long>::max(), 5, "new PULSE_INFO pot_min == NULL"},
        {4, -3, "new TRIPLET_INFO pot_min == NULL"},
    };
    for (const length_case& c : cases) {
        swi.analysis_cfg.pulse_pot_length = c.pulse;
        swi.analysis_cfg.triplet_pot_length = c.triplet;
        try {
            reset_best_signals();
            ADD_FAILURE() << c.location;
        } catch (const qvex_error& e) {
            EXPECT_EQ(e.code, QVEX_CANT_ALLOCATE);
            EXPECT_EQ(e.file, "qvex");
            EXPECT_EQ(e.location, c.location);
        }
    }
    // The lengths and the records are globals, so valid lengths are put back and the records built
    // anew after the failed resets.
    swi.analysis_cfg.pulse_pot_length = test_pulse_pot_length;
    swi.analysis_cfg.triplet_pot_length = test_triplet_pot_length;
    reset_best_signals();
}

}  // namespace
