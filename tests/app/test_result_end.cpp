// The end of a completed search in the result file: the best records that
// hold a signal (the best Gaussian also by its score alone), the version
// element and "</result>", whatever the length of a record.
#include "app/result_file.h"

#include "test_state_support.h"

#include <cmath>
#include <vector>

namespace {

using namespace state_test;

const char version_tag[] = "<quorvex_version>8.22</quorvex_version>\n";

class ResultEnd : public RunDirectory {
protected:
    std::string end_of_result_file() {
        testing::internal::CaptureStderr();
        write_result_end();
        testing::internal::GetCapturedStderr();
        return read_file("result.qvx");
    }
};

struct end_case {
    const char* what;
    void (*prepare)();
    std::vector<const char*> written;  // best-record tags, in file order
};

TEST_F(ResultEnd, BestRecordsThatHoldASignalThenVersionAndClose) {
    const end_case cases[] = {
        {"a run that found nothing", [] {}, {"best_gaussian"}},
        {"a best Gaussian with neither signal nor score", [] { best_gaussian->score = 0.0; }, {}},
        {"a best Gaussian whose score is not a number", [] { best_gaussian->score = std::nan(""); }, {}},
        {"a spike and a pulse", [] { best_spike->fft_len = 64; best_pulse->fft_len = 128; },
         {"best_spike", "best_gaussian", "best_pulse"}},
        {"every kind", [] { fill_best_records(); },
         {"best_spike", "best_autocorr", "best_gaussian", "best_pulse", "best_triplet"}},
        // Longer than any one formatted write of the runtime's buffered file.
        {"a Gaussian with a long power-over-time array",
         [] {
             best_gaussian->fft_len = 64;
             set_pot(best_gaussian->pot, std::vector<unsigned char>(40000, 255));
         },
         {"best_gaussian"}},
    };
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_best_signals();
        std::remove("result.qvx");
        qvex_init_state();
        c.prepare();

        const std::string text = end_of_result_file();
        EXPECT_FALSE(outfile_is_open);
        std::string::size_type at = 0;
        for (const char* tag : c.written) {
            const std::string start = std::string("<") + tag + ">";
            const std::string::size_type found = text.find(start, at);
            ASSERT_NE(found, std::string::npos) << start;
            EXPECT_EQ(count_of(text, start), 1u) << start;
            at = found;
        }
        EXPECT_EQ(count_of(text, "<best_"), c.written.size());
        const std::string tail = std::string(version_tag) + "</result>";
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    }
}

}  // namespace
