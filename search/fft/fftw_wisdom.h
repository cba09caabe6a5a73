// FFTW's wisdom kept between runs: a file per processor model in the project
// directory, so that later work units on the same host plan quickly and with
// the more thorough planning rigour.
#ifndef QVX_SEARCH_FFT_FFTW_WISDOM_H
#define QVX_SEARCH_FFT_FFTW_WISDOM_H

#include <chrono>
#include <cstddef>
#include <string>

// Room for the wisdom file's path.
constexpr std::size_t wisdom_path_size = 1024;
// Room for the processor's brand text.
constexpr std::size_t wisdom_brand_size = 256;
// The most bytes of a wisdom file that are offered to FFTW.
constexpr std::size_t wisdom_read_limit = 65535;
// The build number in the file's name.
constexpr int wisdom_build_number = 3605;

class FFTW_Wisdom {
public:
    // Writes the wisdom file's path into `path` (wisdom_path_size bytes).
    void prepare_wisdom_name(char* path);

    // Offers the file's wisdom to FFTW. Returns the planning flags:
    // FFTW_PATIENT when the file could be opened, else FFTW_MEASURE; a file
    // that is not a regular file is not opened. Wisdom that FFTW refuses is
    // ignored. First removes the temporaries of writers that were killed
    // before their rename (remove_stale_wisdom_temporaries).
    int read_wisdom_file();

    // Replaces the file with FFTW's current wisdom, whole or not at all: a
    // file that cannot be written leaves the old one.
    void write_wisdom_file();
};

extern FFTW_Wisdom fftw_wisdom;

// The path of the wisdom file for `brand` in `directory`: the directory as
// it comes, "/r", the build number, "_", the ASCII letters and digits of the
// brand text, "_x64.wisdom". Cut to fit `size` bytes.
void make_wisdom_name(char* path, std::size_t size, const char* directory, const char* brand);

// The file a write goes to before it is renamed over `path`: in the same
// directory and unique to this process, as two tasks on one host may write
// at the same time.
std::string wisdom_temporary_name(const std::string& path);

// A writer makes its temporary, writes it whole, syncs it and renames it in
// one go: seconds at most, even on a slow and busy disk. A temporary that
// has not changed for ten minutes is no longer being written unless its
// writer was stopped in the middle (a task suspended in memory).
constexpr std::chrono::seconds wisdom_temporary_settle_time{10 * 60};
// Whether a temporary's process runs says little on its own: tasks in other
// pid namespaces share the project directory (a live writer's pid may not
// exist here) and pids are reused (a dead writer's pid may run again). A
// temporary unchanged for a day is left over whatever its pid: removing it
// costs at most the rename of one stopped writer, which then keeps the old
// wisdom file and loses only its own update; nothing ever reads a temporary.
constexpr std::chrono::seconds wisdom_temporary_abandon_time{24 * 60 * 60};

// Removes the temporaries "<path>.tmp.<pid>" that writers killed before
// their rename left behind: those unchanged for wisdom_temporary_settle_time
// whose process does not run, and those unchanged for
// wisdom_temporary_abandon_time whatever their pid. Other names are left
// alone.
void remove_stale_wisdom_temporaries(const std::string& path);

#endif
