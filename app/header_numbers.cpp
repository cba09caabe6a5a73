#include "app/header_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

#include "codec/char_class.h"
#include "codec/number_text.h"
#include "codec/xml_tags.h"
#include "schema/record_text.h"

namespace {

// A numeric column the run uses: its element name in its record, the name a
// refusal gives it, and whether it is real (else integer).
struct number_field {
    const char* element;
    const char* name;
    bool real;
};

const number_field subband_fields[] = {
    {"center", "swi.subband_center", true},
    {"base", "swi.subband_base", true},
    {"sample_rate", "swi.subband_sample_rate", true},
};

const number_field data_fields[] = {
    {"true_angle_range", "swi.true_angle_range", true},
    {"time_recorded_jd", "swi.time_recorded_jd", true},
    {"nsamples", "swi.nsamples", false},
};

const number_field coordinate_fields[] = {
    {"time", "a time in swi.coords", true},
    {"ra", "an ra in swi.coords", true},
    {"dec", "a dec in swi.coords", true},
};

const number_field receiver_fields[] = {
    {"beam_width", "swi.receiver_cfg.beam_width", true},
    {"center_freq", "swi.receiver_cfg.center_freq", true},
};

const number_field splitter_fields[] = {
    {"ifft_len", "swi.ifft_len", false},
    {"wu_bits_per_sample", "swi.bits_per_sample (wu_bits_per_sample)", false},
};

// Every column of the analysis configuration the search reads.
const number_field analysis_fields[] = {
    {"spike_thresh", "swi.analysis_cfg.spike_thresh", true},
    {"autocorr_thresh", "swi.analysis_cfg.autocorr_thresh", true},
    {"autocorr_per_spectrum", "swi.analysis_cfg.autocorr_per_spectrum", false},
    {"autocorr_fftlen", "swi.analysis_cfg.autocorr_fftlen", false},
    {"gauss_null_chi_sq_thresh", "swi.analysis_cfg.gauss_null_chi_sq_thresh", true},
    {"gauss_chi_sq_thresh", "swi.analysis_cfg.gauss_chi_sq_thresh", true},
    {"gauss_power_thresh", "swi.analysis_cfg.gauss_power_thresh", true},
    {"gauss_peak_power_thresh", "swi.analysis_cfg.gauss_peak_power_thresh", true},
    {"gauss_pot_length", "swi.analysis_cfg.gauss_pot_length", false},
    {"pulse_thresh", "swi.analysis_cfg.pulse_thresh", true},
    {"pulse_display_thresh", "swi.analysis_cfg.pulse_display_thresh", true},
    {"pulse_max", "swi.analysis_cfg.pulse_max", false},
    {"pulse_min", "swi.analysis_cfg.pulse_min", false},
    {"pulse_fft_max", "swi.analysis_cfg.pulse_fft_max", false},
    {"pulse_pot_length", "swi.analysis_cfg.pulse_pot_length", false},
    {"triplet_thresh", "swi.analysis_cfg.triplet_thresh", true},
    {"triplet_max", "swi.analysis_cfg.triplet_max", false},
    {"triplet_min", "swi.analysis_cfg.triplet_min", false},
    {"triplet_pot_length", "swi.analysis_cfg.triplet_pot_length", false},
    {"pot_overlap_factor", "swi.analysis_cfg.pot_overlap_factor", true},
    {"pot_t_offset", "swi.analysis_cfg.pot_t_offset", true},
    {"pot_min_slew", "swi.analysis_cfg.pot_min_slew", true},
    {"pot_max_slew", "swi.analysis_cfg.pot_max_slew", true},
    {"chirp_resolution", "swi.analysis_cfg.chirp_resolution", true},
    {"analysis_fft_lengths", "swi.analysis_cfg.analysis_fft_lengths", false},
    {"bsmooth_boxcar_length", "swi.analysis_cfg.bsmooth_boxcar_length", false},
    {"bsmooth_chunk_size", "swi.analysis_cfg.bsmooth_chunk_size", false},
    {"pulse_beams", "swi.analysis_cfg.pulse_beams", true},
    {"max_signals", "swi.analysis_cfg.max_signals", false},
    {"credit_rate", "swi.analysis_cfg.credit_rate", true},
};

const number_field chirp_fields[] = {
    {"chirp_limit", "a chirp_limit in swi.analysis_cfg.chirps", true},
    {"fft_len_flags", "an fft_len_flags in swi.analysis_cfg.chirps", false},
};

bool starts_without_case(const char* p, const char* end, const char* word) {
    for (; *word != '\0'; ++p, ++word) {
        if (p == end) return false;
        const char c = static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
        if (c != *word) return false;
    }
    return true;
}

const char* skip_space(const char* p, const char* end) {
    while (p < end && qvx_ascii::is_space(qvx_ascii::byte(*p))) ++p;
    return p;
}

// Whether the text at p spells what the C library reads as NaN or an
// infinity ("nan(...)" and "infinity" included), after blanks and a sign.
bool spells_non_finite(const char* p, const char* end) {
    p = skip_space(p, end);
    if (p < end && (*p == '+' || *p == '-')) ++p;
    return starts_without_case(p, end, "nan") || starts_without_case(p, end, "inf");
}

// Whether [p, end) is a whole number: blanks, an optional sign, decimal
// digits, blanks; `in_range` tells whether it fits a 64-bit integer.
bool whole_number(const char* p, const char* end, bool& in_range) {
    p = skip_space(p, end);
    const char* number = p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* const digits = p;
    while (p < end && qvx_ascii::is_digit(qvx_ascii::byte(*p))) ++p;
    if (p == digits || skip_space(p, end) != end) return false;
    if (*number == '+') ++number;  // from_chars takes a "-" only
    long long value = 0;
    in_range = std::from_chars(number, p, value).ec == std::errc();
    return true;
}

enum class number_verdict { usable, not_finite, not_whole, out_of_range };

// The verdict on a column element's value, read where the record reader
// reads it (from xml_value_start). Text that begins no number at all is read
// as 0 and usable. A real must be finite. An integer's text must be a whole
// number of 64 bits: the reader takes only its leading digits, so "1e400",
// "12.5" or "0x10" would be read as another value than the text says. Its
// text ends at the next "<", as a text column's does.
number_verdict judge_number_text(const std::string& column, bool real) {
    const char* const p = column.data() + qvx::xml_value_start(column);
    const char* const element_end = column.data() + column.size();
    if (spells_non_finite(p, element_end)) return number_verdict::not_finite;
    const char* q = p;
    double value = 0.0;
    if (!read_number(q, element_end, value)) return number_verdict::usable;  // read as 0
    if (real) return std::isfinite(value) ? number_verdict::usable : number_verdict::not_finite;
    const char* const end = std::find(p, element_end, '<');
    bool in_range = false;
    if (!whole_number(p, end, in_range)) return number_verdict::not_whole;
    return in_range ? number_verdict::usable : number_verdict::out_of_range;
}

std::string refusal(const number_field& field, number_verdict verdict) {
    switch (verdict) {
        case number_verdict::not_finite:
            return std::string(field.name) + " is not finite";
        case number_verdict::not_whole:
            return std::string(field.name) + " is not a whole number";
        case number_verdict::out_of_range:
            return std::string(field.name) + " is outside the 64-bit range";
        case number_verdict::usable:
            break;
    }
    return "";
}

// The first of `fields` among the direct children of `record` whose value
// the run cannot use, as its refusal; "" when there is none.
template <std::size_t N>
std::string first_unusable(const std::string& record, const number_field (&fields)[N]) {
    const qvx::child_elements children(record);
    for (const number_field& field : fields) {
        const qvx::child_element* child = children.find(field.element);
        if (child == nullptr) continue;
        const number_verdict verdict = judge_number_text(children.text(*child), field.real);
        if (verdict != number_verdict::usable) return refusal(field, verdict);
    }
    return "";
}

// The direct child `name` of `element`, as a record takes its column.
bool column_text(const std::string& element, const char* name, std::string& out) {
    const qvx::child_elements children(element);
    const qvx::child_element* child = children.find(name);
    if (child == nullptr) return false;
    out = children.text(*child);
    return true;
}

// A sub-record or reference column: the record's own element in its column.
bool record_element(const std::string& element, const char* name, std::string& out) {
    std::string column;
    return column_text(element, name, column) && xml_extract_element(column, name, out);
}

// The elements of a record-list column cut as the list reader cuts them:
// each "<" + tag through the ">" after the next "</" + tag.
template <std::size_t N>
std::string first_unusable_in_list(const std::string& list, const char* tag, const number_field (&fields)[N]) {
    const std::string close = std::string("</") + tag;
    std::string::size_type from = 0;
    while (from < list.size()) {
        const std::string::size_type at = xml_find_tag(list, tag, from);
        if (at == std::string::npos) break;
        const std::string::size_type end_tag = list.find(close, at);
        const std::string::size_type gt = end_tag == std::string::npos ? end_tag : list.find('>', end_tag);
        const std::string::size_type stop = gt == std::string::npos ? list.size() : gt + 1;
        std::string element;
        if (xml_extract_element(list.substr(at, stop - at), tag, element)) {
            std::string why = first_unusable(element, fields);
            if (!why.empty()) return why;
        }
        if (gt == std::string::npos) break;
        from = gt + 1;
    }
    return "";
}

}  // namespace

std::string unusable_header_number(const std::string& text) {
    std::string header, group, record, list, why;
    if (!xml_extract_element(text, "workunit_header", header)) return "";
    if (record_element(header, "subband_desc", record) && !(why = first_unusable(record, subband_fields)).empty())
        return why;
    if (!record_element(header, "group_info", group)) return "";
    if (record_element(group, "data_desc", record)) {
        if (!(why = first_unusable(record, data_fields)).empty()) return why;
        if (column_text(record, "coords", list) &&
            !(why = first_unusable_in_list(list, "coordinate_t", coordinate_fields)).empty())
            return why;
    }
    if (record_element(group, "receiver_cfg", record) && !(why = first_unusable(record, receiver_fields)).empty())
        return why;
    if (record_element(group, "splitter_cfg", record) && !(why = first_unusable(record, splitter_fields)).empty())
        return why;
    if (record_element(group, "analysis_cfg", record)) {
        if (!(why = first_unusable(record, analysis_fields)).empty()) return why;
        if (column_text(record, "chirps", list) &&
            !(why = first_unusable_in_list(list, "chirp_parameter_t", chirp_fields)).empty())
            return why;
    }
    return "";
}
