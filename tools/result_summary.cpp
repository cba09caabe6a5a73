#include "tools/result_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "codec/xml_tags.h"
#include "schema/signals.h"
#include "schema/workunit.h"

namespace {

const char* const result_start = "<result>";
const char* const result_end = "</result>";

// Column widths of the formatted summary, so that the lines of one kind
// stand in columns.
constexpr int tag_width = 14;
constexpr int strength_width = 22;  // the name, "=" and the value
constexpr int freq_width = 18;
constexpr int time_width = 18;

// How strong a record is: pulses by their signal-to-noise ratio over its
// threshold (the rank the search gives them), the other kinds by their peak
// power. The score columns of Gaussians and pulses are not filled by the
// search.
struct strength {
    const char* name;
    double value;
};
strength strength_of(const spike& r) { return {"power", r.peak_power}; }
strength strength_of(const autocorr& r) { return {"power", r.peak_power}; }
strength strength_of(const gaussian& r) { return {"power", r.peak_power}; }
strength strength_of(const pulse& r) { return {"snr/thresh", r.snr / r.thresh}; }
strength strength_of(const triplet& r) { return {"power", r.peak_power}; }

// NaN ranks below every number, so that sorting stays well defined.
double rank_of(double strength) { return std::isnan(strength) ? -std::numeric_limits<double>::infinity() : strength; }

// Every complete element `tag` from `from` on, parsed as a Record.
template <typename Record>
result_kind_summary summarize_tag(const std::string& text, std::string::size_type from, const char* tag,
                                  std::size_t strongest) {
    result_kind_summary out;
    out.tag = tag;
    out.strength_name = strength_of(Record()).name;
    const std::string end_tag = std::string("</") + tag + ">";
    std::vector<result_record_line> lines;
    for (std::string::size_type at = xml_find_tag(text, tag, from); at != std::string::npos;
         at = xml_find_tag(text, tag, from)) {
        const std::string::size_type end = text.find(end_tag, at);
        if (end == std::string::npos) break;  // cut off: not a record
        from = end + end_tag.size();
        Record r;
        r.parse_xml(text.substr(at, from - at), tag);
        lines.push_back({strength_of(r).value, r.freq, r.time, r.chirp_rate});
    }
    out.count = lines.size();
    std::stable_sort(lines.begin(), lines.end(), [](const result_record_line& a, const result_record_line& b) {
        return rank_of(a.strength) > rank_of(b.strength);
    });
    if (lines.size() > strongest) lines.resize(strongest);
    out.strongest = lines;
    return out;
}

// Whether `end` closes the text, white space after it allowed.
bool ends_with_element(const std::string& text, const char* end) {
    const std::string e = end;
    std::string::size_type last = text.find_last_not_of(" \n\r\t");
    if (last == std::string::npos) return false;
    return last + 1 >= e.size() && text.compare(last + 1 - e.size(), e.size(), e) == 0;
}

}  // namespace

result_summary summarize_result(const std::string& text, std::size_t strongest) {
    result_summary s;
    s.has_frame = text.compare(0, std::char_traits<char>::length(result_start), result_start) == 0;
    s.has_end = ends_with_element(text, result_end);

    // The records follow the header; none of its elements shares their tags,
    // but the scan starts after it all the same.
    std::string::size_type from = 0;
    std::string header_text;
    if (xml_extract_element(text, "workunit_header", header_text)) {
        workunit_header header(header_text + ">", "workunit_header");
        s.wu_name = header.name;
        from = xml_find_tag(text, "workunit_header") + header_text.size();
    }

    s.kinds.push_back(summarize_tag<spike>(text, from, "spike", strongest));
    s.kinds.push_back(summarize_tag<autocorr>(text, from, "autocorr", strongest));
    s.kinds.push_back(summarize_tag<gaussian>(text, from, "gaussian", strongest));
    s.kinds.push_back(summarize_tag<pulse>(text, from, "pulse", strongest));
    s.kinds.push_back(summarize_tag<triplet>(text, from, "triplet", strongest));
    s.kinds.push_back(summarize_tag<spike>(text, from, "best_spike", strongest));
    s.kinds.push_back(summarize_tag<autocorr>(text, from, "best_autocorr", strongest));
    s.kinds.push_back(summarize_tag<gaussian>(text, from, "best_gaussian", strongest));
    s.kinds.push_back(summarize_tag<pulse>(text, from, "best_pulse", strongest));
    s.kinds.push_back(summarize_tag<triplet>(text, from, "best_triplet", strongest));
    return s;
}

std::string format_result_summary(const result_summary& s) {
    std::string out;
    char line[256];
    if (!s.wu_name.empty()) out += "work unit: " + s.wu_name + "\n";
    if (!s.has_frame)
        out += "state: no <result> frame (a run restarted without its earlier result file)\n";
    else if (!s.has_end)
        out += "state: no </result> end (a run stopped, still running, or ended by a result overflow)\n";
    else
        out += "state: complete\n";
    out += "freq in Hz, time as a Julian date, chirp in Hz/s\n";
    for (const result_kind_summary& k : s.kinds) {
        std::snprintf(line, sizeof line, "%-*s %6zu\n", tag_width, k.tag.c_str(), k.count);
        out += line;
        for (const result_record_line& r : k.strongest) {
            char strength[64];
            std::snprintf(strength, sizeof strength, "%s=%.6g", k.strength_name, r.strength);
            std::snprintf(line, sizeof line, "  %-*s freq=%-*.12g time=%-*.8f chirp=%.6g\n", strength_width, strength,
                          freq_width, r.freq, time_width, r.time, r.chirp_rate);
            out += line;
        }
    }
    return out;
}
