// The result file as a set of records, for comparing runs that were broken
// and resumed with an unbroken one. A resumed run appends its records at
// another indentation, and its batches of the plan may form from another
// step, so records are compared as a multiset of their texts with each
// line's leading blanks removed.
#ifndef QVX_TESTS_TASK_RESULT_RECORDS_H
#define QVX_TESTS_TASK_RESULT_RECORDS_H

#include <map>
#include <string>
#include <vector>

struct result_records {
    std::map<std::string, int> signals;  // spike, autocorr, gaussian, pulse, triplet records
    std::map<std::string, int> best;     // best_* records
    int signal_count = 0;
    int indented_signals = 0;            // written by a fresh run (two blanks deep)
    // Frame problems: a missing or second <result>, header, version or
    // </result>, text outside any element, an element without its end, text
    // after </result>. Empty for a well-formed file.
    std::vector<std::string> faults;
};

result_records read_result_records(const std::string& result_text);

// How `got` differs from `want`: frame faults of either, records missing or
// extra (with their counts), best records that differ. Empty when the two
// hold the same records.
std::string record_difference(const std::string& want, const std::string& got);

#endif
