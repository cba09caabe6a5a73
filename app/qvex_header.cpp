#include "app/qvex_header.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "app/header_numbers.h"
#include "app/qvex_error.h"
#include "app/signal_extremes.h"
#include "codec/xml_tags.h"

WORKUNIT_INFO swi;
workunit_header* current_header = nullptr;
const char* chirp_fft_pair_file = nullptr;
const char* (*search_parameter_check)(const WORKUNIT_INFO& info) = nullptr;

namespace {

// fgets reads lines of at most this many characters; longer lines arrive
// in pieces.
constexpr int header_piece_size = 256;
constexpr std::size_t header_text_reserve = 10240;

const char* const header_tag = "workunit_header";
const char* const header_start = "<workunit_header";
const char* const header_end = "</workunit_header";

// Lines of the two reading forms.
constexpr int parse_line_swi = 220;
constexpr int parse_line_target = 256;

int saturate_to_int(long long value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool positive_and_finite(double value) { return value > 0.0 && std::isfinite(value); }

// Where `pattern` ("<" or "</" and the tag name) starts at or after `from`
// followed by a tag terminator. A pattern that ends the text counts only
// when no more text can follow (`final`); otherwise the next piece decides.
std::string::size_type find_tag_from(const std::string& text, const char* pattern,
                                     std::string::size_type from, bool final) {
    const std::size_t length = std::strlen(pattern);
    for (std::string::size_type at = text.find(pattern, from); at != std::string::npos;
         at = text.find(pattern, at + 1)) {
        const std::string::size_type after = at + length;
        if (after == text.size()) {
            if (final) return at;
            return std::string::npos;
        }
        if (is_tag_terminator(text[after])) return at;
    }
    return std::string::npos;
}

// A search may resume here after more text was appended: an occurrence that
// was cut by the end of the text lies within the pattern's length of it.
std::string::size_type resume_point(const std::string& text, const char* pattern,
                                    std::string::size_type floor) {
    const std::size_t length = std::strlen(pattern);
    std::string::size_type from = text.size() > length ? text.size() - length : 0;
    return from < floor ? floor : from;
}

// A line that cannot be read because the file fails (not because it ends).
constexpr int read_error_line = 205;

bool read_piece(char* piece, int size, FILE* file) {
    if (std::fgets(piece, size, file)) return true;
    if (std::ferror(file))
        throw qvex_error(QVEX_CANT_READ_FILE, "qvex_header", read_error_line, "in qvex_parse_wu_header()");
    return false;
}

// Collects the header element's text: from the line piece holding its
// start tag through the line holding its end tag. Tags are looked for in the
// accumulated text, so a tag cut between pieces and a header that opens and
// closes on one line are both read; the file is left after the end tag's
// line, where "ascii" samples begin. `found` tells whether the start tag
// was met.
std::string read_header_text(FILE* file, bool& found) {
    std::string text;
    text.reserve(header_text_reserve);
    char piece[header_piece_size];
    found = false;

    // Before the start tag: keep only the current line, and of a long line
    // only as much as a cut start tag can span.
    std::string::size_type from = 0;
    bool at_eof = false;
    while (!found) {
        if (!read_piece(piece, sizeof piece, file)) {
            at_eof = true;
        } else {
            text += piece;
        }
        std::string::size_type at = find_tag_from(text, header_start, from, at_eof);
        if (at != std::string::npos) {
            text.erase(0, at);
            found = true;
            break;
        }
        if (at_eof) return text;
        if (!text.empty() && text.back() == '\n') {
            text.clear();
            from = 0;
        } else {
            const std::size_t keep = std::strlen(header_start);
            if (text.size() > keep) text.erase(0, text.size() - keep);
            from = 0;
        }
    }

    // From the start tag to the end tag; the start tag's own "<" is passed.
    from = 1;
    for (;;) {
        std::string::size_type at = find_tag_from(text, header_end, from, at_eof);
        if (at != std::string::npos) break;
        if (at_eof) return text;
        from = resume_point(text, header_end, 1);
        if (!read_piece(piece, sizeof piece, file)) {
            at_eof = true;
        } else {
            text += piece;
        }
    }
    // The rest of the end tag's line belongs to the header, not to the data.
    while (!at_eof && !text.empty() && text.back() != '\n') {
        if (!read_piece(piece, sizeof piece, file)) break;
        text += piece;
    }
    return text;
}

int parse_header_into(FILE* file, WORKUNIT_INFO& target, int line) {
    bool found = false;
    const std::string text = read_header_text(file, found);

    delete current_header;
    current_header = nullptr;
    current_header = new workunit_header(text, header_tag);

    target = WORKUNIT_INFO(current_header);
    check_wu_header_values(target, found, line, &text);
    return 0;
}

// Values that no arithmetic of the run can use: times that are not finite
// (they also compare unequal to everything, the check of their order
// included), a beam width at the subband that its finite factors overflow or
// underflow, an ifft_len that an int cannot hold (it is not clamped into
// one), and a negative signal limit.
template <typename Refuse>
void check_outside_values(const WORKUNIT_INFO& info, const Refuse& refuse) {
    if (!std::isfinite(info.time_recorded_jd)) refuse("swi.time_recorded_jd is not finite");
    for (std::uint64_t i = 0; i < info.num_coords; ++i)
        if (!std::isfinite(info.coords[i].time)) refuse("a time in swi.coords is not finite");
    if (!positive_and_finite(info.beam_width)) refuse("swi.beam_width <= 0 or not finite");
    if (info.header != nullptr && info.header->group_info->splitter_cfg->ifft_len > INT_MAX)
        refuse("swi.ifft_len > INT_MAX");
    if (info.analysis_cfg.max_signals < 0) refuse("swi.analysis_cfg.max_signals < 0");
}

}  // namespace

WORKUNIT_INFO::WORKUNIT_INFO()
    : data_type(wu_data_ascii),
      start_ra(0), start_dec(0), end_ra(0), end_dec(0),
      angle_range(0), true_angle_range(0), time_recorded_jd(0),
      subband_center(0), subband_base(0), subband_sample_rate(0),
      fft_len(0), ifft_len(0), subband_number(0),
      receiver_cfg(),
      nsamples(0), bits_per_sample(2),
      coords(nullptr), num_coords(0),
      recorder_version{},
      analysis_cfg(),
      num_fft_lengths(0), fft_lengths{}, fft_len_log2{},
      beam_width(0), header(nullptr) {}

WORKUNIT_INFO::WORKUNIT_INFO(workunit_header* h) : WORKUNIT_INFO() {
    workunit_grp& group = *h->group_info;
    const data_description_t& data = group.data_desc;
    const splitter_config& splitter = *group.splitter_cfg;

    start_ra = data.start_ra;
    start_dec = data.start_dec;
    end_ra = data.end_ra;
    end_dec = data.end_dec;
    true_angle_range = data.true_angle_range;
    angle_range = true_angle_range;
    time_recorded_jd = data.time_recorded_jd;
    subband_center = h->subband_desc.center;
    subband_base = h->subband_desc.base;
    subband_sample_rate = h->subband_desc.sample_rate;
    fft_len = saturate_to_int(splitter.fft_len);
    ifft_len = saturate_to_int(splitter.ifft_len);
    subband_number = saturate_to_int(h->subband_desc.number);
    receiver_cfg = *group.receiver_cfg;
    nsamples = static_cast<std::uint64_t>(data.nsamples);
    bits_per_sample = saturate_to_int(splitter.wu_bits_per_sample);
    if (bits_per_sample == 0) bits_per_sample = 2;
    coords = group.data_desc.coords.data();
    num_coords = group.data_desc.coords.size();
    std::snprintf(recorder_version, sizeof recorder_version, "%8.2f", group.recorder_cfg->version);
    analysis_cfg = *group.analysis_cfg;
    beam_width = receiver_cfg.center_freq * 1000000.0 / subband_center * receiver_cfg.beam_width;
    header = h;

    if (std::strcmp(splitter.data_type, "ascii") == 0)
        data_type = wu_data_ascii;
    else if (std::strcmp(splitter.data_type, "encoded") == 0)
        data_type = wu_data_encoded;
    else if (std::strcmp(splitter.data_type, "sun_binary") == 0)
        data_type = wu_data_sun_binary;
    else
        data_type = wu_data_unknown;
}

WORKUNIT_INFO::WORKUNIT_INFO(const WORKUNIT_INFO& o)
    : data_type(o.data_type),
      start_ra(o.start_ra), start_dec(o.start_dec), end_ra(o.end_ra), end_dec(o.end_dec),
      angle_range(o.true_angle_range), true_angle_range(o.true_angle_range),
      time_recorded_jd(o.time_recorded_jd),
      subband_center(o.subband_center), subband_base(o.subband_base),
      subband_sample_rate(o.subband_sample_rate),
      fft_len(o.fft_len), ifft_len(o.ifft_len), subband_number(o.subband_number),
      receiver_cfg(o.receiver_cfg),
      nsamples(o.nsamples), bits_per_sample(o.bits_per_sample),
      coords(o.coords), num_coords(o.num_coords),
      recorder_version{},
      analysis_cfg(o.analysis_cfg),
      num_fft_lengths(0), fft_lengths{}, fft_len_log2{},
      beam_width(o.beam_width), header(o.header) {
    std::memcpy(recorder_version, o.recorder_version, sizeof recorder_version);
}

void check_wu_header_values(const WORKUNIT_INFO& info, bool found, int line, const std::string* header_text) {
    auto refuse = [line](const std::string& why) { throw qvex_error(QVEX_BAD_HEADER, "qvex_header", line, why); };

    if (!info.data_type || !found || !info.nsamples) refuse("!swi.data_type || !found || !swi.nsamples");
    // A field whose text is no finite number, or no whole number for an
    // integer, reads as 0, as infinity or as its leading digits, which the
    // checks of the values below cannot all tell from a real value.
    if (header_text != nullptr) {
        const std::string why = unusable_header_number(*header_text);
        if (!why.empty()) refuse(why);
    }
    // Sample buffers hold nsamples * 8 bytes and are indexed by int.
    if (info.nsamples > static_cast<std::uint64_t>(INT_MAX / 8)) refuse("swi.nsamples > INT_MAX / 8");
    if (info.ifft_len <= 0) refuse("swi.ifft_len <= 0");
    if (!positive_and_finite(info.subband_sample_rate)) refuse("swi.subband_sample_rate <= 0");
    if (!positive_and_finite(info.subband_center)) refuse("swi.subband_center <= 0");
    if (!positive_and_finite(info.receiver_cfg.beam_width)) refuse("swi.receiver_cfg.beam_width <= 0");
    if (!positive_and_finite(info.receiver_cfg.center_freq)) refuse("swi.receiver_cfg.center_freq <= 0");
    // The sky position of a signal is interpolated between two track points.
    if (info.num_coords < 2 || !info.coords) refuse("swi.num_coords < 2");
    check_outside_values(info, refuse);
    // Positions are interpolated between the two track points around a time.
    for (std::uint64_t i = 1; i < info.num_coords; ++i)
        if (!(info.coords[i].time > info.coords[i - 1].time)) refuse("times in swi.coords do not increase");
    // FFT lengths are powers of two that an int holds.
    const long long lengths = static_cast<long long>(info.analysis_cfg.analysis_fft_lengths);
    if (lengths == 0 || (static_cast<unsigned long long>(lengths) >> 31) != 0)
        refuse("swi.analysis_cfg.analysis_fft_lengths");
    // Finite values can still give a signal a sky position or a frequency
    // that is not.
    if (const char* why = non_finite_signal_place(info)) refuse(why);

    if (search_parameter_check != nullptr) {
        if (const char* why = search_parameter_check(info)) refuse(why);
    }
}

int qvex_parse_wu_header(FILE* file) { return parse_header_into(file, swi, parse_line_swi); }

int qvex_parse_wu_header(FILE* file, WORKUNIT_INFO& target) {
    return parse_header_into(file, target, parse_line_target);
}

std::string wu_header_xml(const WORKUNIT_INFO& info) {
    return info.header ? info.header->print_xml(1, 0, 0, header_tag) : std::string();
}

int write_wu_header(FILE* file, int ignored, const WORKUNIT_INFO& info) {
    (void)ignored;
    if (info.header) std::fputs(wu_header_xml(info).c_str(), file);
    return 0;
}

int write_wu_header(FILE* file, int ignored) { return write_wu_header(file, ignored, swi); }
