// The steps every reporter of the search shares: when its lines are shown,
// the retry on an implausible value, and the overflow rule, write and count
// of a reportable record.
#ifndef QVX_SEARCH_REPORT_REPORT_STEPS_H
#define QVX_SEARCH_REPORT_REPORT_STEPS_H

#include <cmath>
#include <string>

#include "app/run_state.h"

// The reporters' errors name this source unit.
constexpr const char* report_unit = "analyzeReport";

// The client restarts the task from its last checkpoint after this long.
constexpr int retry_delay_seconds = 300;

// Per-signal lines from verbosity 1, new-best lines at 2 to 5 only, overflow
// lines from 2.
inline bool show_signal_lines() { return verbose_level > 0; }
inline bool show_new_best_lines() { return verbose_level >= 2 && verbose_level <= 5; }
inline bool show_overflow_lines() { return verbose_level >= 2; }

// Asks for a retry from the last checkpoint; returns only when the runtime
// could not take the exit.
void retry_implausible(const char* reason, bool notice);

// Where a result overflow is raised: its line and location, and the text put
// on standard error first (a format that may show the status, -9).
struct overflow_site {
    int line;
    const char* location;
    const char* message;
};

struct report_sites {
    overflow_site before_write;
    int write_line;
    const char* write_location;
    overflow_site after_write;
};

// Which overflow tests a writer makes: the signals other than
// autocorrelations test before the write when the work unit has no
// autocorrelation and after it when it has; autocorrelations test both.
enum class overflow_tests { by_autocorr_length, before_and_after };

bool overflow_before_write(overflow_tests tests);
bool overflow_after_write(overflow_tests tests);
[[noreturn]] void raise_overflow(const overflow_site& site);

// Appends a record's text (and a line feed when asked) to the result file;
// code 3 at `line` when the file is not open or the write fails.
void write_record_text(const std::string& text, bool line_feed_after, int line, const char* location);

// Overflow rule, write with `tag` and count of one reportable record. A record
// whose peak power is not a finite number is not written.
template <class Record>
void report_record(const Record& record, const char* tag, bool line_feed_after, int& kind_count,
                   overflow_tests tests, const report_sites& sites) {
    if (!std::isfinite(record.peak_power)) return;
    if (overflow_before_write(tests)) raise_overflow(sites.before_write);
    write_record_text(record.print_xml(0, 0, 1, tag), line_feed_after, sites.write_line, sites.write_location);
    ++signal_count;
    ++kind_count;
    if (overflow_after_write(tests)) raise_overflow(sites.after_write);
}

#endif
