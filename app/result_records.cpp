/*
 * Checks that a result file is the expected frame followed by whole signal records, and counts the
 * records by kind. count_result_records compares the frame, then feeds the rest in pieces to
 * record_lines, a state machine that acts at each line feed, so a piece may end in the middle of a
 * line. Counts go straight into the caller's struct, so after a refusal it holds whatever was
 * counted up to there.
 */
#include "app/result_records.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/input_file.h"
#include "codec/number_text.h"

namespace {

struct record_kind {
    const char* name;
    bool empty_line_after;  // the reporters write one after the record
    long long result_record_counts::*count;
    int pass;  // the power-over-time pass that writes the kind, 0 for none
};

// Names are matched whole, so the order of the entries does not matter.
const record_kind record_kinds[] = {
    {"spike", false, &result_record_counts::spike, 0},      {"autocorr", false, &result_record_counts::autocorr, 0},
    {"gaussian", true, &result_record_counts::gaussian, 1}, {"pulse", true, &result_record_counts::pulse, 2},
    {"triplet", false, &result_record_counts::triplet, 2},
};

// A record's start and end lines are a few blanks and a tag; a line longer
// than this is never one of them and is not kept.
constexpr std::size_t short_line_max = 64;

constexpr std::size_t read_piece_size = 65536;

// Follows the records line by line.
class record_lines {
public:
    record_lines(result_record_counts& counts, std::size_t limit) : counts_(counts), limit_(limit) {}

    // False as soon as the bytes cannot be whole records.
    bool feed(const char* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            if (bytes[i] != '\n') {
                ++line_length_;
                // The length goes on counting past the buffer, so a line that was cut off here is
                // known by its length and both matchers refuse it before they look at line_.
                if (line_length_ <= short_line_max) line_[line_length_ - 1] = bytes[i];
                continue;
            }
            if (!end_line()) return false;
            line_length_ = 0;
        }
        return true;
    }

    // Whether the bytes fed so far end where a record ends.
    bool at_record_end() const { return line_length_ == 0 && where_ == between_records; }

private:
    enum position { between_records, in_record, before_empty_line };

    // The line without its indentation matches "<" + prefix + name + ">".
    bool line_is_tag(const char* prefix, const char* name) const {
        if (line_length_ > short_line_max) return false;
        std::size_t at = 0;
        while (at < line_length_ && line_[at] == ' ') ++at;
        const std::size_t prefix_length = std::strlen(prefix), name_length = std::strlen(name);
        // The 2 is for "<" and ">": "  </spike>" has 10 characters and at is 2, so 8 == 1 + 5 + 2.
        // Testing the length first keeps the comparisons below inside the line.
        if (line_length_ - at != prefix_length + name_length + 2) return false;
        return line_[at] == '<' && std::memcmp(line_ + at + 1, prefix, prefix_length) == 0 &&
               std::memcmp(line_ + at + 1 + prefix_length, name, name_length) == 0 && line_[line_length_ - 1] == '>';
    }

    // The line without its indentation is "<name>value</name>" and the value
    // is one number of type T and nothing else.
    template <typename T>
    bool line_value(const char* name, T& value) const {
        if (line_length_ > short_line_max) return false;
        std::size_t at = 0;
        while (at < line_length_ && line_[at] == ' ') ++at;
        const std::size_t name_length = std::strlen(name);
        const char* start = line_ + at;
        const char* end = line_ + line_length_;
        // The shortest form, with no value, is 2 * name_length + 5 long: 13 for "<freq></freq>".
        // Anything shorter would put close inside the start tag.
        if (static_cast<std::size_t>(end - start) < 2 * name_length + 5) return false;
        if (start[0] != '<' || std::memcmp(start + 1, name, name_length) != 0 || start[1 + name_length] != '>')
            return false;
        const char* close = end - name_length - 3;
        if (std::memcmp(close, "</", 2) != 0 || std::memcmp(close + 2, name, name_length) != 0 || end[-1] != '>')
            return false;
        const char* p = start + name_length + 2;
        // White space would let the reader skip into the value.
        if (p == close || std::isspace(static_cast<unsigned char>(*p))) return false;
        T v{};
        // The number must end exactly at the end tag, and value is changed only when it does.
        if (!read_number(p, close, v) || p != close) return false;
        value = v;
        return true;
    }

    // A record's own step and frequency lines: the first of each counts.
    void take_step_line() {
        if (!has_fft_len_ && line_value("fft_len", step_.fft_len)) {
            has_fft_len_ = true;
            return;
        }
        // A rate that is not finite is already stored when isfinite refuses it, but the flag stays
        // false, so a later chirp_rate line can still replace it.
        if (!has_chirp_rate_ && line_value("chirp_rate", step_.chirp_rate) && std::isfinite(step_.chirp_rate)) {
            has_chirp_rate_ = true;
            return;
        }
        if (kind_->pass != 0 && !has_freq_ && line_value("freq", freq_) && std::isfinite(freq_)) has_freq_ = true;
    }

    void record_ended() {
        // The record itself is already counted by now; without both values it only adds no step
        // and no pass record.
        if (!has_fft_len_ || !has_chirp_rate_) return;
        if (counts_.steps.size() < limit_) counts_.steps.insert(step_);
        if (has_freq_ && counts_.pass_records.size() < limit_)
            counts_.pass_records.push_back({step_, kind_->pass, freq_});
    }

    bool end_line() {
        switch (where_) {
            case between_records:
                for (const record_kind& kind : record_kinds) {
                    if (line_is_tag("", kind.name)) {
                        kind_ = &kind;
                        where_ = in_record;
                        // Nothing of the previous record may leak into this one. freq_ can keep
                        // its old value because has_freq_ guards its use.
                        step_ = record_step();
                        has_fft_len_ = has_chirp_rate_ = has_freq_ = false;
                        return true;
                    }
                }
                // Between records only a start tag is accepted, so a stray empty line also ends
                // the scan.
                return false;
            case in_record:
                if (line_is_tag("/", kind_->name)) {
                    ++(counts_.*(kind_->count));
                    record_ended();
                    where_ = kind_->empty_line_after ? before_empty_line : between_records;
                } else {
                    take_step_line();
                }
                return true;
            case before_empty_line:
                where_ = between_records;
                // A line of blanks has a length and is refused.
                return line_length_ == 0;
        }
        return false;
    }

    result_record_counts& counts_;
    const std::size_t limit_;
    record_step step_;  // of the record in progress
    double freq_ = 0.0;
    bool has_fft_len_ = false;
    bool has_chirp_rate_ = false;
    bool has_freq_ = false;
    char line_[short_line_max];
    std::size_t line_length_ = 0;
    // Starting between records lets a file that holds the frame alone pass as complete.
    position where_ = between_records;
    // Null until the first start tag; it is read only inside a record or at its end.
    const record_kind* kind_ = nullptr;
};

}  // namespace

std::string count_result_records(const std::string& path, long long length, const std::string& frame,
                                 result_record_counts& counts, std::size_t limit) {
    counts = result_record_counts();
    // Without this test the unsigned subtraction that sets left would wrap around to a huge count.
    if (length >= 0 && static_cast<unsigned long long>(length) < frame.size())
        return "result_length ends inside the result file's header";
    input_open_status status;
    FILE* file = open_regular_file(path, status);
    if (file == nullptr) return "the result file cannot be read";

    std::string head(frame.size(), '\0');
    const std::size_t head_read = frame.empty() ? 0 : std::fread(&head[0], 1, head.size(), file);
    if (head_read != frame.size() || head != frame) {
        // The error flag has to be read before the file is closed. A file that merely ends inside
        // the frame sets no error and is reported as a wrong header.
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        return failed ? "the result file cannot be read" : "the result file does not begin with this work unit's header";
    }

    record_lines lines(counts, limit);
    unsigned long long left = length >= 0 ? static_cast<unsigned long long>(length) - frame.size() : 0;
    std::vector<char> piece(read_piece_size);
    bool whole = true;
    while (length < 0 || left > 0) {
        // Never asks for bytes past length, which are not part of what is checked: with 100000
        // bytes left it reads at most 65536, then the remaining 34464.
        const std::size_t want = length >= 0 && left < read_piece_size ? static_cast<std::size_t>(left) : read_piece_size;
        const std::size_t got = std::fread(piece.data(), 1, want, file);
        if (got == 0) break;
        if (!lines.feed(piece.data(), got)) {
            whole = false;
            break;
        }
        if (length >= 0) left -= got;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return "the result file cannot be read";
    // A refused piece leaves the loop before left is reduced, so whole must be tested here or a
    // bad layout would be reported as a short file.
    if (whole && length >= 0 && left > 0) return "the result file is shorter than it recorded";
    if (!whole || !lines.at_record_end())
        return length >= 0 ? "result_length does not end where a record ends"
                           : "the result file does not end where a record ends";
    return "";
}
