#include "app/header_numbers.h"

#include <cmath>
#include <cstddef>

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
    {"wu_bits_per_sample", "swi.bits_per_sample", false},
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

// Whether the column element's value, read where the record reader reads it
// (after the first ">" and the line feeds right after it), is a value the run
// can use: a finite number, or text that holds no number at all (read as 0).
bool usable_number_text(const std::string& column, bool real) {
    std::size_t start = column.find('>');
    if (start == std::string::npos) return true;  // read as 0
    ++start;
    while (start < column.size() && column[start] == '\n') ++start;
    const char* p = column.data() + start;
    const char* const end = column.data() + column.size();
    const char* q = p;
    if (real) {
        double value = 0.0;
        if (read_number(q, end, value)) return std::isfinite(value);
    } else {
        long value = 0;
        if (read_number(q, end, value)) return true;
    }
    // No number begins here; the spellings the C library takes for NaN and
    // the infinities ("nan(...)" and "infinity" included) are not text
    // without a number.
    while (p < end && qvx_ascii::is_space(qvx_ascii::byte(*p))) ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    return !starts_without_case(p, end, "nan") && !starts_without_case(p, end, "inf");
}

// The first of `fields` among the direct children of `record` whose value
// the run cannot use, as its refusal; "" when there is none.
template <std::size_t N>
std::string first_unusable(const std::string& record, const number_field (&fields)[N]) {
    const qvx::child_elements children(record);
    for (const number_field& field : fields) {
        const qvx::child_element* child = children.find(field.element);
        if (child != nullptr && !usable_number_text(children.text(*child), field.real))
            return std::string(field.name) + " is not finite";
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

std::string non_finite_header_field(const std::string& text) {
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
