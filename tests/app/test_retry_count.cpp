// The retry count beside the state file: what a request for a retry reads
// from it and writes back. A count that cannot be read is none, said on
// standard error, and nothing in the file's place holds the run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/qvex_error.h"
#include "app/run_state.h"
#include "app/runtime_bridge.h"
#include "tests/app/fresh_directory.h"

namespace {

int exit_requests = 0;
void record_exit(int, const char*, bool) { ++exit_requests; }

// A read that waited on a FIFO would hold the test for ever; it ends the
// test after this long instead, naming the case on standard output (the
// test holds standard error).
constexpr unsigned held_limit_seconds = 30;
const char* current_case = "";
void end_held_test(int) {
    const char text[] = "\nthe retry count held the run (case: ";
    ssize_t ignored = write(1, text, sizeof text - 1);
    ignored = write(1, current_case, std::strlen(current_case));
    ignored = write(1, ")\n", 2);
    (void)ignored;
    _exit(1);
}

class RetryCount : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(enter_fresh_directory("qvx_retry", dir_, previous_dir_));
        temporary_exit_hook = record_exit;
        analysis_state.icfft = step;
    }
    void TearDown() override {
        temporary_exit_hook = nullptr;
        analysis_state.icfft = 0;
        ASSERT_EQ(chdir(previous_dir_.c_str()), 0);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    static constexpr int step = 2;
    std::string dir_, previous_dir_;
};

void put(const std::string& text) { std::ofstream(retry_file_name, std::ios::binary) << text; }

std::string contents() {
    struct stat st;
    if (stat(retry_file_name, &st) != 0 || !S_ISREG(st.st_mode)) return "(not a regular file)";
    std::ifstream in(retry_file_name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(RetryCount, ACountThatCannotBeReadIsNone) {
    const std::string not_regular = "Retry count ignored (state.qvx.retries is not a regular file).\n";
    const std::string no_count = "Retry count ignored (state.qvx.retries does not hold a count).\n";
    const std::string unreadable = "Retry count ignored (state.qvx.retries cannot be read).\n";
    const auto text = [](const std::string& t) { return [t] { put(t); }; };
    struct count_case {
        const char* what;
        std::function<void()> place;
        std::string line;     // on standard error; empty: none
        std::string written;  // the file afterwards
    } cases[] = {
        {"no file", [] {}, "", "2 1\n"},
        {"one retry of this step", text("2 1\n"), "", "2 2\n"},
        {"without its line feed", text("2 1"), "", "2 2\n"},
        {"a count of another step", text("5 2\n"), "", "2 1\n"},
        {"a count beyond the limit", text("2 9\n"), no_count, "2 1\n"},
        {"a negative count", text("2 -1\n"), no_count, "2 1\n"},
        {"words", text("retries: 2\n"), no_count, "2 1\n"},
        {"a third number", text("2 1 1\n"), no_count, "2 1\n"},
        {"a step beyond int", text("99999999999 1\n"), no_count, "2 1\n"},
        {"an empty file", text(""), no_count, "2 1\n"},
        {"a string end inside", text(std::string("2 1\0 7", 6)), no_count, "2 1\n"},
        {"a long file", text("2 1" + std::string(100, ' ')), no_count, "2 1\n"},
        {"a FIFO", [] { ASSERT_EQ(mkfifo(retry_file_name, 0600), 0); }, not_regular, "2 1\n"},
        {"a file that fails to read", [] { ASSERT_EQ(symlink("/proc/self/mem", retry_file_name), 0); }, unreadable,
         "2 1\n"},
        // Written anew, not through what stands in the way.
        {"a FIFO as the count's temporary",
         [] { ASSERT_EQ(mkfifo((std::string(retry_file_name) + ".tmp").c_str(), 0600), 0); }, "", "2 1\n"},
        {"a link to a count elsewhere", [] {
             std::ofstream("elsewhere") << "2 1\n";
             ASSERT_EQ(symlink("elsewhere", retry_file_name), 0);
         }, "", "2 2\n"},
        // A directory cannot be replaced: the count is lost, the retry asked.
        {"a directory", [] { ASSERT_EQ(mkdir(retry_file_name, 0700), 0); }, not_regular, "(not a regular file)"},
    };
    std::signal(SIGALRM, end_held_test);
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.what);
        current_case = c.what;
        std::system(("rm -rf '" + std::string(retry_file_name) + "'* elsewhere").c_str());
        c.place();
        exit_requests = 0;
        testing::internal::CaptureStderr();
        alarm(held_limit_seconds);
        exit_for_retry(300, "implausible", true);
        alarm(0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(exit_requests, 1);
        EXPECT_EQ(err, c.line);
        EXPECT_EQ(contents(), c.written);
        if (access("elsewhere", F_OK) == 0) {
            std::ifstream in("elsewhere");
            std::string line;
            std::getline(in, line);
            EXPECT_EQ(line, "2 1") << "the link's target was written";
        }
    }
    std::signal(SIGALRM, SIG_DFL);
}

TEST_F(RetryCount, TheThirdRetryOfAStepEndsTheRunAndForgetsTheCount) {
    put("2 2\n");
    exit_requests = 0;
    try {
        exit_for_retry(300, "implausible", true);
        ADD_FAILURE() << "no error";
    } catch (const qvex_error& e) {
        EXPECT_EQ(e.code, QVEX_FLOATING_POINT);
    }
    EXPECT_EQ(exit_requests, 0);
    EXPECT_NE(access(retry_file_name, F_OK), 0);
}

}  // namespace
