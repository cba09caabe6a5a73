// The wisdom file: its name, a write and read back, and the files FFTW must
// ignore or may see only in part.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <fftw3.h>

#include "app/aligned_alloc.h"
#include "app/run_state.h"
#include "app/system_info.h"
#include "search/fft/fftw_wisdom.h"
#include "tests/app/quorvex_run.h"

namespace {

// One row of the naming table: the two inputs of make_wisdom_name and the exact path it must build
// from them.
struct name_case {
    const char* directory;
    const char* brand;
    const char* path;
};

TEST(WisdomName, KeepsOnlyTheLettersAndDigitsOfTheBrand) {
    // The directory is joined with a slash even when it ends in one, so "./" gives ".//". Blanks,
    // brackets, hyphens, dots and non-ASCII bytes of the brand vanish, and an empty brand leaves
    // two underscores in a row.
    const name_case cases[] = {
        {"./", "Intel(R) Xeon(R) CPU E5-2680 v2", ".//r3605_IntelRXeonRCPUE52680v2_x64.wisdom"},
        {"/projects/q", "AMD EPYC 7B13 64-Core Processor", "/projects/q/r3605_AMDEPYC7B1364CoreProcessor_x64.wisdom"},
        {"p", "  Apple M2 @ 3.49GHz!  ", "p/r3605_AppleM2349GHz_x64.wisdom"},
        {"p", "Ryzen\xe2\x84\xa2 9", "p/r3605_Ryzen9_x64.wisdom"},  // a UTF-8 trade mark sign
        {"p", "", "p/r3605__x64.wisdom"},
    };
    for (const name_case& c : cases) {
        char path[wisdom_path_size];
        make_wisdom_name(path, sizeof path, c.directory, c.brand);
        EXPECT_STREQ(path, c.path) << c.brand;
    }
}

TEST(WisdomName, IsCutToItsBuffer) {
    char path[12];
    // The filler leaves no zero byte in the buffer, so the terminator has to come from the call:
    // 11 characters of "/dir/r3605_" plus the zero fill all 12 bytes.
    std::memset(path, 'x', sizeof path);
    make_wisdom_name(path, sizeof path, "/dir", "Brand");
    EXPECT_STREQ(path, "/dir/r3605_");
}

// A temporary project directory for each test, and an empty planner.
class WisdomFile : public ::testing::Test {
protected:
    // The order matters: the project directory is redirected first because prepare_wisdom_name
    // builds the path from it.
    void SetUp() override {
        std::snprintf(saved_dir_, sizeof saved_dir_, "%s", app_init_data.project_dir);
        std::snprintf(app_init_data.project_dir, sizeof app_init_data.project_dir, "%s", dir_.path().c_str());
        // FFTW keeps its wisdom for the whole process, so what an earlier test planned would
        // otherwise still be known here.
        fftwf_forget_wisdom();
        char path[wisdom_path_size];
        fftw_wisdom.prepare_wisdom_name(path);
        path_ = path;
    }
    void TearDown() override {
        fftwf_forget_wisdom();
        std::snprintf(app_init_data.project_dir, sizeof app_init_data.project_dir, "%s", saved_dir_);
    }

    // A file that can't be opened reads as an empty string, the same as an empty file; tests that
    // must tell them apart use dir_.exists.
    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write_file(const std::string& path, const std::string& text) {
        // The stream is a temporary that is destroyed at the end of the statement, so the text is
        // flushed and the file closed before the caller goes on.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string exported() {
        // FFTW allocates this text and the caller must free it, hence the copy into a string
        // first.
        char* text = fftwf_export_wisdom_to_string();
        std::string copy = text;
        std::free(text);
        return copy;
    }

    // Plans (and forgets the plan of) a backward transform of `length`;
    // false when FFTW made none.
    static bool plan(int length, unsigned flags) {
        // A single-precision complex number takes 8 bytes, so a length of 64 needs 512 bytes in
        // each buffer.
        fftwf_complex* in = static_cast<fftwf_complex*>(malloc_aligned(8 * length, buffer_alignment));
        fftwf_complex* out = static_cast<fftwf_complex*>(malloc_aligned(8 * length, buffer_alignment));
        fftwf_plan p = fftwf_plan_dft_1d(length, in, out, FFTW_BACKWARD, flags | FFTW_PRESERVE_INPUT);
        // Destroying the plan does not remove the wisdom gained by making it, which is what the
        // tests export or look up afterwards.
        if (p) fftwf_destroy_plan(p);
        free_aligned(in);
        free_aligned(out);
        return p != nullptr;
    }
    // Whether the planner holds patient wisdom for `length`.
    static bool knows(int length) { return plan(length, FFTW_PATIENT | FFTW_WISDOM_ONLY); }

    // Wisdom for a transform of 64 as text.
    static std::string wisdom_of_64() {
        // The export holds all wisdom of the planner, so this must be called while the planner is
        // empty for the text to cover 64 alone.
        EXPECT_TRUE(plan(64, FFTW_PATIENT));
        const std::string text = exported();
        fftwf_forget_wisdom();
        return text;
    }

    // The names of the directory's entries other than the wisdom file.
    std::string others() const {
        std::string names;
        DIR* d = opendir(dir_.path().c_str());
        // When the directory can't be opened, the entry is null at once and the result is empty.
        while (const dirent* e = d ? readdir(d) : nullptr) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && dir_.path() + "/" + name != path_) names += name + " ";
        }
        if (d) closedir(d);
        return names;
    }

    work_dir dir_;
    std::string path_;
    // As large as the field it saves, so the directory is restored uncut.
    char saved_dir_[sizeof app_init_data.project_dir];
};

TEST_F(WisdomFile, IsNamedAfterTheProjectDirectoryAndTheProcessor) {
    char brand[wisdom_brand_size];
    system_info_text("machdep.cpu.brand_string", brand, sizeof brand);
    char expected[wisdom_path_size];
    make_wisdom_name(expected, sizeof expected, dir_.path().c_str(), brand);
    EXPECT_EQ(path_, expected);
}

TEST_F(WisdomFile, AbsentMeansMeasuring) {
    EXPECT_EQ(fftw_wisdom.read_wisdom_file(), FFTW_MEASURE);
    // The name is passed without its directory and slash. Reading must not create the file.
    EXPECT_FALSE(dir_.exists(path_.substr(dir_.path().size() + 1)));
}

TEST_F(WisdomFile, WrittenWisdomIsPlannedFromAfterReading) {
    ASSERT_TRUE(plan(64, FFTW_PATIENT));
    const std::string text = exported();
    fftw_wisdom.write_wisdom_file();
    EXPECT_EQ(read_file(path_), text);
    EXPECT_EQ(others(), "") << "no temporary file is left";

    fftwf_forget_wisdom();
    // Shows that the planner really forgot. Without this, the last check could pass on wisdom left
    // from the planning above.
    ASSERT_FALSE(knows(64));
    EXPECT_EQ(fftw_wisdom.read_wisdom_file(), FFTW_PATIENT);
    EXPECT_TRUE(knows(64));
}

TEST_F(WisdomFile, RewritingReplacesTheOldWisdom) {
    // A rewrite that did not shorten the file would leave any surplus of this text behind the new
    // wisdom and fail the comparison.
    write_file(path_, "old text that is longer than any wisdom of this test ..............................."
                      "...........................................................................");
    ASSERT_TRUE(plan(16, FFTW_PATIENT));
    fftw_wisdom.write_wisdom_file();
    EXPECT_EQ(read_file(path_), exported());
}

TEST_F(WisdomFile, EmptyFileMeansPatientPlanningWithoutWisdom) {
    write_file(path_, "");
    // FFTW exports a header even when it holds no wisdom, so the comparison is with this text and
    // not with an empty string.
    const std::string none = exported();
    EXPECT_EQ(fftw_wisdom.read_wisdom_file(), FFTW_PATIENT);
    EXPECT_EQ(exported(), none);
    EXPECT_FALSE(knows(64));
}

TEST_F(WisdomFile, DamagedFileIsIgnoredAndKeepsTheWisdomHeld) {
    const std::string good = wisdom_of_64();
    std::string damaged = good;
    // Swaps the six characters "(fftwf" for "(bogus", giving "(bogus_codelet": the length and the
    // brackets stay right and only the name is unknown.
    damaged.replace(damaged.find("(fftwf_codelet"), 6, "(bogus");
    const std::string damaged_files[] = {
        damaged,
        good.substr(0, good.size() / 2),
        "not wisdom at all\n",
        std::string("\0\1\2\3", 4),
    };
    for (const std::string& text : damaged_files) {
        fftwf_forget_wisdom();
        // Wisdom for 32 is held before the read, to show that a refused import neither adds to it
        // nor drops it.
        ASSERT_TRUE(plan(32, FFTW_PATIENT));
        const std::string held = exported();
        write_file(path_, text);
        EXPECT_EQ(fftw_wisdom.read_wisdom_file(), FFTW_PATIENT);
        EXPECT_FALSE(knows(64));
        EXPECT_TRUE(knows(32));
        // Compared before the planning of 128 below, which may add wisdom of its own and change
        // the export.
        EXPECT_EQ(exported(), held);
        EXPECT_TRUE(plan(128, FFTW_MEASURE)) << "planning measures afresh";
    }
}

// Valid wisdom for 64 whose closing parenthesis is moved by blanks to byte
// `size` of the file: FFTW accepts it only when it sees the whole text.
TEST_F(WisdomFile, OnlyTheFirst65535BytesAreOffered) {
    const std::string good = wisdom_of_64();
    const std::size_t close = good.rfind(')');
    struct size_case {
        std::size_t size;
        bool accepted;
    };
    for (const size_case c : {size_case{65535, true}, size_case{65536, false}, size_case{100000, false}}) {
        // With the bracket at index 200 and a size of 65535, this is 200 characters, 65334 blanks
        // and the bracket. At 65536 the bracket is the first byte past the limit.
        std::string text = good.substr(0, close) + std::string(c.size - close - 1, ' ') + ")";
        ASSERT_EQ(text.size(), c.size);
        write_file(path_, text);
        fftwf_forget_wisdom();
        // The flag is patient even when FFTW refuses the text, so only the lookup below tells the
        // sizes apart.
        EXPECT_EQ(fftw_wisdom.read_wisdom_file(), FFTW_PATIENT);
        EXPECT_EQ(knows(64), c.accepted) << c.size << " bytes";
    }
}

TEST_F(WisdomFile, FailedWriteLeavesTheOldFile) {
    write_file(path_, "old wisdom");
    // A directory where the temporary file would go makes the write fail.
    ASSERT_EQ(mkdir(wisdom_temporary_name(path_).c_str(), 0700), 0);
    ASSERT_TRUE(plan(16, FFTW_PATIENT));
    fftw_wisdom.write_wisdom_file();
    // The old text survives because the new one goes to the temporary name first, and that step
    // fails here.
    EXPECT_EQ(read_file(path_), "old wisdom");
}

// A writer's temporary goes only when it has not changed for some minutes
// and its process does not run, or when it has not changed for a day
// whatever its pid (tasks in other pid namespaces share the directory, and
// pids are reused). Names of other forms are never touched.
TEST_F(WisdomFile, TemporariesGoWhenTheirWriterIsSurelyGone) {
    using std::chrono::seconds;
    const seconds minute(60);
    const seconds settled = wisdom_temporary_settle_time;
    const seconds abandoned = wisdom_temporary_abandon_time;
    ASSERT_LT(settled + minute, abandoned - minute);
    std::string dead[4];
    for (std::string& pid : dead) pid = std::to_string(finished_process());
    const std::string live = std::to_string(getppid());
    const std::string own = std::to_string(getpid());
    const std::string init = "1";  // always runs (seen as running without the right to signal it, too)
    const std::string prefix = path_ + ".tmp.";
    struct temporary_case {
        std::string name;
        seconds age;
        bool removed;
    } cases[] = {
        {prefix + dead[0], seconds(0), false},  // perhaps a writer in another pid namespace
        {prefix + dead[1], settled - minute, false},
        {prefix + dead[2], settled + minute, true},
        {prefix + dead[3], abandoned + minute, true},
        {prefix + live, settled + minute, false},
        {prefix + own, abandoned - minute, false},
        {prefix + init, abandoned + minute, true},  // a reused pid
        {prefix + "x1", abandoned + minute, false},
        {prefix + "0", abandoned + minute, false},
        {prefix + "1234567890", abandoned + minute, false},
        {path_ + ".tmp" + dead[3], abandoned + minute, false},
        {dir_.path() + "/other.wisdom.tmp." + dead[3], abandoned + minute, false},
    };
    for (const temporary_case& c : cases) {
        write_file(c.name, "(fftw-3.3.10 fftwf_wisdom");
        age_file(c.name, c.age);
    }
    EXPECT_EQ(fftw_wisdom.read_wisdom_file(), FFTW_MEASURE);
    for (const temporary_case& c : cases) {
        SCOPED_TRACE(c.name.substr(dir_.path().size() + 1) + ", unchanged for " + std::to_string(c.age.count()) +
                     " s");
        struct stat st;
        EXPECT_EQ(stat(c.name.c_str(), &st) != 0, c.removed);
    }
}

TEST_F(WisdomFile, MissingProjectDirectoryWritesNothing) {
    const std::string missing = dir_.path() + "/missing";
    // The path is made anew from this field at each write and read, so changing it after SetUp is
    // enough.
    std::snprintf(app_init_data.project_dir, sizeof app_init_data.project_dir, "%s", missing.c_str());
    ASSERT_TRUE(plan(16, FFTW_PATIENT));
    fftw_wisdom.write_wisdom_file();
    EXPECT_FALSE(dir_.exists("missing"));
    EXPECT_EQ(fftw_wisdom.read_wisdom_file(), FFTW_MEASURE);
}

TEST_F(WisdomFile, AnEmptyProjectDirectoryIsTheWorkingDirectory) {
    // A run whose host gave no project directory, or a caller that never
    // started the runtime, keeps its wisdom where it works, never in the
    // root.
    app_init_data.project_dir[0] = '\0';
    char path[wisdom_path_size];
    fftw_wisdom.prepare_wisdom_name(path);
    const std::string name = path_.substr(dir_.path().size() + 1);
    // An empty directory is taken as "./", and the joining slash follows it.
    EXPECT_EQ(std::string(path), ".//" + name);

    char saved_cwd[4096];
    ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    ASSERT_TRUE(plan(16, FFTW_PATIENT));
    const std::string text = exported();
    fftw_wisdom.write_wisdom_file();
    // Forgetting between the write and the read means that the later lookup of 16 can succeed only
    // through the file.
    fftwf_forget_wisdom();
    const int flags = fftw_wisdom.read_wisdom_file();
    ASSERT_EQ(chdir(saved_cwd), 0);
    EXPECT_EQ(read_file(path_), text);
    EXPECT_EQ(flags, FFTW_PATIENT);
    EXPECT_TRUE(knows(16));
}

// Two tasks rewrite the file again and again while a third reads it: every
// read finds the one or the other whole text.
TEST_F(WisdomFile, ConcurrentWritersNeverShowHalfAFile) {
    ASSERT_TRUE(plan(16, FFTW_PATIENT));
    const std::string planned_first = exported();
    fftwf_forget_wisdom();
    ASSERT_TRUE(plan(32, FFTW_PATIENT));
    ASSERT_TRUE(plan(64, FFTW_PATIENT));
    const std::string planned_second = exported();
    // What a writer holds after importing a text (FFTW may list it in
    // another order).
    const auto held_after_import = [](const std::string& text) {
        // Starts and ends with an empty planner, so the texts don't mix and the children forked
        // later inherit no wisdom.
        fftwf_forget_wisdom();
        fftwf_import_wisdom_from_string(text.c_str());
        const std::string held = exported();
        fftwf_forget_wisdom();
        return held;
    };
    const std::string first = held_after_import(planned_first);
    const std::string second = held_after_import(planned_second);
    // Were the two texts equal, the reads could not show which writer's file they found.
    ASSERT_NE(first, second);
    // The file must exist before the first read, since a missing one would read as empty and count
    // as torn.
    write_file(path_, first);

    constexpr int writes = 200;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            // Each child has its own copy of the planner and loads one of the two texts, so its
            // 200 writes all carry the same content.
            fftwf_import_wisdom_from_string((w == 0 ? planned_first : planned_second).c_str());
            for (int i = 0; i < writes; ++i) fftw_wisdom.write_wisdom_file();
            // Leaves without returning into the test framework and without running the exit
            // handlers or flushing the buffers copied from the parent.
            _exit(0);
        }
    }
    int running = 2, reads = 0, torn = 0;
    while (running > 0) {
        const std::string text = read_file(path_);
        ++reads;
        if (text != first && text != second) ++torn;
        for (pid_t& w : writers) {
            int status = 0;
            // WNOHANG returns at once while a child still runs, so the reading goes on. A reaped
            // child is set to 0 and skipped from then on, as waiting on 0 would mean any child of
            // the process group.
            if (w > 0 && waitpid(w, &status, WNOHANG) == w) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                w = 0;
                --running;
            }
        }
    }
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    // After 400 writes by two processes, no temporary file may remain beside the wisdom file.
    EXPECT_EQ(others(), "");
}

}  // namespace
