// The plan read from a pair file: one step per record of a rate and an FFT
// length, refused when a step names a length without an FFT plan.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "plan_test_support.h"
#include "search/plan/chirp_fft_pairs.h"
#include "tests/app/scoped_setting.h"

namespace {

class PairFile : public testing::Test {
protected:
    void SetUp() override {
        use_as_swi(plan_test_info());  // lengths 8 and 16
        char name[] = "/tmp/qvx_pairs_XXXXXX";
        const int file = ::mkstemp(name);
        ::close(file);
        path_ = name;
    }
    void TearDown() override {
        std::free(pairs_);
        ::unlink(path_.c_str());
    }

    int read(const std::string& text) {
        FILE* file = std::fopen(path_.c_str(), "w");
        std::fputs(text.c_str(), file);
        std::fclose(file);
        chirp_fft_pair_file = path_.c_str();
        return read_chirp_fft_pairs(&pairs_, &unit_);
    }

    std::string path_;
    // The tests name their files; put back before path_ goes.
    scoped_setting<const char*> pair_file_{chirp_fft_pair_file};
    ChirpFftPair_t* pairs_ = nullptr;
    double unit_ = 0.0;
};

TEST_F(PairFile, OneStepPerRecordUntilOneDoesNotMatch) {
    const float unit = 0.002776f;
    ASSERT_EQ(read("0 8\n0.005552 16\n0.005552 8\n  -0.002776\t8\n1e-5 16\n1.1e-5 16 junk\n0.5 8\n"), 6);
    EXPECT_EQ(unit_, static_cast<double>(unit));
    const struct {
        double rate;
        int index, fft_len;
    } expected[] = {{0.0, 0, 8},       {0.005552, 1, 16}, {0.005552, 1, 8},
                    {-0.002776, 2, 8}, {1e-5, 3, 16},     {1.1e-5, 4, 16}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pairs_[i].chirp_rate, expected[i].rate);
        // A rate that is not 0 is never index 0 (its samples would be copied,
        // not de-chirped), and every change of rate gets its own index, however
        // close the rates.
        EXPECT_EQ(pairs_[i].chirp_rate_ind, expected[i].index);
        EXPECT_EQ(pairs_[i].fft_len, expected[i].fft_len);
        EXPECT_EQ(pairs_[i].gauss_fit, 0);
        EXPECT_EQ(pairs_[i].pulse_find, 0);
    }
}

TEST_F(PairFile, MissingFileGivesNoSteps) {
    chirp_fft_pair_file = "/nonexistent/qvx_pairs";
    EXPECT_EQ(read_chirp_fft_pairs(&pairs_, &unit_), 0);
    EXPECT_EQ(pairs_, nullptr);
    chirp_fft_pair_file = nullptr;
    EXPECT_EQ(read_chirp_fft_pairs(&pairs_, &unit_), 0);
    EXPECT_EQ(read(""), 0);
}

TEST_F(PairFile, RefusesStepsTheSearchCannotRun) {
    const struct {
        const char* text;
        const char* location;
    } cases[] = {
        {"0 8\n0 32\n", "fft_len not in the FFT-length table in read_chirp_fft_pairs()"},
        {"0 0\n", "fft_len not in the FFT-length table in read_chirp_fft_pairs()"},
        {"0 -8\n", "fft_len not in the FFT-length table in read_chirp_fft_pairs()"},
        {"0 8\ninf 16\n", "chirp_rate not finite in read_chirp_fft_pairs()"},
        {"nan 16\n", "chirp_rate not finite in read_chirp_fft_pairs()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            read(c.text);
            ADD_FAILURE() << "no error";
        } catch (const qvex_error& e) {
            EXPECT_EQ(e.code, 6);
            EXPECT_EQ(e.file, "chirpfft");
            EXPECT_EQ(e.location, c.location);
        }
        EXPECT_EQ(pairs_, nullptr);
    }
}

}  // namespace
