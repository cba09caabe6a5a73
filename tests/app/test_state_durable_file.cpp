// Replacing the state file whole, and measuring and cutting the result file.
#include "app/durable_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks the file operations that keep a run's state on disk: replacing a file whole, measuring
// it, cutting it back and syncing it. Each test works in a new directory under /tmp, which SetUp
// creates and TearDown removes with all it holds. Replacement goes through a temporary file named
// after the target with ".tmp" added, so the tests look at both the target's contents and that
// name after success and failure.
class DurableFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qvx_durable_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string path(const char* name) const { return dir + "/" + name; }

    static std::string contents(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void put(const std::string& p, const std::string& text) {
        // The unnamed stream is closed at the end of the statement, so the text is in the file
        // before the caller goes on.
        std::ofstream(p, std::ios::binary) << text;
    }

    std::string dir;
};

TEST_F(DurableFile, ReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
    const std::string target = path("state.qvx");
    // Longer than the new text, so that writing over it in place would leave a tail behind.
    put(target, "old contents that are longer than the new ones\n");
    ASSERT_EQ(replace_file_durably(target, "new\n"), durable_ok);
    EXPECT_EQ(contents(target), "new\n");
    EXPECT_EQ(file_length(target + ".tmp"), -1);

    ASSERT_EQ(replace_file_durably(path("fresh.qvx"), ""), durable_ok);
    // An empty text is valid and leaves a file of length 0, which differs from the -1 of a missing
    // one.
    EXPECT_EQ(file_length(path("fresh.qvx")), 0);
}

TEST_F(DurableFile, AFileThatCannotBeCreatedLeavesNothingBehind) {
    EXPECT_EQ(replace_file_durably(path("missing/state.qvx"), "x"), durable_create_failed);
}

TEST_F(DurableFile, ATargetThatCannotBeReplacedKeepsItsContents) {
    // A directory in the target's place cannot be renamed over.
    const std::string target = path("state.qvx");
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    EXPECT_EQ(replace_file_durably(target, "text"), durable_rename_failed);
    EXPECT_EQ(file_length(target + ".tmp"), -1);
}

// A full disk, simulated by a file-size limit in a child process: the write
// fails, the target keeps its earlier contents and the temporary is removed.
TEST_F(DurableFile, AFullDiskKeepsTheEarlierContents) {
    const std::string target = path("state.qvx");
    put(target, "earlier\n");
    // The limit is set in a child because it holds for the whole process and would hinder the
    // other tests.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Without this the signal would kill the child at the limit; ignored, the write returns an
        // error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        // 4096 bytes exceed the limit of 16. The result travels back as the exit status, and _exit
        // skips the cleanup that belongs to the parent.
        _exit(replace_file_durably(target, std::string(4096, 'x')));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), durable_write_failed);
    EXPECT_EQ(contents(target), "earlier\n");
    EXPECT_EQ(file_length(target + ".tmp"), -1);
}

// What an earlier run may leave in the temporary's place, and whether it is
// cleared. A link goes, not what it points at; a directory goes only empty.
TEST_F(DurableFile, ClearingTheTemporaryRemovesWhatHoldsNothingOfOthers) {
    const std::string target = path("state.qvx");
    const std::string temporary = durable_temporary_name(target);
    ASSERT_EQ(temporary, target + ".tmp");
    const std::string elsewhere = path("elsewhere");
    struct place_case {
        const char* what;
        std::function<void()> place;
        bool cleared;
    } cases[] = {
        {"nothing", [] {}, true},
        {"a file", [&] { put(temporary, "half a state file"); }, true},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(temporary.c_str(), 0600), 0); }, true},
        {"a link", [&] { ASSERT_EQ(symlink(elsewhere.c_str(), temporary.c_str()), 0); }, true},
        {"an empty directory", [&] { ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0); }, true},
        {"a directory holding a file", [&] {
             ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
             put(temporary + "/kept", "x");
         }, false},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -rf '" + temporary + "'").c_str());
        put(elsewhere, "not ours\n");
        c.place();
        errno = 0;
        EXPECT_EQ(clear_durable_temporary(target), c.cleared);
        struct stat st;
        if (c.cleared) {
            EXPECT_NE(lstat(temporary.c_str(), &st), 0);
            // The replacement then goes through.
            EXPECT_EQ(replace_file_durably(target, "new\n"), durable_ok);
            EXPECT_EQ(contents(target), "new\n");
        } else {
            EXPECT_EQ(errno, ENOTEMPTY);
            EXPECT_EQ(contents(temporary + "/kept"), "x");
            EXPECT_EQ(replace_file_durably(target, "new\n"), durable_create_failed);
        }
        EXPECT_EQ(contents(elsewhere), "not ours\n");
    }
}

TEST_F(DurableFile, LengthOfMissingFilesAndDirectoriesIsMinusOne) {
    EXPECT_EQ(file_length(path("none")), -1);
    EXPECT_EQ(file_length(dir), -1);
    put(path("five"), "12345");
    EXPECT_EQ(file_length(path("five")), 5);
}

TEST_F(DurableFile, CutsBackButNeverLengthens) {
    const std::string result = path("result.qvx");
    put(result, "<result>\nrecord one\nrecord two\n");
    // The first line has 9 bytes and the second 11, so 20 ends just after "record one".
    EXPECT_TRUE(cut_file_to_length(result, 20));
    EXPECT_EQ(contents(result), "<result>\nrecord one\n");
    EXPECT_TRUE(cut_file_to_length(result, 20));   // already that long
    EXPECT_FALSE(cut_file_to_length(result, 21));  // shorter than recorded: cannot be mended
    EXPECT_FALSE(cut_file_to_length(result, -1));
    EXPECT_FALSE(cut_file_to_length(path("none"), 0));
    // The refused calls must also leave the file unchanged.
    EXPECT_EQ(contents(result), "<result>\nrecord one\n");
}

TEST_F(DurableFile, SyncNeedsAnExistingFile) {
    put(path("a"), "x");
    EXPECT_TRUE(sync_file_to_disk(path("a")));
    EXPECT_FALSE(sync_file_to_disk(path("none")));
}

}  // namespace
