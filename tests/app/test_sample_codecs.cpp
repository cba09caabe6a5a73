// Unpacking of packed samples, the byte conversion of power values, and the
// 6-bit line code and block reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/qvex_error.h"
#include "app/s_util.h"
#include "tools/wu_samples.h"

namespace {

// Checks the conversions between packed or coded bytes and numbers. Tables worked out by hand and
// the generator's own packing both test bits_to_floats, and small arrays test the power conversion
// and the line cutter. Samples lie in a flat float vector, real part at 2k and imaginary part at
// 2k+1, which is cast to pairs for the call. The file-based tests share temp_file and depend on
// its read position, so a text is written, rewound and then read. Errors show up either as a
// return code with a message on stderr or as a thrown qvex_error.
struct unpack_case {
    int depth;
    std::vector<unsigned char> stored;  // as the work unit holds them
    std::vector<std::pair<float, float>> samples;
};

// The 4-bit depth has four levels per component: the two-bit codes 0, 1, 2, 3 stand for -f4, -1,
// 1, f4. In 0xE4 the low nibble is 01 00, giving sample 0 as (-1, -f4), and the high nibble is 11
// 10, giving sample 1 as (f4, 1).
const float f4 = 3.335875f;

TEST(SampleCodecs, UnpacksEveryDepthFromSwappedBytePairs) {
    // At 8 bits the high nibble is the real part and the low one the imaginary part, each less
    // 7.5: 0x34 gives 3 - 7.5 = -4.5 and 4 - 7.5 = -3.5. At 16 bits both bytes are signed, so 0x80
    // reads as -128.
    const unpack_case cases[] = {
        // 8 bits: sample 0 comes from stored byte 1.
        {8, {0x12, 0x34}, {{-4.5f, -3.5f}, {-6.5f, -5.5f}}},
        {8, {0x0f, 0xf0}, {{7.5f, -7.5f}, {-7.5f, 7.5f}}},
        // 2 bits: samples 0..3 from stored byte 1, 4..7 from stored byte 0.
        {2, {0x00, 0xff}, {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}},
        // 2 bits, one bit at a time: bit 2j+1 real, bit 2j imaginary.
        {2, {0x00, 0x86}, {{1, -1}, {-1, 1}, {-1, -1}, {1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}},
        // 4 bits: the byte read is 0xE4 (stored second).
        {4, {0x00, 0xe4}, {{-1.0f, -f4}, {f4, 1.0f}, {-f4, -f4}, {-f4, -f4}}},
        {4, {0x1b, 0x00}, {{-f4, -f4}, {-f4, -f4}, {1.0f, f4}, {-f4, -1.0f}}},
        // 16 bits: real from the second stored byte, imaginary from the first.
        {16, {0x80, 0x7f}, {{127, -128}}},
        {16, {0x01, 0xff, 0xfe, 0x00}, {{-1, 1}, {0, -2}}},
    };
    for (const unpack_case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + ", first byte " + std::to_string(c.stored[0]));
        // 99 occurs in none of the expected pairs, so a sample that is left unwritten fails the
        // comparison.
        std::vector<float> out(2 * c.samples.size(), 99.0f);
        ASSERT_EQ(bits_to_floats(c.stored.data(), reinterpret_cast<float(*)[2]>(out.data()),
                                 static_cast<int>(c.samples.size()), c.depth),
                  0);
        for (std::size_t k = 0; k < c.samples.size(); ++k) {
            EXPECT_EQ(out[2 * k], c.samples[k].first) << "sample " << k;
            EXPECT_EQ(out[2 * k + 1], c.samples[k].second) << "sample " << k;
        }
    }
}

TEST(SampleCodecs, FourBitOuterLevelIsTheNearestFloat) {
    // The tables compare with exact equality, so the short literal must round to the same float as
    // the double value does.
    EXPECT_EQ(f4, static_cast<float>(3.335875));
}

// Samples past the last whole byte are not in the data; they read as 0.
TEST(SampleCodecs, SamplesPastTheLastWholeByteAreZero) {
    const unsigned char stored[] = {0x00, 0xff};
    for (int depth : {2, 4}) {
        const int count = depth == 2 ? 7 : 3;  // one whole byte and a partial one
        std::vector<float> out(2 * count, 99.0f);
        // Seven samples at 2 bits take 14 bits and three at 4 bits take 12, so one byte counts as
        // whole in both cases.
        ASSERT_EQ(bits_to_floats(stored, reinterpret_cast<float(*)[2]>(out.data()), count, depth), 0);
        // One byte holds four samples at 2 bits and two at 4 bits, so samples 4 to 6 or sample 2
        // must come out as 0 instead of the 99 put there.
        const int whole = depth == 2 ? 4 : 2;
        for (int k = whole; k < count; ++k) {
            EXPECT_EQ(out[2 * k], 0.0f) << depth << " bits, sample " << k;
            EXPECT_EQ(out[2 * k + 1], 0.0f);
        }
        // The single whole byte is still the second of its stored pair, 0xff, so the data must
        // hold both bytes of a pair even when just one is counted.
        EXPECT_EQ(out[0], depth == 2 ? 1.0f : f4);
    }
}

TEST(SampleCodecs, UnsupportedDepthsFailWithTheirMessage) {
    const unsigned char stored[4] = {};
    float out[4][2];
    for (int depth : {0, 1, 3, 6, 12, 32, -2}) {
        testing::internal::CaptureStderr();
        // An unsupported depth is reported by return value and message, not by an exception, so
        // the caller has to check the result.
        EXPECT_EQ(bits_to_floats(stored, out, 4, depth), -7);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsupported bit depth (" + std::to_string(depth) + ")\n");
    }
}

TEST(SampleCodecs, PackedBytesPerDepth) {
    // Ten samples at 2 bits are 20 bits; the result counts whole bytes, so the last 4 bits are
    // dropped.
    EXPECT_EQ(packed_sample_bytes(10, 2), 2u);
    EXPECT_EQ(packed_sample_bytes(10, 4), 5u);
    EXPECT_EQ(packed_sample_bytes(10, 8), 10u);
    EXPECT_EQ(packed_sample_bytes(10, 16), 20u);
    // A depth that cannot be unpacked gives 0 bytes, not an error.
    EXPECT_EQ(packed_sample_bytes(10, 3), 0u);
}

// The generator packs what the reader unpacks, at every depth, including
// an odd number of packed bytes.
TEST(SampleCodecs, GeneratorPackingUnpacksToTheQuantisedSamples) {
    wu_sample_config config;
    // 1026 samples give 256 whole bytes and half of another at 2 bits, and 513 bytes at 4 bits,
    // which is the odd count.
    config.nsamples = 1026;
    config.noise = 3.0;
    config.seed = 7;
    const std::vector<float> samples = make_samples(config);
    for (int depth : {2, 4, 8, 16}) {
        SCOPED_TRACE(depth);
        const std::vector<unsigned char> stored = pack_samples(samples.data(), config.nsamples, depth);
        const std::uint64_t used = packed_sample_bytes(config.nsamples, depth);
        // Bytes are stored in swapped pairs, so an odd count is padded by one: 513 used bytes are
        // stored as 514.
        ASSERT_EQ(stored.size(), used + used % 2);
        std::vector<float> out(2 * config.nsamples);
        ASSERT_EQ(bits_to_floats(stored.data(), reinterpret_cast<float(*)[2]>(out.data()),
                                 static_cast<int>(config.nsamples), depth),
                  0);
        // At 2 bits the two samples in the last half byte are left out of the comparison: 256 * 4
        // = 1024 of 1026. At the other depths all 1026 are compared.
        const std::uint64_t whole = depth == 2 ? used * 4 : depth == 4 ? used * 2 : config.nsamples;
        int distinct_levels = 0;
        float last = 1e9f;
        for (std::uint64_t k = 0; k < 2 * whole; ++k) {
            ASSERT_EQ(out[k], quantize_component(samples[k], depth)) << "value " << k;
            // This counts changes from one value to the next, not different values, so 2-bit data
            // with its two levels can also pass 100. The start value 1e9 makes the first value
            // count as a change.
            if (out[k] != last) ++distinct_levels;
            last = out[k];
        }
        EXPECT_GT(distinct_levels, 100);  // noise, not a constant
    }
}

struct uchar_case {
    float value;
    unsigned char expected;
};

TEST(SampleCodecs, FloatToUcharRoundsAboveOneHalfAndClamps) {
    // The expected bytes follow from value / 2, where exactly one half goes down: 5.0 gives 2.5
    // and so 2, 5.2 gives 2.6 and so 3. Results outside 0 to 255 are clamped, and NaN becomes 0.
    const uchar_case cases[] = {
        {5.0f, 2},   {5.2f, 3},    {-1.0f, 0},   {600.0f, 255}, {0.0f, 0},     {1.0f, 0},
        {1.2f, 1},   {510.0f, 255}, {509.0f, 254}, {511.2f, 255}, {NAN, 0},      {INFINITY, 255},
        {-INFINITY, 0}, {3.0f, 1},  {2.9f, 1}, {3.2f, 2},
    };
    std::vector<float> values;
    for (const uchar_case& c : cases) values.push_back(c.value);
    std::vector<unsigned char> out(values.size(), 77);
    EXPECT_EQ(float_to_uchar(values.data(), out.data(), static_cast<long>(values.size()), 2.0f), 0);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(out[i], cases[i].expected) << values[i];
}

TEST(SampleCodecs, StripNewlineCutsAtTheFirstLineFeed) {
    char text[] = "ab\ncd\n";
    // The result points to where the line feed stood, now the terminator; without a line feed it
    // is null and the text stays as it was.
    EXPECT_EQ(strip_newline(text), text + 2);
    EXPECT_STREQ(text, "ab");
    char none[] = "abc";
    EXPECT_EQ(strip_newline(none), nullptr);
    EXPECT_STREQ(none, "abc");
}

// A temporary file holding `text`, positioned at its start.
struct temp_file {
    // Owned by the struct and closed in the destructor, so a copy of a temp_file would close the
    // same stream twice.
    FILE* f;
    explicit temp_file(const std::string& text) : f(std::tmpfile()) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::rewind(f);
    }
    ~temp_file() { std::fclose(f); }
    // Reads from the start whatever the position was and leaves the stream at its end, so a caller
    // must rewind before decoding.
    std::string contents() {
        std::rewind(f);
        std::string s;
        // An int, so that EOF stays distinct from the byte 0xff.
        int c;
        while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
        return s;
    }
};

TEST(SampleCodecs, SixBitCodeRoundTripsAndHasItsLineShape) {
    // The counts lie around the edges of a group of three bytes and of a full line, which holds 48
    // bytes.
    for (int count : {0, 1, 2, 3, 47, 48, 49, 300}) {
        SCOPED_TRACE(count);
        std::vector<unsigned char> bytes(count);
        for (int i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
        temp_file file("");
        EXPECT_EQ(encode_6bit_lines(bytes.data(), count, file.f), '\n');
        const std::string text = file.contents();
        const int groups = (count + 2) / 3;
        // Each started group of three bytes becomes four characters, with a line feed after every
        // 16 groups and one more at the end. For 48 bytes that is 64 + 1 + 1 = 66; for none it is
        // the final line feed alone.
        EXPECT_EQ(text.size(), static_cast<std::size_t>(4 * groups + groups / 16 + 1));
        for (char ch : text) EXPECT_TRUE(ch == '\n' || (ch >= ' ' && ch <= '_')) << int(ch);

        std::rewind(file.f);
        std::vector<unsigned char> back(count + 1, 0xee);  // one guard byte
        EXPECT_EQ(decode_6bit_lines(back.data(), count, file.f), 0);
        EXPECT_EQ(std::vector<unsigned char>(back.begin(), back.begin() + count), bytes);
        EXPECT_EQ(back[count], 0xee) << "nothing written past count";
    }
}

TEST(SampleCodecs, SixBitCodeGroupsFromTheLeastSignificantEnd) {
    const unsigned char bytes[3] = {0x01, 0x00, 0x00};
    temp_file file("");
    encode_6bit_lines(bytes, 3, file.f);
    EXPECT_EQ(file.contents(), std::string("!   \n"));  // 1 + 32, then three 32s
}

TEST(SampleCodecs, SixBitReaderFailsAtTheEndOfTheFileAndOnManyBadLines) {
    {
        // The only line holds three bytes, so asking for six makes the reader look for a second
        // line and meet the end of the file.
        temp_file file("!   \n");
        unsigned char out[6];
        try {
            decode_6bit_lines(out, 6, file.f);
            FAIL() << "no error";
        } catch (const qvex_error& e) {
            EXPECT_EQ(e.code, 7);
            EXPECT_EQ(e.file, "s_util");
            EXPECT_EQ(e.line, 151);
            EXPECT_EQ(e.location, "file ended too soon");
        }
    }
    {
        // 99 bad lines are decoded as if they held 64 characters and reported.
        std::string text;
        for (int i = 0; i < 99; ++i) text += "abc\n";
        temp_file file(text);
        // A bad line taken as 64 characters yields 48 bytes, so 99 of them fill exactly this
        // buffer. One fewer than the 100 that are rejected below, they must still decode with
        // return value 0.
        unsigned char out[99 * 48];
        testing::internal::CaptureStderr();
        EXPECT_EQ(decode_6bit_lines(out, sizeof out, file.f), 0);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(messages.find("encoded line has bad length: abc\n"), 0u);
    }
    {
        std::string text;
        for (int i = 0; i < 100; ++i) text += "abcde\n";
        temp_file file(text);
        std::vector<unsigned char> out(100 * 48);
        testing::internal::CaptureStderr();
        try {
            decode_6bit_lines(out.data(), static_cast<int>(out.size()), file.f);
            // ADD_FAILURE lets the test run on to the end of the capture below, where FAIL would
            // return with stderr still captured.
            ADD_FAILURE() << "no error";
        } catch (const qvex_error& e) {
            EXPECT_EQ(e.code, 7);
            EXPECT_EQ(e.line, 157);
            EXPECT_EQ(e.location, "too many bad lines - rejecting file");
        }
        // The text is not needed, but the capture must be ended before another one can start.
        testing::internal::GetCapturedStderr();
    }
}

TEST(SampleCodecs, BinaryBlocksFillExactlyTheCountAndFailOnAShortBlock) {
    std::string text(512, '\0');
    for (int i = 0; i < 512; ++i) text[i] = static_cast<char>(i);
    {
        temp_file file(text);
        std::vector<unsigned char> out(301, 0xee);
        EXPECT_EQ(read_binary_blocks(out.data(), 300, file.f), 0);
        for (int i = 0; i < 300; ++i) ASSERT_EQ(out[i], static_cast<unsigned char>(i));
        EXPECT_EQ(out[300], 0xee);
    }
    {
        // With 400 of the 512 bytes present the reader must throw, here with code 8 where the line
        // reader uses 7.
        temp_file file(text.substr(0, 400));
        std::vector<unsigned char> out(512);
        try {
            read_binary_blocks(out.data(), 512, file.f);
            FAIL() << "no error";
        } catch (const qvex_error& e) {
            EXPECT_EQ(e.code, 8);
            EXPECT_EQ(e.file, "s_util");
            EXPECT_EQ(e.line, 202);
            EXPECT_EQ(e.location, "file ended too soon");
        }
    }
}

}  // namespace
