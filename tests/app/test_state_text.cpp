// The state file's number readers and fixed block.
#include "app/state_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Pins down the text form of the state file's fixed block, from single tagged numbers up to the
// whole block. Tables of lines drive the integer and real readers, and a filled sample block is
// compared with its exact text and then read back line by line. The last tests feed
// read_fixed_line() by hand, carrying one block and one seen record across calls, to show when a
// block is complete and which tag takes a line.
struct int_case {
    const char* line;
    bool clean;
    int value;
};

// The writer never writes a leading 0 or "0x": such text is a damaged digit
// and reads in base 10 like any other.
TEST(StateText, IntegerReaderTakesBaseTenAndRefusesWhatIsNotClean) {
    const int_case cases[] = {
        {"<ncfft>7</ncfft>", true, 7},
        {"  <ncfft>-1</ncfft>", true, -1},
        {"<ncfft>010</ncfft>", true, 10},         // not octal 8
        {"<ncfft>08</ncfft>", true, 8},           // not octal 0 followed by an 8
        {"<ncfft>0x10</ncfft>", true, 0},         // not hexadecimal: stops at the x
        {"<ncfft> 12</ncfft>", true, 12},         // blanks before the number
        {"<ncfft>12abc", true, 12},               // stops at the first non-digit
        {"<ncfft></ncfft>", false, 0},            // no digits
        {"<ncfft>abc</ncfft>", false, 0},
        {"<ncfft>2147483648</ncfft>", false, 0},  // does not fit an int
        {"<ncfft>-2147483649</ncfft>", false, 0},
        {"<ncfft>99999999999999999999</ncfft>", false, 0},
        {"no tag here 5", false, 0},
        {"<ncfft", false, 0},
    };
    for (const int_case& c : cases) {
        int value = 1234;
        EXPECT_EQ(read_tagged_int(c.line, "<ncfft>", value), c.clean) << c.line;
        EXPECT_EQ(value, c.clean ? c.value : 1234) << c.line;
    }
}

TEST(StateText, LongReaderHoldsLengthsBeyondInt) {
    // 8589934592 is 2 to the 33rd, which a 32-bit integer cannot hold.
    long long value = 0;
    EXPECT_TRUE(read_tagged_long("<result_length>8589934592</result_length>", "<result_length>", value));
    EXPECT_EQ(value, 8589934592LL);
}

// When clean is false the value column is not used; the check then expects the starting value.
struct real_case {
    const char* line;
    bool clean;
    double value;
};

// Unlike the integer reader, this one accepts an element without a number and stores 0. The
// <progress> row is refused because the closing bracket is part of the tag searched for.
TEST(StateText, RealReaderRefusesOverflowAndNonFiniteButReadsNoNumberAsZero) {
    const real_case cases[] = {
        {"<prog>0.25000000</prog>", true, 0.25},
        {"<prog>-12.000000</prog>", true, -12.0},
        {"<prog>1e-320</prog>", true, 1e-320},    // a denormal is still the value written
        {"<prog>abc</prog>", true, 0.0},          // no number reads as 0
        {"<prog></prog>", true, 0.0},
        {"<prog>1e999</prog>", false, 0},
        {"<prog>-1e999</prog>", false, 0},
        {"<prog>inf</prog>", false, 0},
        {"<prog>nan</prog>", false, 0},
        {"<progress>0.5", false, 0},
    };
    for (const real_case& c : cases) {
        // Starting from 42 separates a stored 0, as for abc, from a variable left untouched, as
        // for inf.
        double value = 42.0;
        EXPECT_EQ(read_tagged_real(c.line, "<prog>", value), c.clean) << c.line;
        EXPECT_EQ(value, c.clean ? c.value : 42.0) << c.line;
    }
}

// The comparison is exact, with no tolerance. The value next above 1.0 differs from it in the last
// bit alone, so a format with too few digits would read back as 1.0 and fail.
TEST(StateText, ExactRealReadsBackAsTheSameDouble) {
    const double values[] = {0.0, -12.0, 1.0 / 3.0, 24.51612377166748, 6.02214076e23,
                             std::numeric_limits<double>::denorm_min(), std::nextafter(1.0, 2.0),
                             std::numeric_limits<double>::max()};
    for (double v : values) {
        double back = 0;
        ASSERT_TRUE(read_tagged_real("<s>" + exact_real(v) + "</s>", "<s>", back)) << v;
        EXPECT_EQ(back, v);
    }
}

// The real values survive the block's fixed decimals unchanged, for example 0.125 as 0.12500000,
// which lets the round-trip test compare with plain equality. The five kind counts, 3 + 1 + 2 + 2
// + 1, add up to the signal count of 9.
state_fixed_block sample_block() {
    state_fixed_block b;
    b.ncfft = 7;
    b.chirp_rate = -0.5;
    b.fft_len = 2048;
    b.progress = 0.125;
    b.potfreq = 12;
    b.potactivity = 2;
    b.signal_count = 9;
    b.flops = 1.5e12;
    b.spike_count = 3;
    b.autocorr_count = 1;
    b.pulse_count = 2;
    b.gaussian_count = 2;
    b.triplet_count = 1;
    b.result_length = 123456;
    return b;
}

// Fixes the order of the elements as well as the number formats: exponent form for the chirp rate,
// eight decimals for progress, six for flops.
TEST(StateText, FixedBlockGoldenText) {
    EXPECT_EQ(format_fixed_block(sample_block()),
              "<ncfft>7</ncfft>\n"
              "<cr>-5.000000e-01</cr>\n"
              "<fl>2048</fl>\n"
              "<prog>0.12500000</prog>\n"
              "<potfreq>12</potfreq>\n"
              "<potactivity>2</potactivity>\n"
              "<signal_count>9</signal_count>\n"
              "<flops>1500000000000.000000</flops>\n"
              "<spike_count>3</spike_count>\n"
              "<autocorr_count>1</autocorr_count>\n"
              "<pulse_count>2</pulse_count>\n"
              "<gaussian_count>2</gaussian_count>\n"
              "<triplet_count>1</triplet_count>\n"
              "<result_length>123456</result_length>\n");
}

// A finished run's progress of 1.0 is written as 0.99999990, so the stored text never reads back
// as 1.
TEST(StateText, ProgressOfOneIsStoredBelowOne) {
    state_fixed_block b;
    b.progress = 1.0;
    EXPECT_NE(format_fixed_block(b).find("<prog>0.99999990</prog>\n"), std::string::npos);
}

TEST(StateText, WithoutAResultLengthTheElementIsLeftOut) {
    state_fixed_block b;
    // A default block carries no result length, and the search omits the brackets so that neither
    // the opening nor the closing tag can slip through.
    EXPECT_EQ(format_fixed_block(b).find("result_length"), std::string::npos);
}

// Every line the writer produces is taken back by the reader, so the block
// round-trips and counts as complete.
TEST(StateText, FixedBlockReadsBackLineByLine) {
    const state_fixed_block written = sample_block();
    const std::string text = format_fixed_block(written);
    state_fixed_block read;
    state_fixed_seen seen;
    std::string::size_type start = 0;
    while (start < text.size()) {
        // The loop relies on a newline after the last element too. Without it, end would be npos,
        // and end + 1 would wrap to 0 and start the text again.
        std::string::size_type end = text.find('\n', start);
        EXPECT_TRUE(read_fixed_line(text.substr(start, end - start), read, seen));
        start = end + 1;
    }
    EXPECT_TRUE(seen.complete());
    EXPECT_EQ(read.ncfft, written.ncfft);
    EXPECT_EQ(read.chirp_rate, written.chirp_rate);
    EXPECT_EQ(read.fft_len, written.fft_len);
    EXPECT_EQ(read.progress, written.progress);
    EXPECT_EQ(read.potfreq, written.potfreq);
    EXPECT_EQ(read.potactivity, written.potactivity);
    EXPECT_EQ(read.signal_count, written.signal_count);
    EXPECT_EQ(read.flops, written.flops);
    EXPECT_EQ(read.spike_count, written.spike_count);
    EXPECT_EQ(read.autocorr_count, written.autocorr_count);
    EXPECT_EQ(read.pulse_count, written.pulse_count);
    EXPECT_EQ(read.gaussian_count, written.gaussian_count);
    EXPECT_EQ(read.triplet_count, written.triplet_count);
    EXPECT_EQ(read.result_length, written.result_length);
}

// Completeness depends on which elements were read, not on their values: zeros and a potfreq of -1
// count as present. The twelve lines here leave one required element out.
TEST(StateText, ABlockMissingALineIsIncomplete) {
    state_fixed_block read;
    state_fixed_seen seen;
    for (const char* line : {"<ncfft>1</ncfft>", "<cr>0</cr>", "<fl>8</fl>", "<prog>0</prog>",
                             "<potfreq>-1</potfreq>", "<potactivity>0</potactivity>",
                             "<signal_count>0</signal_count>", "<flops>0</flops>",
                             "<spike_count>0</spike_count>", "<autocorr_count>0</autocorr_count>",
                             "<pulse_count>0</pulse_count>", "<gaussian_count>0</gaussian_count>"}) {
        EXPECT_TRUE(read_fixed_line(line, read, seen));
    }
    EXPECT_FALSE(seen.complete());  // no triplet count
    EXPECT_TRUE(read_fixed_line("<triplet_count>0</triplet_count>", read, seen));
    EXPECT_TRUE(seen.complete());   // the result length is optional
}

// The overflow's own checkpoint marks its state after the length; any other
// state leaves the line out, so it reads the same to a version without it.
TEST(StateText, AnOverflowStateIsMarkedAfterTheLengthAndReadsBack) {
    state_fixed_block written = sample_block();
    EXPECT_EQ(format_fixed_block(written).find("result_overflow"), std::string::npos);
    written.result_overflow = true;
    const std::string text = format_fixed_block(written);
    const std::string tail = "<result_length>123456</result_length>\n<result_overflow>1</result_overflow>\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    state_fixed_block read;
    state_fixed_seen seen;
    EXPECT_TRUE(read_fixed_line("<result_overflow>1</result_overflow>", read, seen));
    EXPECT_TRUE(read.result_overflow);
    EXPECT_FALSE(seen.result_overflow_garbled());
}

// The mark decides whether a restart searches at all: anything but 0 or 1,
// written as the writer writes it, marks the state garbled.
TEST(StateText, AnOverflowMarkThatIsNotZeroOrOneIsGarbled) {
    const struct {
        const char* line;
        bool garbled;
        bool overflow;
    } cases[] = {
        {"<result_overflow>1</result_overflow>", false, true},
        {"<result_overflow>0</result_overflow>", false, false},
        {"<result_overflow>2</result_overflow>", true, false},
        {"<result_overflow>-1</result_overflow>", true, false},
        {"<result_overflow>01</result_overflow>", false, true},
        {"<result_overflow>1x</result_overflow>", true, false},
        {"<result_overflow> 1</result_overflow>", true, false},
        {"<result_overflow>yes</result_overflow>", true, false},
        {"<result_overflow></result_overflow>", true, false},
        {"<result_overflow>1", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        state_fixed_block read;
        state_fixed_seen seen;
        EXPECT_TRUE(read_fixed_line(c.line, read, seen));
        EXPECT_EQ(seen.result_overflow_garbled(), c.garbled);
        EXPECT_EQ(read.result_overflow, c.overflow);
    }
}

TEST(StateText, FirstTagInReaderOrderTakesALineAndBadValuesFallThrough) {
    state_fixed_block b;
    state_fixed_seen seen;
    // Two tags on one line: only the first in the reader's order counts.
    EXPECT_TRUE(read_fixed_line("<signal_count>5</signal_count><ncfft>3</ncfft>", b, seen));
    // ncfft wins although it stands second in the line, and signal_count keeps its default because
    // one call stores one field.
    EXPECT_EQ(b.ncfft, 3);
    EXPECT_EQ(b.signal_count, 0);
    // A value that is not clean does not take the line; the later tag does.
    EXPECT_TRUE(read_fixed_line("<ncfft>x</ncfft><spike_count>4</spike_count>", b, seen));
    // Still the 3 from the previous call, as the same block is reused: the refused value did not
    // overwrite it.
    EXPECT_EQ(b.ncfft, 3);
    EXPECT_EQ(b.spike_count, 4);
    // A line holding nothing usable is ignored.
    EXPECT_FALSE(read_fixed_line("<ncfft></ncfft>", b, seen));
    // An opening tag outside the fixed block is reported as not taken.
    EXPECT_FALSE(read_fixed_line("<best_spike>", b, seen));
}

}  // namespace
