// The text of the state file below the level of records: its fixed block of
// resume position, progress and counters, and the lenient number readers
// that every tagged line of the file goes through.
#ifndef QVX_APP_STATE_TEXT_H
#define QVX_APP_STATE_TEXT_H

#include <cstddef>
#include <string>

// The fixed block of the state file, as written and as read back.
struct state_fixed_block {
    int ncfft = -1;            // last completed plan step, or the step in work
    double chirp_rate = 0.0;   // of that step; written for the reader's eyes only
    int fft_len = 0;           // likewise
    double progress = 0.0;
    int potfreq = -1;          // last completed power-over-time bin, -1 for none
    int potactivity = 0;       // its pass: 0 none, 1 Gaussian, 2 pulse and triplet
    int signal_count = 0;
    double flops = 0.0;
    int spike_count = 0;
    int autocorr_count = 0;
    int pulse_count = 0;
    int gaussian_count = 0;
    int triplet_count = 0;
    // Length of the result file at the checkpoint; -1 when the file did not
    // record it (the reader then leaves the result file as it is).
    long long result_length = -1;
    // Set in the state of the result overflow's own checkpoint: the run
    // ended there. Written only when set, so other state files read as
    // before by any version.
    bool result_overflow = false;
};

// Progress is stored below 1 so that a restarted run never looks finished.
constexpr double stored_progress_ceiling = 0.9999999;

// The fixed block's lines, each ending with a line feed.
std::string format_fixed_block(const state_fixed_block& block);

// Which lines of the fixed block a reader has met with a clean value.
struct state_fixed_seen {
    unsigned mask = 0;
    bool complete() const;   // every line the writer always writes was met
    bool result_length_met() const;  // the result file's length was recorded
    bool result_length_garbled() const;  // a length line held anything but a whole number
    bool result_overflow_garbled() const;  // an overflow line held anything but 0 or 1
};

// Tries the fixed block's tags on one line in the reader's order; the first
// tag that the line holds and whose value reads cleanly takes the line.
// Returns whether one did.
bool read_fixed_line(const std::string& line, state_fixed_block& block, state_fixed_seen& seen);

// Lenient readers of the value that follows `tag` anywhere in `line`.
// An integer is read in base 10 (a leading 0 is a digit like any other, "0x"
// reads as 0) and is clean unless it has no digits or does not fit; a real is
// clean unless it is out of range or not finite, and text with no number
// reads as 0. Both return false, leaving `value` alone, when the tag is
// absent or the value is not clean.
bool read_tagged_int(const std::string& line, const char* tag, int& value);
bool read_tagged_long(const std::string& line, const char* tag, long long& value);
bool read_tagged_real(const std::string& line, const char* tag, double& value);

// Strict reader of "<tag>digits</tag>": true only for decimal digits that
// fit a long long, followed at once by `end_tag`.
bool read_whole_number_element(const std::string& line, const char* tag, const char* end_tag, long long& value);

// Formats a real so that reading it back gives the same double.
std::string exact_real(double value);

#endif
