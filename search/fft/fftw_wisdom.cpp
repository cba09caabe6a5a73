#include "search/fft/fftw_wisdom.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <fftw3.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "app/aligned_alloc.h"
#include "app/input_file.h"
#include "app/runtime_bridge.h"
#include "app/system_info.h"

FFTW_Wisdom fftw_wisdom;

namespace {

// The file is read in pieces of this many bytes.
constexpr std::size_t read_piece_size = 80;

// Frees FFTW's exported text at scope exit.
struct exported_wisdom {
    char* text = fftwf_export_wisdom_to_string();
    ~exported_wisdom() { std::free(text); }
};

// Writes `text` to a new file `name` and pushes it to the disk; false on any
// failure. Whatever stood at the name goes first: a FIFO there would hold the
// open until a reader came.
bool write_whole_file(const std::string& name, const char* text) {
    ::unlink(name.c_str());
    int fd;
    do {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    std::FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
        ::close(fd);
        return false;
    }
    const std::size_t length = std::strlen(text);
    bool ok = std::fwrite(text, 1, length, file) == length;
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

// Whether the process `pid` runs, as far as this process can see.
bool process_runs(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

// How many seconds ago the entry `name` of `directory` last changed; -1 when
// it cannot be looked at, 0 for a time in the future (a clock set back).
long long seconds_unchanged(int directory, const char* name) {
    struct stat st;
    if (::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long age = static_cast<long long>(now.tv_sec) - static_cast<long long>(st.st_mtim.tv_sec);
    return age < 0 ? 0 : age;
}

}  // namespace

void remove_stale_wisdom_temporaries(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.";
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return;
    const int fd = ::dirfd(dir);
    const long long settled = wisdom_temporary_settle_time.count();
    const long long abandoned = wisdom_temporary_abandon_time.count();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::strtol(digits.c_str(), nullptr, 10);
        if (pid <= 0) continue;
        const long long age = seconds_unchanged(fd, name.c_str());
        if (age < settled) continue;
        if (age < abandoned && process_runs(pid)) continue;
        ::unlinkat(fd, name.c_str(), 0);
    }
    ::closedir(dir);
}

void make_wisdom_name(char* path, std::size_t size, const char* directory, const char* brand) {
    std::string name;
    for (const char* c = brand; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u < 128 && std::isalnum(u)) name += *c;
    }
    std::snprintf(path, size, "%s/r%d_%s_x64.wisdom", directory, wisdom_build_number, name.c_str());
}

std::string wisdom_temporary_name(const std::string& path) {
    return path + ".tmp." + std::to_string(static_cast<long>(getpid()));
}

void FFTW_Wisdom::prepare_wisdom_name(char* path) {
    char brand[wisdom_brand_size];
    // An unknown brand leaves the text empty; the name then has no model.
    system_info_text("machdep.cpu.brand_string", brand, sizeof brand);
    make_wisdom_name(path, wisdom_path_size, project_directory(), brand);
}

int FFTW_Wisdom::read_wisdom_file() {
    char path[wisdom_path_size];
    prepare_wisdom_name(path);
    remove_stale_wisdom_temporaries(path);
    // Something other than a regular file in the file's place is no wisdom
    // file (a FIFO would hold the open or the reads for ever).
    input_open_status opened;
    std::FILE* file = open_regular_file(path, opened);
    if (file == nullptr) return FFTW_MEASURE;

    // One byte more than is read, so that the text stays terminated.
    char* text = static_cast<char*>(calloc_aligned(wisdom_read_limit + 1, 1, buffer_alignment));
    if (text != nullptr) {
        std::size_t length = 0;
        while (length < wisdom_read_limit) {
            const std::size_t piece = std::min(read_piece_size, wisdom_read_limit - length);
            const std::size_t got = std::fread(text + length, 1, piece, file);
            length += got;
            if (got < piece) break;
        }
        // FFTW takes all of a wisdom text or none of it, so a damaged or cut
        // file leaves the planner as it was.
        fftwf_import_wisdom_from_string(text);
        free_aligned(text);
    }
    std::fclose(file);
    return FFTW_PATIENT;
}

void FFTW_Wisdom::write_wisdom_file() {
    const exported_wisdom wisdom;
    if (wisdom.text == nullptr) return;
    char path[wisdom_path_size];
    prepare_wisdom_name(path);
    // Written aside and renamed over the old file, so that no task ever
    // reads half a file.
    const std::string temporary = wisdom_temporary_name(path);
    if (!write_whole_file(temporary, wisdom.text) || std::rename(temporary.c_str(), path) != 0)
        std::remove(temporary.c_str());
}
