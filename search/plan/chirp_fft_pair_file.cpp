// The plan read from a pair file instead of being built (nothing in a run
// names one): one step per record of a chirp rate and an FFT length.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/runtime_bridge.h"
#include "search/plan/chirp_fft_pairs.h"

namespace {

const char* const pair_file_unit = "chirpfft";
constexpr int grow_failed_line = 339;
constexpr int bad_step_line = 344;

bool in_length_table(int fft_len) {
    for (int j = 0; j < swi.num_fft_lengths && j < fft_length_slots; ++j)
        if (swi.fft_lengths[j] == fft_len) return true;
    return false;
}

// The de-chirp copies the samples of a step whose index is 0 and de-chirps
// only when the index changes, so a rate that is not 0 never gets index 0,
// and each change of rate between consecutive steps gets an index of its own
// (indices in units of the file's chirp-rate unit could make two close rates
// share one and leave the second un-de-chirped).
class rate_numbering {
public:
    int index_of(double chirp_rate) {
        if (chirp_rate == 0.0) return 0;
        if (!has_last_ || chirp_rate != last_rate_) {
            has_last_ = true;
            last_rate_ = chirp_rate;
            last_index_ = next_index_ < INT_MAX ? next_index_++ : INT_MAX;
        }
        return last_index_;
    }

private:
    bool has_last_ = false;
    double last_rate_ = 0.0;
    int last_index_ = 0;
    int next_index_ = 1;
};

// Releases what was read, closes the file and raises.
[[noreturn]] void refuse(FILE* file, ChirpFftPair_t* array, int code, int line, const char* why) {
    std::free(array);
    std::fclose(file);
    throw qvex_error(code, pair_file_unit, line, why);
}

}  // namespace

int read_chirp_fft_pairs(ChirpFftPair_t** pairs, double* chirp_rate_unit) {
    *chirp_rate_unit = static_cast<double>(pair_file_chirp_rate_unit);
    *pairs = nullptr;
    FILE* file = chirp_fft_pair_file != nullptr ? open_runtime_file(chirp_fft_pair_file, "r") : nullptr;
    if (file == nullptr) return 0;

    ChirpFftPair_t* array = nullptr;
    int count = 0;
    double chirp_rate = 0.0;
    int fft_len = 0;
    rate_numbering numbering;
    while (std::fscanf(file, "%lf %d", &chirp_rate, &fft_len) == 2) {
        // A length without an FFT plan, or a rate the de-chirp cannot take,
        // would make the walk read past its plans or write garbage spectra.
        if (!in_length_table(fft_len))
            refuse(file, array, QVEX_BAD_HEADER, bad_step_line, "fft_len not in the FFT-length table in read_chirp_fft_pairs()");
        if (!std::isfinite(chirp_rate))
            refuse(file, array, QVEX_BAD_HEADER, bad_step_line, "chirp_rate not finite in read_chirp_fft_pairs()");
        if (count == INT_MAX) refuse(file, array, QVEX_CANT_ALLOCATE, grow_failed_line, "ChirpFftPair == NULL");
        auto* grown = static_cast<ChirpFftPair_t*>(std::realloc(array, (static_cast<std::size_t>(count) + 1) * sizeof *array));
        if (grown == nullptr) refuse(file, array, QVEX_CANT_ALLOCATE, grow_failed_line, "ChirpFftPair == NULL");
        array = grown;
        array[count] = {chirp_rate, numbering.index_of(chirp_rate), fft_len, 0, 0};
        ++count;
    }
    std::fclose(file);
    *pairs = array;
    return count;
}
