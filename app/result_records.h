// What a result file on the disk holds, as a restart needs to know it: the
// fresh run's frame, then whole signal records, counted by kind.
#ifndef QVX_APP_RESULT_RECORDS_H
#define QVX_APP_RESULT_RECORDS_H

#include <cstddef>
#include <set>
#include <string>

// The plan step a record names: its FFT length and its chirp rate as its text
// reads back (a record writes 14 significant digits of the step's rate).
struct record_step {
    long long fft_len = 0;
    double chirp_rate = 0.0;

    bool operator<(const record_step& other) const {
        return fft_len != other.fft_len ? fft_len < other.fft_len : chirp_rate < other.chirp_rate;
    }
    bool operator==(const record_step& other) const {
        return fft_len == other.fft_len && chirp_rate == other.chirp_rate;
    }
};

// The signal records of a result file, by kind, and the steps they name.
struct result_record_counts {
    long long spike = 0;
    long long autocorr = 0;
    long long gaussian = 0;
    long long pulse = 0;
    long long triplet = 0;
    // The distinct steps the records name (a record without a whole-number
    // "fft_len" or a finite "chirp_rate" line of its own names none).
    std::set<record_step> steps;

    long long total() const { return spike + autocorr + gaussian + pulse + triplet; }
};

// Reads the first `length` bytes of the result file at `path` (the whole file
// when `length` is negative) and counts the signal records in them. They must
// be `frame` followed by records as the reporters write them: each record's
// element from its start line ("<spike>", indented or not) to its end line,
// a Gaussian or pulse record followed by its empty line, and the bytes must
// end where the frame or a record ends. Returns why they are not, or "" with
// `counts` filled. At most `step_limit` distinct steps are kept (more steps
// than that means more records); beyond that, memory does not grow with the
// file.
std::string count_result_records(const std::string& path, long long length, const std::string& frame,
                                 result_record_counts& counts, std::size_t step_limit);

#endif
