// The command line and the option file, through the built program.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/startup_report.h"
#include "quorvex_run.h"

namespace {

std::string options_output() { return std::string(options_text) + "\n"; }

std::string version_output() {
    char banner[64];
    std::snprintf(banner, sizeof banner, banner_format, 7, 5);
    return std::string(banner) + credits_text;
}

struct exit_case {
    std::vector<std::string> args;
    bool version;  // else the option list
};

// Words that end the program before the runtime starts.
TEST(RunOptions, HelpAndVersionWordsPrintTheirTextAndExitWithoutTheRuntime) {
    const exit_case cases[] = {
        {{"--help"}, false},
        {{"help"}, false},
        {{"-helpme"}, false},
        {{"-version"}, true},
        {{"---versions"}, true},
        {{"-version", "-help"}, true},    // the first matching word decides
        {{"-help", "-version"}, false},
        {{"-h", "-ver", "-help"}, false},  // too short to match: passed over
        {{"-verbose", "-standalone", "-nographics", "-help"}, false},
    };
    for (const exit_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        work_dir dir;
        const quorvex_run run = run_quorvex(dir, c.args);  // fast: no runtime finish
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.version ? version_output() : options_output());
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(dir.exists("stderr.txt"));  // diagnostics never started
        EXPECT_FALSE(dir.exists("result.qvx"));
    }
}

TEST(RunOptions, VersionTextIsTheBannerThenCredits) {
    EXPECT_EQ(version_output().rfind("Quorvex client.\nVersion: 7.05\n\n", 0), 0u);
}

struct verbosity_case {
    std::vector<std::string> args;
    std::string option_file;   // not written when empty
    std::vector<std::string> lines_present;
    std::vector<std::string> lines_absent;
};

// Runs that go on to the work unit: which verbosity lines the log holds.
TEST(RunOptions, VerbosityWordsOfCommandLineAndOptionFile) {
    const std::string set = "Verbose level set to:";
    const std::string missing = "-v N incorrect option use:argument needed\n";
    const std::string no_file = "Not using mb_cmdline.txt-file, using commandline options.\n";
    const verbosity_case cases[] = {
        {{"-v", "3"}, "", {set + "3\n", no_file}, {missing}},
        {{"-v", "-2"}, "", {set + "0\n"}, {}},
        {{"-v", "abc"}, "", {set + "0\n"}, {}},
        {{"-v", "12xyz"}, "", {set + "12\n"}, {}},
        {{"-v", "99999999999999999999"}, "", {set + "2147483647\n"}, {}},
        {{"-v"}, "", {missing}, {set}},
        {{"-v", "2", "-v", "5"}, "", {set + "2\n" + set + "5\n"}, {missing}},
        {{"-v3"}, "", {}, {set, missing}},          // not the word "-v"
        {{"--v", "3"}, "", {}, {set, missing}},     // only the exact word counts here
        {{"-verbose", "-v", "0"}, "", {set + "0\n"}, {}},
        {{}, "-v 4\n", {set + "4\n"}, {no_file}},
        {{}, "  \t-v\n\n 6 \r\n", {set + "6\n"}, {}},
        {{}, "\v-v\f9\v", {set + "9\n"}, {}},  // every white-space character separates
        {{"-v"}, "7", {set + "7\n"}, {missing}},    // the file's words follow the command line
        {{"-v", "1"}, "-v 8", {set + "1\n" + set + "8\n"}, {}},
        {{}, "-help", {}, {set}},                   // the option file takes no part in the first pass
        {{}, "-v", {missing}, {}},
    };
    const std::string wu = work_unit_text(small_wu_config());
    std::vector<std::unique_ptr<work_dir>> dirs;
    std::vector<quorvex_request> requests;
    for (const verbosity_case& c : cases) {
        dirs.push_back(std::make_unique<work_dir>());
        dirs.back()->write("work_unit.qvx", wu);
        if (!c.option_file.empty()) dirs.back()->write("mb_cmdline.txt", c.option_file);
        requests.push_back({dirs.back().get(), c.args});
    }
    const std::vector<quorvex_run> runs = run_quorvex_all(requests);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const verbosity_case& c = cases[i];
        const quorvex_run& run = runs[i];
        SCOPED_TRACE(testing::PrintToString(c.args) + " file: " + testing::PrintToString(c.option_file));
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0) << run.log;
        EXPECT_EQ(run.out, "");
        for (const std::string& line : c.lines_present) EXPECT_NE(run.log.find(line), std::string::npos) << line;
        for (const std::string& line : c.lines_absent) EXPECT_EQ(run.log.find(line), std::string::npos) << line;
        EXPECT_FALSE(has_sanitizer_report(run));
    }
}

// The option file is read up to 32,766 characters: a word cut there is
// taken as cut, and nothing after it is read.
TEST(RunOptions, OptionFileIsReadUpToItsLimit) {
    const std::size_t limit = 32766;
    struct limit_case {
        std::string text;
        std::string expected;  // a line the log must hold
        std::string absent;
    } cases[] = {
        // "-v" ends exactly at the limit, its value lies past it.
        {std::string(limit - 3, ' ') + " -v 9", "-v N incorrect option use:argument needed\n",
         "Verbose level set to:9"},
        // The value "45" is cut to "4".
        {std::string(limit - 4, '\n') + "-v 4" + "5 -v 2", "Verbose level set to:4\n",
         "Verbose level set to:45"},
        // Everything within the limit counts, over many lines.
        {std::string(limit - 10, '\n') + "-v 3\n", "Verbose level set to:3\n", "incorrect"},
    };
    const std::string wu = work_unit_text(small_wu_config());
    std::vector<std::unique_ptr<work_dir>> dirs;
    std::vector<quorvex_request> requests;
    for (const limit_case& c : cases) {
        dirs.push_back(std::make_unique<work_dir>());
        dirs.back()->write("work_unit.qvx", wu);
        dirs.back()->write("mb_cmdline.txt", c.text);
        requests.push_back({dirs.back().get(), {}});
    }
    const std::vector<quorvex_run> runs = run_quorvex_all(requests);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const limit_case& c = cases[i];
        const quorvex_run& run = runs[i];
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.log.find(c.expected), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find(c.absent), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("Verbose level set to:2"), std::string::npos);
    }
}

}  // namespace
