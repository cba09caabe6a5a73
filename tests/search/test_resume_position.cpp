// The check of a restored resume position inside a power-over-time pass
// against the kept records of its step: a record whose bin the resumed run
// would search again starts the run afresh; records that tell no bin of the
// step, or could be another step's, do not. A small plan of length 8 (bins
// 1 to 7) and records written as the passes write them.
#include "search/resume_position.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state_file.h"
#include "app/time_freq.h"
#include "tests/app/test_state_support.h"

namespace {

using namespace state_test;

struct kept_record {
    const char* kind;  // "gaussian", "pulse" or "triplet"
    int bin;
    double bin_offset = 0.0;  // a frequency this far from the bin's, in bins
};

struct resume_case {
    const char* what;
    double subband_base, sample_rate;
    int steps;  // of length 8 at rate 0, each alike
    std::vector<kept_record> records;
    int ncfft, potfreq, potactivity;
    const char* why;  // null: the position stands
};

class ResumePosition : public RunDirectory {
protected:
    // The result file with `records` of step 0, the state file at the
    // position given; then the run is restored and the position checked
    // against a plan of `steps` steps. Returns what the check wrote.
    std::string check(const resume_case& c) {
        swi.subband_base = c.subband_base;
        swi.subband_sample_rate = c.sample_rate;
        swi.ifft_len = 4;  // the top bin, 7, lies below the base
        std::string text;
        int gaussians = 0, pulses = 0, triplets = 0;
        const int saved_level = xml_indent_level;
        xml_indent_level = 2;
        for (const kept_record& k : c.records) {
            const double freq = bin_to_frequency(k.bin, 8) + k.bin_offset * c.sample_rate / 8;
            const std::string kind = k.kind;
            if (kind == "gaussian") {
                gaussian g;
                g.fft_len = 8;
                g.freq = freq;
                text += g.print_xml(0, 0, 1, "gaussian") + "\n";
                ++gaussians;
            } else if (kind == "pulse") {
                pulse p;
                p.fft_len = 8;
                p.freq = freq;
                text += p.print_xml(0, 0, 1, "pulse") + "\n";
                ++pulses;
            } else {
                triplet t;
                t.fft_len = 8;
                t.freq = freq;
                text += t.print_xml(0, 0, 1, "triplet");
                ++triplets;
            }
        }
        xml_indent_level = saved_level;
        text = result_frame_text() + text;
        write_file("result.qvx", text);
        const int count = gaussians + pulses + triplets;
        write_file("state.qvx", "<ncfft>" + std::to_string(c.ncfft) +
                                    "</ncfft>\n<cr>0.000000e+00</cr>\n<fl>8</fl>\n<prog>0.5</prog>\n<potfreq>" +
                                    std::to_string(c.potfreq) + "</potfreq>\n<potactivity>" +
                                    std::to_string(c.potactivity) + "</potactivity>\n<signal_count>" +
                                    std::to_string(count) + "</signal_count>\n<flops>0</flops>\n"
                                    "<spike_count>0</spike_count>\n<autocorr_count>0</autocorr_count>\n"
                                    "<pulse_count>" + std::to_string(pulses) + "</pulse_count>\n<gaussian_count>" +
                                    std::to_string(gaussians) + "</gaussian_count>\n<triplet_count>" +
                                    std::to_string(triplets) + "</triplet_count>\n<result_length>" +
                                    std::to_string(text.size()) + "</result_length>\n");
        forget_run_state();
        xml_indent_level = 0;
        EXPECT_TRUE(begin_or_resume_run(analysis_state));
        EXPECT_EQ(restored_records().pass_records.size(), c.records.size());

        plan_.assign(c.steps, ChirpFftPair_t{0.0, 0, 8, 1, 1});
        chirp_fft_pairs = plan_.data();
        num_cfft = c.steps;
        testing::internal::CaptureStderr();
        check_resume_position(analysis_state);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(ResumePosition, AKeptRecordOfABinSearchedAgainStartsAfresh) {
    constexpr double base = 1420000000.0, rate = 9765.625;
    const resume_case cases[] = {
        {"a Gaussian before the resume bin", base, rate, 1, {{"gaussian", 3}}, 0, 3, 1, nullptr},
        {"a Gaussian at the resume bin", base, rate, 1, {{"gaussian", 3}}, 0, 2, 1,
         "its resume position at step 0, bin 3, pass 1 would search bin 3 of pass 1 of a record it keeps again"},
        {"a Gaussian after the resume bin of the pulse pass", base, rate, 1, {{"gaussian", 6}}, 0, 2, 2, nullptr},
        {"a pulse during the Gaussian pass", base, rate, 1, {{"gaussian", 1}, {"pulse", 2}}, 0, 5, 1,
         "its resume position at step 0, bin 6, pass 1 would search bin 2 of pass 2 of a record it keeps again"},
        {"a Gaussian when no pass is in progress", base, rate, 1, {{"gaussian", 1}}, 0, 5, 0,
         "its resume position at step 0, bin 6, pass 0 would search bin 1 of pass 1 of a record it keeps again"},
        {"a triplet of the top bin, the last bin searched", base, rate, 1, {{"triplet", 7}}, 0, 7, 2, nullptr},
        {"a triplet of the top bin, the resume bin", base, rate, 1, {{"triplet", 7}}, 0, 6, 2,
         "its resume position at step 0, bin 7, pass 2 would search bin 7 of pass 2 of a record it keeps again"},
        // Another step of the same name may have written it.
        {"a step repeated in the plan", base, rate, 2, {{"gaussian", 5}}, 1, 1, 1, nullptr},
        {"a record at no bin's frequency", base, rate, 1, {{"gaussian", 5, 0.25}}, 0, 1, 1, nullptr},
        // Bins 0.35 Hz apart at 10^13 Hz: 14 digits write bin 1 as the base,
        // 2 to 4 as the base + 1, 5 and 6 as the base + 2; a record is of the
        // first bin of its text, which is all it tells.
        {"bins of one text, the first before the resume bin", 1e13, 2.8, 1, {{"gaussian", 6}}, 0, 5, 1, nullptr},
        {"bins of one text, the first at the resume bin", 1e13, 2.8, 1, {{"gaussian", 6}}, 0, 4, 1,
         "its resume position at step 0, bin 5, pass 1 would search bin 5 of pass 1 of a record it keeps again"},
    };
    for (const resume_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = check(c);
        if (c.why == nullptr) {
            EXPECT_EQ(log, "");
            EXPECT_EQ(analysis_state.icfft, c.ncfft);
            EXPECT_EQ(analysis_state.pot_freq_bin, c.potfreq + 1);
        } else {
            EXPECT_EQ(log, std::string("State file ignored (") + c.why + "); starting the work unit afresh.\n");
            EXPECT_EQ(analysis_state.icfft, 0);
            EXPECT_EQ(analysis_state.pot_freq_bin, -1);
            EXPECT_EQ(read_file("result.qvx"), result_frame_text());
        }
    }
}

}  // namespace
