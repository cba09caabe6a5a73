/*
 * Builds, copies and frees the records of the best signals and owns the five global ones. The
 * pulse and triplet records each own two int arrays: the default constructor sizes them from the
 * global swi, the copy constructor from its source, and assignment refills the arrays the target
 * already has. An array that cannot be allocated ends in a qvex_error with code 4. The copy
 * operations list their fields by hand, so a new field has to be added to both the copy
 * constructor and the assignment of its record.
 */
#include "app/best_signals.h"

#include "app/aligned_alloc.h"
#include "app/qvex_error.h"
#include "app/qvex_header.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

SPIKE_INFO* best_spike = nullptr;
AUTOCORR_INFO* best_autocorr = nullptr;
GAUSS_INFO* best_gaussian = nullptr;
PULSE_INFO* best_pulse = nullptr;
TRIPLET_INFO* best_triplet = nullptr;

namespace {

constexpr std::size_t pot_alignment = 64;

// Where an array allocation failed: the location text and the line that
// identify it in the error report.
struct raise_site {
    const char* location;
    int line;
};

// The configured length of a power-over-time array. A length that cannot be
// an allocation size is reported like a failed allocation.
std::size_t pot_length_from(std::int64_t configured, const raise_site& site) {
    // The sign is tested first because the cast would turn -1 into a huge unsigned value. The
    // upper bound keeps length * sizeof(int) within size_t. A length of 0 passes.
    if (configured < 0 || static_cast<std::uint64_t>(configured) > SIZE_MAX / sizeof(int)) {
        throw qvex_error(4, "qvex", site.line, site.location);
    }
    return static_cast<std::size_t>(configured);
}

int* new_pot_array(std::size_t length, const raise_site& site) {
    // The block comes back zeroed. Length 0 still gives a non-null block, since the allocator adds
    // its own room to the request, so null here means failure.
    int* array = static_cast<int*>(calloc_aligned(length, sizeof(int), pot_alignment));
    if (array == nullptr) throw qvex_error(4, "qvex", site.line, site.location);
    return array;
}

// Builds both arrays, pot_min first; releases pot_min when pot_max fails so
// that a record whose construction fails leaks nothing.
void new_pot_arrays(std::size_t length, int*& pot_min, int*& pot_max, const raise_site& min_site,
                    const raise_site& max_site) {
    pot_min = new_pot_array(length, min_site);
    try {
        pot_max = new_pot_array(length, max_site);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so pot_min has to be
        // released here before the exception goes on.
        free_aligned(pot_min);
        pot_min = nullptr;
        throw;
    }
}

void copy_pot(int* target, std::size_t target_length, const int* source, std::size_t source_length) {
    // Copies only the length both arrays share. Where the target is longer, its remaining ints
    // keep what they held.
    std::size_t n = std::min(target_length, source_length);
    if (n > 0) std::memcpy(target, source, n * sizeof(int));
}

}  // namespace

SPIKE_INFO::SPIKE_INFO() : spike(), score(0.0), bin(0), fft_ind(0) {}

// The base is copied from the same object, which binds to its spike part; the ranking fields
// follow one by one.
SPIKE_INFO::SPIKE_INFO(const SPIKE_INFO& other)
    : spike(other), score(other.score), bin(other.bin), fft_ind(other.fft_ind) {}

SPIKE_INFO& SPIKE_INFO::operator=(const SPIKE_INFO& other) {
    if (this == &other) return *this;
    spike::operator=(other);
    score = other.score;
    bin = other.bin;
    fft_ind = other.fft_ind;
    return *this;
}

AUTOCORR_INFO::AUTOCORR_INFO() : autocorr(), score(0.0), bin(0), fft_ind(0) {}

AUTOCORR_INFO::AUTOCORR_INFO(const AUTOCORR_INFO& other)
    : autocorr(other), score(other.score), bin(other.bin), fft_ind(other.fft_ind) {}

AUTOCORR_INFO& AUTOCORR_INFO::operator=(const AUTOCORR_INFO& other) {
    if (this == &other) return *this;
    autocorr::operator=(other);
    score = other.score;
    bin = other.bin;
    fft_ind = other.fft_ind;
    return *this;
}

// The ranking score starts at 0 here; reset_best_signals lowers it afterwards for the global
// record only.
GAUSS_INFO::GAUSS_INFO() : gaussian(), score(0.0), display_power_thresh(0.0), bin(0), fft_ind(0) {}

// The threshold is the best slot's own, not the source's: a copy starts at 0.
GAUSS_INFO::GAUSS_INFO(const GAUSS_INFO& other)
    : gaussian(other), score(other.score), display_power_thresh(0.0), bin(other.bin), fft_ind(other.fft_ind) {}

GAUSS_INFO& GAUSS_INFO::operator=(const GAUSS_INFO& other) {
    if (this == &other) return *this;
    gaussian::operator=(other);
    score = other.score;
    bin = other.bin;
    fft_ind = other.fft_ind;
    return *this;
}

PULSE_INFO::PULSE_INFO()
    : pulse(), score(0.0), freq_bin(0), time_bin(0), pot_min(nullptr), pot_max(nullptr), pot_length(0) {
    // swi must already hold the work unit's configuration, as the length is fixed here for the
    // life of the record. Both arrays get this one length.
    pot_length = pot_length_from(swi.analysis_cfg.pulse_pot_length, {"new PULSE_INFO pot_min == NULL", 176});
    new_pot_arrays(pot_length, pot_min, pot_max, {"new PULSE_INFO pot_min == NULL", 176},
                   {"new PULSE_INFO pot_max == NULL", 178});
}

PULSE_INFO::PULSE_INFO(const PULSE_INFO& other)
    : pulse(other), score(other.score), freq_bin(other.freq_bin), time_bin(other.time_bin),
      pot_min(nullptr), pot_max(nullptr), pot_length(other.pot_length) {
    // The length comes from the source, not from swi, so the copies below always take the whole
    // arrays. The new record shares no memory with the source.
    new_pot_arrays(pot_length, pot_min, pot_max, {"copied PULSE_INFO pot_min == NULL", 214},
                   {"copied PULSE_INFO pot_max == NULL", 216});
    copy_pot(pot_min, pot_length, other.pot_min, other.pot_length);
    copy_pot(pot_max, pot_length, other.pot_max, other.pot_length);
}

PULSE_INFO& PULSE_INFO::operator=(const PULSE_INFO& other) {
    if (this == &other) return *this;
    pulse::operator=(other);
    score = other.score;
    freq_bin = other.freq_bin;
    time_bin = other.time_bin;
    // The arrays are refilled in place: pot_min, pot_max and pot_length of the target do not
    // change, so no array is allocated and pointers to them stay valid.
    copy_pot(pot_min, pot_length, other.pot_min, other.pot_length);
    copy_pot(pot_max, pot_length, other.pot_max, other.pot_length);
    return *this;
}

PULSE_INFO::~PULSE_INFO() {
    // Both arrays come from calloc_aligned, so they must go back through free_aligned, not free or
    // delete.
    free_aligned(pot_min);
    free_aligned(pot_max);
}

TRIPLET_INFO::TRIPLET_INFO()
    : triplet(), score(0.0), bperiod(0.0), freq_bin(0), tpotind{{0, 0}, {0, 0}, {0, 0}}, time_bin(0.0),
      scale(0.0), pot_min(nullptr), pot_max(nullptr), pot_length(0) {
    // The same scheme as for pulses, but with the triplet length, which is configured separately.
    pot_length = pot_length_from(swi.analysis_cfg.triplet_pot_length, {"new TRIPLET_INFO pot_min == NULL", 264});
    new_pot_arrays(pot_length, pot_min, pot_max, {"new TRIPLET_INFO pot_min == NULL", 264},
                   {"new TRIPLET_INFO pot_max == NULL", 266});
}

TRIPLET_INFO::TRIPLET_INFO(const TRIPLET_INFO& other)
    : triplet(other), score(other.score), bperiod(other.bperiod), freq_bin(other.freq_bin),
      tpotind{{other.tpotind[0][0], other.tpotind[0][1]},
              {other.tpotind[1][0], other.tpotind[1][1]},
              {other.tpotind[2][0], other.tpotind[2][1]}},
      time_bin(other.time_bin), scale(other.scale), pot_min(nullptr), pot_max(nullptr),
      pot_length(other.pot_length) {
    // Runs after the initialiser list has set pot_length from the source, which is the size both
    // new arrays get.
    new_pot_arrays(pot_length, pot_min, pot_max, {"copied TRIPLET_INFO pot_min == NULL", 291},
                   {"copied TRIPLET_INFO pot_max == NULL", 293});
    copy_pot(pot_min, pot_length, other.pot_min, other.pot_length);
    copy_pot(pot_max, pot_length, other.pot_max, other.pot_length);
}

TRIPLET_INFO& TRIPLET_INFO::operator=(const TRIPLET_INFO& other) {
    if (this == &other) return *this;
    triplet::operator=(other);
    score = other.score;
    bperiod = other.bperiod;
    freq_bin = other.freq_bin;
    // tpotind is a true array member, so sizeof covers all six ints, not a pointer.
    std::memcpy(tpotind, other.tpotind, sizeof tpotind);
    time_bin = other.time_bin;
    scale = other.scale;
    copy_pot(pot_min, pot_length, other.pot_min, other.pot_length);
    copy_pot(pot_max, pot_length, other.pot_max, other.pot_length);
    return *this;
}

TRIPLET_INFO::~TRIPLET_INFO() {
    free_aligned(pot_min);
    free_aligned(pot_max);
}

void reset_best_signals() {
    // Each pointer is nulled right after its delete, and all five are cleared before anything is
    // built. If a constructor below throws, the records not yet built are null rather than
    // dangling, and a later call can delete them again without harm. Pointers taken from the
    // earlier records are invalid from here on.
    delete best_spike;
    best_spike = nullptr;
    delete best_autocorr;
    best_autocorr = nullptr;
    delete best_gaussian;
    best_gaussian = nullptr;
    delete best_pulse;
    best_pulse = nullptr;
    delete best_triplet;
    best_triplet = nullptr;

    best_spike = new SPIKE_INFO();
    best_autocorr = new AUTOCORR_INFO();
    best_gaussian = new GAUSS_INFO();
    // Set after construction because the constructor leaves 0; the other four records keep their
    // starting score of 0.
    best_gaussian->score = initial_best_gaussian_score;
    best_pulse = new PULSE_INFO();
    best_triplet = new TRIPLET_INFO();
}
