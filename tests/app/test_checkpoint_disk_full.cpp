// A full disk is an error of the run, never a quiet success: every write,
// flush or close of the result file and of the state file that fails is
// code 3 (1 when the state file cannot be created), and the state file on the
// disk stays the last complete one.
#include "app/checkpoint.h"
#include "app/qvex_error.h"
#include "app/state_file.h"

#include "app/runtime_bridge.h"

#include "quorvex_run.h"
#include "test_state_support.h"

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using namespace state_test;

class CheckpointDiskFull : public RunDirectory {
protected:
    // Reopens outfile on a result file that lives on a full device (the run
    // itself takes only a regular file as its result file).
    void put_result_file_on_full_device() {
        if (outfile_is_open) outfile.close();
        outfile_is_open = false;
        ASSERT_EQ(outfile.open("/dev/full", "ab"), 0);
        outfile_is_open = true;
        result_file_path = "/dev/full";
    }
};

// The code of the qvex_error that `action` throws, or 0.
int error_code_of(const std::function<void()>& action, std::string* location = nullptr) {
    try {
        action();
    } catch (const qvex_error& e) {
        if (location != nullptr) *location = e.location;
        return e.code;
    }
    return 0;
}

TEST_F(CheckpointDiskFull, AResultFileThatCannotBeFlushedFailsTheCheckpointAndKeepsTheState) {
    write_file("result.qvx", "<result>\n");
    ASSERT_EQ(checkpoint(true), 0);
    const std::string earlier = read_file("state.qvx");
    put_result_file_on_full_device();
    outfile.printf("<spike>\n</spike>\n");
    ++signal_count;
    analysis_state.icfft = 3;
    std::string location;
    EXPECT_EQ(error_code_of([] { checkpoint(true); }, &location), QVEX_CANT_WRITE_FILE);
    EXPECT_EQ(location, "in checkpoint()");
    // A state file must never name records that did not reach the disk.
    EXPECT_EQ(read_file("state.qvx"), earlier);
}

TEST_F(CheckpointDiskFull, TheEndOfTheResultFileFailsOnItsLastClose) {
    put_result_file_on_full_device();
    testing::internal::CaptureStderr();
    EXPECT_EQ(error_code_of([] { write_result_end(); }), QVEX_CANT_WRITE_FILE);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(outfile_is_open);
}

// The disk fills up while the frame is written (a file-size limit in a child
// process stands in for it).
TEST_F(CheckpointDiskFull, AFreshFrameThatCannotBeWrittenIsCodeThree) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(error_code_of([] { initialize_for_wu(); }));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), QVEX_CANT_WRITE_FILE);
}

// Something other than a regular file in the result file's place is code 5
// wherever the file is opened: a device would take the records, a FIFO would
// hold the run until a reader came.
TEST_F(CheckpointDiskFull, AResultFileThatIsNotARegularFileIsCodeFive) {
    std::remove("result.qvx");
    ASSERT_EQ(symlink("/dev/full", "result.qvx"), 0);
    std::string location;
    EXPECT_EQ(error_code_of([] { qvex_init_state(); }, &location), QVEX_CANT_OPEN_FILE);
    EXPECT_EQ(location, "(result.qvx) in qvex_init_state(): not a regular file\n");
    EXPECT_EQ(error_code_of([] { initialize_for_wu(); }, &location), QVEX_CANT_OPEN_FILE);
    EXPECT_EQ(location, "in initialize_for_wu()");
}

// A directory in the temporary's place: an empty one is cleared as a stale
// file is; one that holds something is left as it is and makes code 1.
TEST_F(CheckpointDiskFull, AStateFileThatCannotBeCreatedIsCodeOne) {
    ASSERT_EQ(mkdir("state.qvx.tmp", 0755), 0);
    EXPECT_EQ(checkpoint(true), 0);
    EXPECT_NE(read_file("state.qvx").find("<ncfft>0</ncfft>"), std::string::npos);
    EXPECT_FALSE(file_exists("state.qvx.tmp"));

    ASSERT_EQ(mkdir("state.qvx.tmp", 0755), 0);
    write_file("state.qvx.tmp/kept", "someone's file\n");
    std::string location;
    EXPECT_EQ(error_code_of([] { checkpoint(true); }, &location), QVEX_CANT_CREATE_FILE);
    EXPECT_EQ(location, "in checkpoint()");
    EXPECT_EQ(read_file("state.qvx.tmp/kept"), "someone's file\n");
}

// The disk fills up while the state file is written (a file-size limit in a
// child process stands in for it): code 3, and the earlier state file is
// still there, whole.
TEST_F(CheckpointDiskFull, AStateFileThatCannotBeWrittenKeepsTheEarlierOne) {
    write_file("result.qvx", "<result>\n");
    ASSERT_EQ(checkpoint(true), 0);
    const std::string earlier = read_file("state.qvx");
    fill_best_records();  // a longer state file than the limit allows

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(error_code_of([] { checkpoint(true); }));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), QVEX_CANT_WRITE_FILE);
    EXPECT_EQ(read_file("state.qvx"), earlier);
    EXPECT_FALSE(file_exists("state.qvx.tmp"));
}

// A file-size limit is a full disk too: the write fails with code 3 instead of
// the signal killing the process. The runtime installs its own handlers for
// fatal signals when the search starts; the file-size signal stays ignored
// through that.
TEST_F(CheckpointDiskFull, AFileSizeLimitIsCodeThreeAfterTheRuntimesHandlersToo) {
    write_file("result.qvx", "<result>\n");
    ASSERT_EQ(checkpoint(true), 0);
    const std::string earlier = read_file("state.qvx");
    fill_best_records();

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);  // as a process starts
        install_fatal_signal_handlers();
        struct rlimit limit = {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(error_code_of([] { checkpoint(true); }));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), QVEX_CANT_WRITE_FILE);
    EXPECT_EQ(read_file("state.qvx"), earlier);
}

// The built program under a file-size limit, the runtime's start-up and its
// handlers included: a limit below the result file's frame ends at the frame,
// one just past it where the result file is written next; both with code 3.
TEST(FileSizeLimit, TheProgramEndsWithCodeThreeNotTheSignal) {
    work_dir fresh;
    write_work_unit(fresh, small_wu_config());
    const quorvex_run unlimited = run_quorvex(fresh);
    ASSERT_TRUE(unlimited.exited);
    ASSERT_EQ(unlimited.status, 0) << unlimited.log;
    const std::string header_end = "</workunit_header>\n";
    const std::string::size_type header_at = unlimited.result.find(header_end);
    ASSERT_NE(header_at, std::string::npos) << unlimited.result;
    const std::string::size_type frame = header_at + header_end.size();

    struct limit_case {
        const char* what;
        rlim_t limit;
        const char* location;  // null: wherever the result file is written next
    } cases[] = {
        {"below the frame", 1024, "in initialize_for_wu()"},
        {"just past the frame", static_cast<rlim_t>(frame + 16), nullptr},
    };
    // A process starts with the signal's default action; ignoring it here
    // would hide the fault from the child.
    const auto previous_action = std::signal(SIGXFSZ, SIG_DFL);
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        work_dir dir;
        write_work_unit(dir, small_wu_config());
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit limited = saved;
        limited.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const quorvex_run run = run_quorvex(dir);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

        ASSERT_TRUE(run.exited) << "killed by a signal";
        EXPECT_EQ(run.status, 256 - QVEX_CANT_WRITE_FILE) << run.log;
        const std::string error = "Quorvex error -3 Can't write to file -- disk full?\n";
        EXPECT_NE(run.log.find(c.location ? error + c.location + "\n" : error), std::string::npos) << run.log;
    }
    std::signal(SIGXFSZ, previous_action);
}

}  // namespace
