// What a result file on the disk holds, as a restart needs to know it: the
// fresh run's frame, then whole signal records, counted by kind.
#ifndef QVX_APP_RESULT_RECORDS_H
#define QVX_APP_RESULT_RECORDS_H

#include <string>

// The signal records of a result file, by kind.
struct result_record_counts {
    long long spike = 0;
    long long autocorr = 0;
    long long gaussian = 0;
    long long pulse = 0;
    long long triplet = 0;

    long long total() const { return spike + autocorr + gaussian + pulse + triplet; }
};

// Reads the first `length` bytes of the result file at `path` (the whole file
// when `length` is negative) and counts the signal records in them. They must
// be `frame` followed by records as the reporters write them: each record's
// element from its start line ("<spike>", indented or not) to its end line,
// a Gaussian or pulse record followed by its empty line, and the bytes must
// end where the frame or a record ends. Returns why they are not, or "" with
// `counts` filled. Memory does not grow with the file.
std::string count_result_records(const std::string& path, long long length, const std::string& frame,
                                 result_record_counts& counts);

#endif
