// What a result file on the disk holds, as a restart needs to know it: the
// fresh run's frame, then whole signal records, counted by kind.
#ifndef QVX_APP_RESULT_RECORDS_H
#define QVX_APP_RESULT_RECORDS_H

#include <cstddef>
#include <set>
#include <string>
#include <vector>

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

// A record of a power-over-time pass: the step it names, the pass that
// writes its kind (1 Gaussians, 2 pulses and triplets, as the state file
// numbers the passes) and its frequency as its text reads back. A pass
// places each record at the frequency of the bin it searched.
struct pass_record {
    record_step step;
    int pass = 0;
    double freq = 0.0;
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
    // The Gaussian, pulse and triplet records that name a step and have a
    // finite "freq" line of their own, in file order.
    std::vector<pass_record> pass_records;

    long long total() const { return spike + autocorr + gaussian + pulse + triplet; }
};

// Reads the first `length` bytes of the result file at `path` (the whole file
// when `length` is negative) and counts the signal records in them. They must
// be `frame` followed by records as the reporters write them: each record's
// element from its start line ("<spike>", indented or not) to its end line,
// a Gaussian or pulse record followed by its empty line, and the bytes must
// end where the frame or a record ends. Returns why they are not, or "" with
// `counts` filled. At most `limit` distinct steps and `limit` pass records
// are kept (more than that means more records); beyond that, memory does not
// grow with the file.
std::string count_result_records(const std::string& path, long long length, const std::string& frame,
                                 result_record_counts& counts, std::size_t limit);

#endif
