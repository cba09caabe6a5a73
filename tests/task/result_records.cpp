/*
 * Turns a result file into counted records plus a list of format faults, and describes how two
 * such files differ. read_result_records walks the lines once, gathers each element up to its end
 * tag, strips what may vary between equal runs, and counts the resulting text in a map.
 * record_difference reads both texts this way and compares the maps, so the order of the records
 * does not matter but their number does.
 */
#include "result_records.h"

#include <regex>
#include <set>
#include <sstream>

namespace {

const std::set<std::string> signal_tags = {"spike", "autocorr", "gaussian", "pulse", "triplet"};
const std::set<std::string> best_tags = {"best_spike", "best_autocorr", "best_gaussian", "best_pulse",
                                         "best_triplet"};

// Strips blanks only; a line of nothing but blanks becomes "".
std::string without_leading_blanks(const std::string& line) {
    std::string::size_type first = line.find_first_not_of(' ');
    return first == std::string::npos ? "" : line.substr(first);
}

std::string without_white_space(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') out += c;
    return out;
}

// Every " length=N" attribute of `text` as " length=".
std::string without_encoded_lengths(const std::string& text) {
    // Static, so the expression is compiled once and not for each record.
    static const std::regex length_attribute("length=[0-9]+");
    return std::regex_replace(text, length_attribute, "length=");
}

// "tag" of a line "<tag>", or "".
std::string start_tag(const std::string& line) {
    // The shortest start tag has three characters, such as "<a>"; end tags are refused here.
    if (line.size() < 3 || line.front() != '<' || line.back() != '>' || line[1] == '/') return "";
    const std::string tag = line.substr(1, line.size() - 2);
    // A line such as "<a>1</a>" leaves "a>1</a", which holds other brackets and so is no start
    // tag; a tag with attributes fails on its blank.
    return tag.find_first_of(" <>/") == std::string::npos ? tag : "";
}

// The first record of `records` and its count, as a short text.
std::string first_of(const std::map<std::string, int>& records) {
    if (records.empty()) return "";
    std::string text = records.begin()->first;
    if (text.size() > 400) text = text.substr(0, 400) + "...";
    return text;
}

// Writes nothing when both maps agree, which record_difference relies on.
void compare(std::ostringstream& out, const char* what, const std::map<std::string, int>& want,
             const std::map<std::string, int>& got) {
    std::map<std::string, int> missing, extra;
    int missing_count = 0, extra_count = 0;
    for (const auto& [text, n] : want) {
        auto found = got.find(text);
        const int has = found == got.end() ? 0 : found->second;
        // With 3 wanted and 1 found, 2 are missing; with 1 wanted and 2 found, the next line
        // counts 1 extra.
        if (has < n) missing[text] = n - has, missing_count += n - has;
        if (has > n) extra[text] = has - n, extra_count += has - n;
    }
    for (const auto& [text, n] : got) {
        // The loop above visits only the wanted texts, so records found in `got` alone are added
        // here, with their full count.
        if (want.count(text) == 0) extra[text] = n, extra_count += n;
    }
    if (missing_count) out << missing_count << " " << what << " missing, such as:\n" << first_of(missing) << "\n";
    if (extra_count) out << extra_count << " " << what << " extra or doubled, such as:\n" << first_of(extra) << "\n";
}

}  // namespace

result_records read_result_records(const std::string& text) {
    result_records r;
    std::istringstream in(text);
    std::string raw;
    int line_number = 0;
    int results = 0, headers = 0, versions = 0, ends = 0;
    bool after_end = false;
    // The first few faults tell what went wrong; the rest are counted.
    constexpr std::size_t faults_shown = 5;
    int faults_not_shown = 0;
    auto fault = [&](const std::string& what) {
        if (r.faults.size() < faults_shown)
            r.faults.push_back("line " + std::to_string(line_number) + ": " + what);
        else
            ++faults_not_shown;
    };
    while (std::getline(in, raw)) {
        ++line_number;
        const std::string line = without_leading_blanks(raw);
        // Even an empty line after the end is a fault. A single closing line feed makes no further
        // line for getline, so it is checked separately at the end.
        if (after_end) {
            fault("text after </result>");
            break;
        }
        if (line.empty()) continue;  // a Gaussian or pulse record is followed by an empty line
        if (line == "<result>") {
            if (++results > 1 || line_number != 1) fault("a second <result> or one not on the first line");
            continue;
        }
        if (line == "</result>") {
            ++ends;
            after_end = true;
            continue;
        }
        // Only the start is compared, because the version stands on the same line as its tag.
        if (line.rfind("<quorvex_version>", 0) == 0) {
            ++versions;
            continue;
        }
        const std::string tag = start_tag(line);
        const bool is_signal = signal_tags.count(tag) != 0;
        const bool is_best = best_tags.count(tag) != 0;
        if (!is_signal && !is_best && tag != "workunit_header") {
            fault("text outside any record: " + line.substr(0, 80));
            continue;
        }
        // The element up to its end tag, each line without its leading blanks.
        const std::string end = "</" + tag + ">";
        // Taken now, because the loop below overwrites `raw` with the element's further lines.
        const bool indented = raw.compare(0, 2, "  ") == 0;
        std::string element = line + "\n";
        bool closed = false;
        while (std::getline(in, raw)) {
            ++line_number;
            const std::string inner = without_leading_blanks(raw);
            element += inner + "\n";
            // The whole line must be the end tag, so nested elements simply become part of the
            // record.
            if (inner == end) {
                closed = true;
                break;
            }
        }
        // The search for the end tag has used up the text, so there is nothing left to read.
        if (!closed) {
            fault("<" + tag + "> has no end");
            break;
        }
        // A record's arrays (x-csv) break their lines by the width left after the
        // indentation, so a restarted run, which writes at another level, breaks
        // them elsewhere (and counts another length of encoded text): records are
        // compared without any blanks or line feeds, and without that length.
        element = without_encoded_lengths(without_white_space(element));
        if (tag == "workunit_header") {
            ++headers;
        } else if (is_signal) {
            // Equal records share one entry with a higher count, so a doubled signal shows up in
            // the comparison.
            ++r.signals[element];
            ++r.signal_count;
            if (indented) ++r.indented_signals;
        } else {
            ++r.best[element];
        }
    }
    // These totals are added directly, past the limit of five, so they appear however many faults
    // came before.
    if (faults_not_shown) r.faults.push_back("and " + std::to_string(faults_not_shown) + " more faults");
    if (results != 1) r.faults.push_back(std::to_string(results) + " <result> lines");
    if (headers != 1) r.faults.push_back(std::to_string(headers) + " work-unit headers");
    if (versions != 1) r.faults.push_back(std::to_string(versions) + " version elements");
    if (ends != 1) r.faults.push_back(std::to_string(ends) + " </result> lines");
    if (!text.empty() && text.back() == '\n') r.faults.push_back("a line feed after </result>");
    return r;
}

// An empty answer means that the records agree and neither text has a fault; two texts with the
// same fault still give a report.
std::string record_difference(const std::string& want_text, const std::string& got_text) {
    const result_records want = read_result_records(want_text);
    const result_records got = read_result_records(got_text);
    std::ostringstream out;
    for (const std::string& f : want.faults) out << "reference: " << f << "\n";
    for (const std::string& f : got.faults) out << "result: " << f << "\n";
    compare(out, "signal records", want.signals, got.signals);
    compare(out, "best records", want.best, got.best);
    // The totals go only into a report that already has content, so that "" keeps its meaning.
    if (!out.str().empty()) {
        out << "(the reference holds " << want.signal_count << " signal records, the result " << got.signal_count
            << ")\n";
    }
    return out.str();
}
