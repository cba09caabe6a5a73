// What a result file ("result.qvx") holds, read with the schema's signal
// records: per kind of signal record (and per best record) the count and the
// strongest records.
#ifndef QVX_TOOLS_RESULT_SUMMARY_H
#define QVX_TOOLS_RESULT_SUMMARY_H

#include <cstddef>
#include <string>
#include <vector>

// One record as the summary shows it.
struct result_record_line {
    double strength = 0.0;  // peak power; for pulses snr / thresh
    double freq = 0.0;      // Hz
    double time = 0.0;      // Julian date
    double chirp_rate = 0.0;  // Hz per second
};

struct result_kind_summary {
    std::string tag;              // "spike" ... "triplet", "best_spike" ... "best_triplet"
    const char* strength_name;    // "power" or "snr/thresh"
    std::size_t count = 0;        // complete records of this tag
    std::vector<result_record_line> strongest;  // strongest first
};

struct result_summary {
    bool has_frame = false;   // begins with "<result>"
    bool has_end = false;     // ends with "</result>"
    std::string wu_name;      // the work-unit header's name, when the frame holds one
    std::vector<result_kind_summary> kinds;  // the five kinds, then the five best records
};

// Reads `text` (a whole result file); keeps at most `strongest` records per tag.
result_summary summarize_result(const std::string& text, std::size_t strongest);

// The summary as lines of text, for a person to read.
std::string format_result_summary(const result_summary& summary);

#endif
