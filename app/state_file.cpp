#include "app/state_file.h"

#include "app/best_signals.h"
#include "app/chirp_fft_plan.h"
#include "app/durable_file.h"
#include "app/input_file.h"
#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/result_file.h"
#include "app/result_records.h"
#include "app/run_state.h"
#include "app/state_text.h"
#include "codec/xml_field.h"
#include "codec/xml_tags.h"
#include "codec/xml_text_codecs.h"

#include <boinc/filesys.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {

// A state file is a few kilobytes; anything near this is not one of ours.
constexpr std::size_t max_state_file_bytes = 64u << 20;

const char pot_encoding_keyword[] = "x-csv";

bool score_is_set(double score) { return score != 0.0 && !std::isnan(score); }

// ---- writing ------------------------------------------------------------------

std::string int_line(const char* tag, long long value) {
    return std::string("<") + tag + ">" + std::to_string(value) + "</" + tag + ">\n";
}

std::string real_line(const char* tag, double value) {
    return std::string("<") + tag + ">" + exact_real(value) + "</" + tag + ">\n";
}

// An array element of the best triplet: its values are bytes (0..255) in x-csv.
std::string pot_element(const char* name, const int* values, std::size_t count) {
    std::vector<unsigned char> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(values[i] & 0xff);
    std::string encoded = x_csv_encode(bytes.data(), bytes.size());
    return std::string("<") + name + " length=" + std::to_string(encoded.size()) + " encoding=\"" +
           pot_encoding_keyword + "\">" + encoded + "</" + name + ">\n";
}

void append_block(std::string& out, const char* block, const std::string& record, const std::string& ranking) {
    out += std::string("<") + block + ">\n";
    out += record;
    out += ranking;
    out += std::string("</") + block + ">\n";
}

// ---- reading ------------------------------------------------------------------

// The file's lines, each with its line feed (the last may lack one).
class line_cursor {
public:
    explicit line_cursor(const std::string& text) : text_(text) {}
    bool next(std::string& line) {
        if (at_ >= text_.size()) return false;
        std::string::size_type end = text_.find('\n', at_);
        end = end == std::string::npos ? text_.size() : end + 1;
        line.assign(text_, at_, end - at_);
        at_ = end;
        return true;
    }

private:
    const std::string& text_;
    std::string::size_type at_ = 0;
};

// Appends lines to `gathered` (which holds the element's first line) until
// one holds `end_tag`. False when the file ends first.
bool gather_element(line_cursor& lines, std::string& gathered, const char* end_tag) {
    if (xml_has_tag(gathered, end_tag)) return true;
    std::string line;
    while (lines.next(line)) {
        gathered += line;
        if (xml_has_tag(line, end_tag)) return true;
    }
    return false;
}

// Everything a state file holds, read before any of it is applied.
struct saved_state {
    state_fixed_block fixed;
    state_fixed_seen seen;
    SPIKE_INFO spike;
    AUTOCORR_INFO autocorr;
    GAUSS_INFO gaussian;
    PULSE_INFO pulse;
    TRIPLET_INFO triplet;
    bool spike_score_read = false;
    bool autocorr_score_read = false;

    saved_state() { gaussian.score = initial_best_gaussian_score; }
};

struct real_tag {
    const char* tag;
    double* value;
    bool* read = nullptr;  // set when the tag took a line
};
struct int_tag {
    const char* tag;
    int* value;
};

// The ranking lines of a block, tried in the order they are written.
struct ranking_tags {
    std::vector<real_tag> reals_first;  // before the integers
    std::vector<int_tag> ints;
    std::vector<real_tag> reals_last;   // after the integers

    bool take(const std::string& line) const {
        for (const real_tag& t : reals_first) {
            if (read_tagged_real(line, t.tag, *t.value)) {
                if (t.read != nullptr) *t.read = true;
                return true;
            }
        }
        for (const int_tag& t : ints)
            if (read_tagged_int(line, t.tag, *t.value)) return true;
        for (const real_tag& t : reals_last)
            if (read_tagged_real(line, t.tag, *t.value)) return true;
        return false;
    }
};

// Extra lines a block understands beyond its record and ranking lines; returns
// false with `why` set when the file is garbled there.
using extra_lines = std::function<bool(const std::string& line, line_cursor& lines, bool& taken, std::string& why)>;

// Reads one best block after its start line. `why` names what is wrong when
// the block is garbled.
template <typename Record>
bool read_block(line_cursor& lines, const char* block, const char* record_tag, Record& record,
                const ranking_tags& ranking, const extra_lines& extra, std::string& why) {
    const std::string block_end = std::string("</") + block;
    const std::string record_end = std::string("</") + record_tag;
    std::string line;
    while (lines.next(line)) {
        if (xml_has_tag(line, block_end.c_str())) return true;
        if (xml_has_tag(line, record_tag)) {
            std::string gathered = line;
            if (!gather_element(lines, gathered, record_end.c_str())) {
                why = std::string("the ") + record_tag + " record has no end";
                return false;
            }
            record.parse_xml(gathered, record_tag);
            continue;
        }
        if (ranking.take(line)) continue;
        if (extra) {
            bool taken = false;
            if (!extra(line, lines, taken, why)) return false;
            if (taken) continue;
        }
    }
    why = std::string("the ") + block + " block has no end";
    return false;
}

// An array element of the best triplet, from its start line on, into `values`.
bool read_pot_element(const std::string& first_line, line_cursor& lines, const char* name, int* values,
                      std::size_t count, std::string& why) {
    std::string gathered = first_line;
    const std::string end = std::string("</") + name;
    if (!gather_element(lines, gathered, end.c_str())) {
        why = std::string(name) + " has no end";
        return false;
    }
    std::vector<unsigned char> bytes;
    try {
        bytes = xml_decode_field<unsigned char>(gathered, name);
    } catch (int) {
        why = std::string(name) + " is garbled";
        return false;
    }
    // Fewer values than the array holds leave the rest as they were.
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) values[i] = bytes[i];
    return true;
}

// Reads the whole text into `saved`; returns why it is unusable, or "".
std::string read_state_text(const std::string& text, saved_state& saved) {
    line_cursor lines(text);
    std::string line;
    std::string why;
    const extra_lines none;

    ranking_tags spike_ranking{{{"<bs_score>", &saved.spike.score, &saved.spike_score_read}},
                               {{"<bs_bin>", &saved.spike.bin}, {"<bs_fft_ind>", &saved.spike.fft_ind}},
                               {}};
    ranking_tags autocorr_ranking{{{"<ba_score>", &saved.autocorr.score, &saved.autocorr_score_read}},
                                  {{"<ba_bin>", &saved.autocorr.bin}, {"<ba_fft_ind>", &saved.autocorr.fft_ind}},
                                  {}};
    ranking_tags gaussian_ranking{
        {{"<bg_score>", &saved.gaussian.score},
         {"<bg_display_power_thresh>", &saved.gaussian.display_power_thresh}},
        {{"<bg_bin>", &saved.gaussian.bin}, {"<bg_fft_ind>", &saved.gaussian.fft_ind}},
        {}};
    ranking_tags pulse_ranking{{{"<bp_score>", &saved.pulse.score}},
                               {{"<bp_freq_bin>", &saved.pulse.freq_bin}, {"<bp_time_bin>", &saved.pulse.time_bin}},
                               {}};
    TRIPLET_INFO& t = saved.triplet;
    ranking_tags triplet_ranking{{{"<bt_score>", &t.score}, {"<bt_bperiod>", &t.bperiod}},
                                 {{"<bt_tpotind0_0>", &t.tpotind[0][0]},
                                  {"<bt_tpotind0_1>", &t.tpotind[0][1]},
                                  {"<bt_tpotind1_0>", &t.tpotind[1][0]},
                                  {"<bt_tpotind1_1>", &t.tpotind[1][1]},
                                  {"<bt_tpotind2_0>", &t.tpotind[2][0]},
                                  {"<bt_tpotind2_1>", &t.tpotind[2][1]},
                                  {"<bt_freq_bin>", &t.freq_bin}},
                                 {{"<bt_time_bin>", &t.time_bin}, {"<bt_scale>", &t.scale}}};
    const extra_lines triplet_arrays = [&t](const std::string& l, line_cursor& rest, bool& taken,
                                            std::string& reason) {
        if (xml_has_tag(l, "bt_pot_min")) {
            taken = true;
            return read_pot_element(l, rest, "bt_pot_min", t.pot_min, t.pot_length, reason);
        }
        if (xml_has_tag(l, "bt_pot_max")) {
            taken = true;
            return read_pot_element(l, rest, "bt_pot_max", t.pot_max, t.pot_length, reason);
        }
        return true;
    };

    while (lines.next(line)) {
        if (read_fixed_line(line, saved.fixed, saved.seen)) continue;
        bool ok = true;
        if (xml_has_tag(line, "best_spike")) {
            ok = read_block(lines, "best_spike", "spike", saved.spike, spike_ranking, none, why);
        } else if (xml_has_tag(line, "best_autocorr")) {
            ok = read_block(lines, "best_autocorr", "autocorr", saved.autocorr, autocorr_ranking, none, why);
        } else if (xml_has_tag(line, "best_gaussian")) {
            ok = read_block(lines, "best_gaussian", "gaussian", saved.gaussian, gaussian_ranking, none, why);
        } else if (xml_has_tag(line, "best_pulse")) {
            ok = read_block(lines, "best_pulse", "pulse", saved.pulse, pulse_ranking, none, why);
        } else if (xml_has_tag(line, "best_triplet")) {
            ok = read_block(lines, "best_triplet", "triplet", saved.triplet, triplet_ranking, triplet_arrays, why);
        }
        if (!ok) return why;
    }
    if (!saved.seen.complete()) return "its resume position or counters are missing";
    return "";
}

bool work_unit_has_autocorr() { return swi.analysis_cfg.autocorr_fftlen != 0; }

std::string out_of_range(const state_fixed_block& b, const state_fixed_seen& seen) {
    // The resume position is the next step or bin, which must exist as an int.
    if (b.ncfft < -1 || b.ncfft == INT_MAX) return "ncfft is out of range";
    if (b.potfreq < -1 || b.potfreq == INT_MAX) return "potfreq is out of range";
    // Inside a power-over-time pass ncfft names the step in work itself.
    if (b.potfreq != -1 && b.ncfft < 0) return "ncfft is out of range";
    if (b.potactivity < 0 || b.potactivity > 2) return "potactivity is out of range";
    // The length decides how much of the result file is kept.
    if (seen.result_length_garbled()) return "result_length is not a whole number";
    // A checkpoint always follows a frame, so the length it records is never 0.
    if (seen.result_length_met() && b.result_length <= 0) return "result_length is out of range";
    if (seen.result_overflow_garbled()) return "result_overflow is neither 0 nor 1";
    if (b.progress < 0.0 || b.progress > 1.0) return "prog is out of range";
    // No counter passes the work unit's signal limit: reaching it ends the
    // run. With the autocorrelation on, the record that reaches the limit is
    // written before the overflow is raised, so a limit of 0 ends with one.
    long long limit = swi.analysis_cfg.max_signals;
    if (work_unit_has_autocorr() && limit < 1) limit = 1;
    const struct {
        const char* name;
        int value;
    } counters[] = {
        {"signal_count", b.signal_count},     {"spike_count", b.spike_count},
        {"autocorr_count", b.autocorr_count}, {"pulse_count", b.pulse_count},
        {"gaussian_count", b.gaussian_count}, {"triplet_count", b.triplet_count},
    };
    for (const auto& c : counters)
        if (c.value < 0 || c.value > limit) return std::string(c.name) + " is out of range";
    // The overflow is raised only once max_signals records are written.
    if (b.result_overflow && b.signal_count < swi.analysis_cfg.max_signals)
        return "it marks a result overflow below max_signals";
    return "";
}

// Whether the state is the one the result overflow's checkpoint wrote: the
// run ended there, and a restart ends the same way. The overflow marks it; a
// state file of a version before the mark holds counts that tell only with
// the autocorrelation on, where the record that reaches max_signals raises
// the overflow at once, so no other checkpoint holds that many. Without it a
// count at the limit is also an ordinary checkpoint before the next signal,
// which the unbroken run would search on from.
bool ended_at_overflow(const state_fixed_block& b) {
    if (b.result_overflow) return true;
    return work_unit_has_autocorr() && b.signal_count > 0 && b.signal_count >= swi.analysis_cfg.max_signals;
}

std::string result_file_unusable(long long recorded_length) {
    long long length = file_length(result_file_path);
    if (length <= 0) return "the result file is missing or empty";
    if (recorded_length >= 0 && length < recorded_length) return "the result file is shorter than it recorded";
    return "";
}

// What the run keeps of the result file (the recorded length, or all of it
// when none was recorded) must be this work unit's frame and whole
// records, as many of each kind as the counters say: the search appends to
// it and goes on counting from them.
std::string result_file_misfit(const state_fixed_block& b, result_record_counts& records) {
    // Distinct steps and pass records are never more than the records, and
    // more records than signal_count do not fit.
    const std::string why = count_result_records(result_file_path, b.result_length, result_frame_text(), records,
                                                 static_cast<std::size_t>(b.signal_count));
    if (!why.empty()) return why;
    if (records.total() != b.signal_count || records.spike != b.spike_count || records.autocorr != b.autocorr_count ||
        records.gaussian != b.gaussian_count || records.pulse != b.pulse_count || records.triplet != b.triplet_count)
        return "its counters do not match the records in the result file";
    return "";
}

// Reads at most max_state_file_bytes; false when the file is longer.
bool read_bounded(FILE* file, std::string& text) {
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (text.size() + n > max_state_file_bytes) return false;
        text.append(buffer, n);
    }
    return true;
}

void apply(saved_state& saved, ANALYSIS_INFO& state) {
    const state_fixed_block& b = saved.fixed;
    result_overflowed = ended_at_overflow(b);
    progress = b.progress;
    signal_count = b.signal_count;
    spike_count = b.spike_count;
    autocorr_count = b.autocorr_count;
    pulse_count = b.pulse_count;
    gaussian_count = b.gaussian_count;
    triplet_count = b.triplet_count;

    // A spike's or autocorrelation's rank is its peak power; the exact score
    // is kept when the file holds one.
    if (!saved.spike_score_read) saved.spike.score = saved.spike.peak_power;
    if (!saved.autocorr_score_read) saved.autocorr.score = saved.autocorr.peak_power;
    *best_spike = saved.spike;
    *best_autocorr = saved.autocorr;
    *best_gaussian = saved.gaussian;
    best_gaussian->display_power_thresh = saved.gaussian.display_power_thresh;
    *best_pulse = saved.pulse;
    *best_triplet = saved.triplet;

    flops = b.flops;
    reset_state_hook();
    state.pot_activity = b.potactivity;
    if (b.potfreq == -1) {
        state.icfft = b.ncfft + 1;
        state.pot_freq_bin = -1;
    } else {
        state.icfft = b.ncfft;
        state.pot_freq_bin = b.potfreq + 1;
    }
}

// What the restored run keeps of the result file.
result_record_counts kept_records;

}  // namespace

const result_record_counts& restored_records() { return kept_records; }

std::string state_file_text(const ANALYSIS_INFO& state, long long result_length) {
    state_fixed_block b;
    b.ncfft = state.icfft;
    if (chirp_fft_pairs != nullptr && state.icfft >= 0 && state.icfft < num_cfft) {
        b.chirp_rate = chirp_fft_pairs[state.icfft].chirp_rate;
        b.fft_len = chirp_fft_pairs[state.icfft].fft_len;
    }
    b.progress = progress;
    b.potfreq = state.pot_freq_bin;
    b.potactivity = state.pot_activity;
    b.signal_count = signal_count;
    b.flops = flops;
    b.spike_count = spike_count;
    b.autocorr_count = autocorr_count;
    b.pulse_count = pulse_count;
    b.gaussian_count = gaussian_count;
    b.triplet_count = triplet_count;
    b.result_length = result_length;
    b.result_overflow = result_overflowed;
    std::string out = format_fixed_block(b);

    // Real ranking values are written exactly, so a restored record ranks and
    // thresholds as before.
    if (score_is_set(best_spike->score)) {
        append_block(out, "best_spike", best_spike->print_xml(0, 0, 1, "spike"),
                     real_line("bs_score", best_spike->score) + int_line("bs_bin", best_spike->bin) +
                         int_line("bs_fft_ind", best_spike->fft_ind));
    }
    if (score_is_set(best_autocorr->score)) {
        append_block(out, "best_autocorr", best_autocorr->print_xml(0, 0, 1, "autocorr"),
                     real_line("ba_score", best_autocorr->score) + int_line("ba_bin", best_autocorr->bin) +
                         int_line("ba_fft_ind", best_autocorr->fft_ind));
    }
    if (score_is_set(best_gaussian->score)) {
        append_block(out, "best_gaussian", best_gaussian->print_xml(0, 0, 1, "gaussian"),
                     real_line("bg_score", best_gaussian->score) +
                         real_line("bg_display_power_thresh", best_gaussian->display_power_thresh) +
                         int_line("bg_bin", best_gaussian->bin) + int_line("bg_fft_ind", best_gaussian->fft_ind));
    }
    if (score_is_set(best_pulse->score)) {
        append_block(out, "best_pulse", best_pulse->print_xml(0, 0, 1, "pulse"),
                     real_line("bp_score", best_pulse->score) + int_line("bp_freq_bin", best_pulse->freq_bin) +
                         int_line("bp_time_bin", best_pulse->time_bin));
    }
    if (score_is_set(best_triplet->score)) {
        const TRIPLET_INFO& t = *best_triplet;
        append_block(out, "best_triplet", t.print_xml(0, 0, 1, "triplet"),
                     real_line("bt_score", t.score) + real_line("bt_bperiod", t.bperiod) +
                         int_line("bt_tpotind0_0", t.tpotind[0][0]) + int_line("bt_tpotind0_1", t.tpotind[0][1]) +
                         int_line("bt_tpotind1_0", t.tpotind[1][0]) + int_line("bt_tpotind1_1", t.tpotind[1][1]) +
                         int_line("bt_tpotind2_0", t.tpotind[2][0]) + int_line("bt_tpotind2_1", t.tpotind[2][1]) +
                         int_line("bt_freq_bin", t.freq_bin) + real_line("bt_time_bin", t.time_bin) +
                         real_line("bt_scale", t.scale) + pot_element("bt_pot_min", t.pot_min, t.pot_length) +
                         pot_element("bt_pot_max", t.pot_max, t.pot_length));
    }
    return out;
}

void reset_state_hook() {}

void restart_run_afresh(ANALYSIS_INFO& state, const std::string& why) {
    std::fprintf(stderr, "State file ignored (%s); starting the work unit afresh.\n", why.c_str());
    std::remove(state_file_name);
    signal_count = spike_count = autocorr_count = pulse_count = gaussian_count = triplet_count = 0;
    flops = 0.0;
    result_overflowed = false;
    kept_records = result_record_counts();
    qvex_init_state();
    state.icfft = 0;
    state.pot_freq_bin = -1;
    state.pot_activity = 0;
    initialize_for_wu();
}

namespace {

// Every checkpoint writes the state file through its temporary. What an
// earlier run left there is cleared before the run goes on; what cannot be
// cleared (a directory that is not empty) would fail the first checkpoint
// after a whole stretch of search, so the run ends now, before the result
// file is cut back or begun afresh.
void clear_state_temporary() {
    if (clear_durable_temporary(state_file_name)) return;
    const std::string why = std::strerror(errno);
    throw qvex_error(QVEX_CANT_CREATE_FILE, "qvex", 941,
                     "(" + durable_temporary_name(state_file_name) + ") in begin_or_resume_run(): " + why + "\n");
}

}  // namespace

bool begin_or_resume_run(ANALYSIS_INFO& state) {
    // Nothing of a run restored earlier in this process carries over.
    result_overflowed = false;
    kept_records = result_record_counts();
    clear_state_temporary();
    if (boinc_file_exists(state_file_name) && parse_state_file(state) == state_file_restored) return true;
    initialize_for_wu();
    return false;
}

int parse_state_file(ANALYSIS_INFO& state) {
    progress = 0.0;
    input_open_status opened;
    FILE* file = open_regular_file(state_file_name, opened);
    if (file == nullptr && opened != input_not_regular)
        throw qvex_error(QVEX_CANT_OPEN_FILE, "qvex", 959, "in parse_state_file()");
    std::string text;
    bool whole = false, read_failed = false;
    if (file != nullptr) {
        whole = read_bounded(file, text);
        read_failed = std::ferror(file) != 0;
        std::fclose(file);
    }

    saved_state saved;
    result_record_counts records;
    std::string why;
    if (file == nullptr)
        why = "it is not a regular file";
    else if (read_failed)
        why = "it cannot be read";
    else
        why = whole ? read_state_text(text, saved) : "it is too large";
    if (why.empty()) why = out_of_range(saved.fixed, saved.seen);
    if (why.empty()) why = result_file_unusable(saved.fixed.result_length);
    if (why.empty()) why = result_file_misfit(saved.fixed, records);
    if (!why.empty()) {
        // Removed, so that a later restart cannot resume from it against the
        // fresh result file this run is about to write.
        std::fprintf(stderr, "State file ignored (%s); starting the work unit afresh.\n", why.c_str());
        std::remove(state_file_name);
        return state_file_ignored;
    }
    // Whatever an interrupted run appended after this checkpoint goes; the
    // search finds it again.
    if (saved.fixed.result_length >= 0 && !cut_file_to_length(result_file_path, saved.fixed.result_length)) {
        throw qvex_error(QVEX_CANT_WRITE_FILE, "qvex", 1002, "in parse_state_file()");
    }
    apply(saved, state);
    kept_records = std::move(records);
    return state_file_restored;
}
