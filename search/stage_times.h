// Where the search spends its time, for benchmarks: the seconds of each stage
// are added up while search_stage_seconds points at an array of
// search_stage_count doubles. In a run it is null, and each timed stretch of
// work costs one test of that pointer.
#ifndef QVX_SEARCH_STAGE_TIMES_H
#define QVX_SEARCH_STAGE_TIMES_H

#include <chrono>

enum search_stage {
    stage_dechirp,        // the chirp kernels
    stage_transforms,     // FFTs, with the autocorrelation transforms
    stage_spectra,        // power spectra, spike and autocorrelation searches
    stage_transposition,  // spectra moved into the power-over-time layout
    stage_gaussian,       // the Gaussian pass: series resampled and fitted
    stage_triplet,        // the triplet search of the pulse and triplet pass
    stage_pulse,          // the pulse search of that pass, with window copies
    search_stage_count
};

extern double* search_stage_seconds;

// Adds the time from its construction to its destruction to `stage`.
class stage_timer {
public:
    explicit stage_timer(search_stage stage) : stage_(stage), timing_(search_stage_seconds != nullptr) {
        if (timing_) start_ = std::chrono::steady_clock::now();
    }
    ~stage_timer() {
        if (timing_)
            search_stage_seconds[stage_] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    stage_timer(const stage_timer&) = delete;
    stage_timer& operator=(const stage_timer&) = delete;

private:
    search_stage stage_;
    bool timing_;
    std::chrono::steady_clock::time_point start_;
};

#endif
