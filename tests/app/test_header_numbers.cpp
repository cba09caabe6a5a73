// The numeric header fields the run uses are judged from their text, held
// against the record reader: every number element of a generated header is
// given texts the reader takes for another value than they say (NaN and the
// infinities, which it reads as 0; reals that overflow; integers that are
// not whole numbers of 64 bits, of which it takes the leading digits), and
// the check must name exactly those the run uses. Text without a number,
// fields the run only carries and elements the reader never takes pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/header_numbers.h"
#include "quorvex_run.h"
#include "schema/workunit.h"

namespace {

std::string header_text() {
    wu_config config = small_wu_config();
    set_key(config, "chirps", "10:4088,20:8");
    return work_unit_text(config);
}

// One element of the header that holds text and no element: where its
// value lies, and the elements around it, outermost first.
struct leaf {
    std::string name;
    std::vector<std::string> path;
    std::string::size_type value_at;
    std::string::size_type value_size;
};

std::vector<leaf> header_leaves(const std::string& text) {
    std::vector<leaf> leaves;
    std::vector<std::string> open;
    const std::string::size_type end = text.find("</workunit_header>");
    for (std::string::size_type at = text.find('<'); at < end; at = text.find('<', at + 1)) {
        const std::string::size_type gt = text.find('>', at);
        if (text[at + 1] == '/') {
            if (!open.empty()) open.pop_back();
            continue;
        }
        const std::string name = text.substr(at + 1, gt - at - 1);
        const std::string::size_type next = text.find('<', gt);
        if (text.compare(next, name.size() + 3, "</" + name + ">") == 0) {
            leaves.push_back({name, open, gt + 1, next - gt - 1});
            at = next;  // past its end tag
        } else {
            open.push_back(name);
        }
    }
    return leaves;
}

std::string with_value(std::string text, const leaf& l, const std::string& value) {
    return text.replace(l.value_at, l.value_size, value);
}

// The header as the record reader makes it, written back.
std::string reread(const std::string& text) {
    const workunit_header header(text, "workunit_header");
    return header.print_xml(1, 0, 0, "workunit_header");
}

// The numbers the run never reads: it carries them, copies them and writes
// them back, whatever they hold. Every other number of the header is used.
bool carried(const leaf& l) {
    static const std::set<std::string> carried_records = {"tape_info", "recorder_cfg"};
    static const std::set<std::string> carried_columns = {
        // header and group
        "workunit_header/name", "workunit_header/sb_id", "group_info/name", "group_info/sb_id",
        "group_info/iq_modified", "group_info/alfa_filter_bank",
        // sky position at the ends of the recording (the track is what is read)
        "data_desc/start_ra", "data_desc/start_dec", "data_desc/end_ra", "data_desc/end_dec",
        // the receiver's site and shape
        "receiver_cfg/z8_id", "receiver_cfg/latitude", "receiver_cfg/longitude", "receiver_cfg/elevation",
        "receiver_cfg/diameter", "receiver_cfg/az_orientation", "receiver_cfg/array_az_ellipse",
        "receiver_cfg/array_za_ellipse", "receiver_cfg/array_angle", "receiver_cfg/min_vgc",
        // how the splitter cut the recording
        "splitter_cfg/version", "splitter_cfg/fft_len", "splitter_cfg/samples_per_wu", "splitter_cfg/highpass",
        "splitter_cfg/pfb_ntaps", "splitter_cfg/pfb_width_factor",
        // limits of the analysis nothing reads
        "analysis_cfg/spikes_per_spectrum", "analysis_cfg/max_spikes", "analysis_cfg/max_autocorr",
        "analysis_cfg/max_gaussians", "analysis_cfg/max_pulses", "analysis_cfg/max_triplets",
        "analysis_cfg/keyuniq",
        "subband_desc/number",
    };
    for (const std::string& record : l.path)
        if (carried_records.count(record)) return true;
    return carried_columns.count(l.path.back() + "/" + l.name) != 0;
}

const char* skip_blanks_and_sign(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') ++p;
    return p;
}

// What a value text says, read by the C library (not by the record reader):
// the refusal it calls for, "" for none. A text that begins no number reads
// as 0 and passes. A real must be finite; an integer must be blanks, an
// optional sign, decimal digits and blanks, within 64 bits. The value text
// ends at the next "<".
std::string verdict_on(std::string value, bool real) {
    value = value.substr(0, value.find('<'));
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(value.c_str(), &end);
    if (end == value.c_str()) return "";
    const bool spelled = std::isalpha(static_cast<unsigned char>(*skip_blanks_and_sign(value.c_str()))) != 0;
    if (spelled || (real && !std::isfinite(number))) return " is not finite";
    if (real) return "";
    const char* p = skip_blanks_and_sign(value.c_str());
    const char* const digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    const char* const after_digits = p;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (after_digits == digits || *p != '\0') return " is not a whole number";
    errno = 0;
    (void)std::strtoll(value.c_str(), nullptr, 10);
    return errno == ERANGE ? " is outside the 64-bit range" : "";
}

// Whether `message` names the element: its name stands in it as a whole
// name ("swi.subband_center" names "center", not "center_freq").
bool names(const std::string& message, const std::string& element) {
    for (std::string::size_type at = message.find(element); at != std::string::npos;
         at = message.find(element, at + 1)) {
        const std::string::size_type after = at + element.size();
        if (after == message.size() || !(std::isalnum(static_cast<unsigned char>(message[after])) || message[after] == '_'))
            return true;
    }
    return false;
}

// Texts for every number element; what each must give follows from the text
// and the column's kind (verdict_on).
const std::vector<std::string> mutations = {
    // NaN and the infinities as the C library spells them
    "nan", "-NaN", "nan(12)", "inf", "+Inf", "INFINITY", "  \n\t-infinity", "infinite",
    // reals beyond a double, and below its smallest
    "1e400", "-1e400", "-1.5e309", "  99e999", "1e-400", "1e-300",
    // not whole numbers, or beyond 64 bits
    "1e300", "12.0", "1e3", ".5", "0x10", "12abc", "4 2", "7e", "99999999999999999999",
    "-9223372036854775809",
    // whole numbers, blanks and signs as the reader skips them
    "9223372036854775807", "-9223372036854775808", "  42  ", "\n 42\n  ", "+7", "-0", "007",
    "42<x>1e400</x>",
    // no number at all
    "none", "", "-", "+", "in", "abc12", "- 7", "12nan",
};

TEST(HeaderNumbers, AValidHeaderHasNoneThatIsUnusable) { EXPECT_EQ(unusable_header_number(header_text()), ""); }

// Every element of the header that holds a number: its kind is what the
// reader makes of it (a text column keeps letters, an integer drops a
// fraction), and it is refused, named, exactly when the run uses it and its
// text says what the reader would not read.
TEST(HeaderNumbers, EveryNumberTheRunUsesIsRefusedExactlyWhenItsTextIsUnusable) {
    const std::string text = header_text();
    const std::vector<leaf> leaves = header_leaves(text);
    ASSERT_GT(leaves.size(), 80u);
    int used = 0, integers = 0;
    for (const leaf& l : leaves) {
        SCOPED_TRACE(l.path.back() + "/" + l.name + " at " + std::to_string(l.value_at));
        if (reread(with_value(text, l, "zq")).find(">zq<") != std::string::npos) continue;  // text column
        const bool real = reread(with_value(text, l, "2.5")) != reread(with_value(text, l, "2"));
        const bool uses = !carried(l);
        used += uses;
        integers += uses && !real;
        for (const std::string& value : mutations) {
            SCOPED_TRACE("value \"" + value + "\"");
            const std::string mutated = with_value(text, l, value);
            const std::string why = unusable_header_number(mutated);
            const std::string expected = uses ? verdict_on(value, real) : "";
            if (expected.empty()) {
                EXPECT_EQ(why, "");
            } else {
                EXPECT_TRUE(names(why, l.name)) << why;
                EXPECT_EQ(why.substr(why.size() - std::min(why.size(), expected.size())), expected) << why;
            }
            // What passes as a whole number is read as exactly that number.
            if (!real && expected.empty() && verdict_on(value, false).empty() &&
                std::strtod(value.substr(0, value.find('<')).c_str(), nullptr) != 0.0) {
                const long long number = std::strtoll(value.c_str(), nullptr, 10);
                EXPECT_EQ(reread(mutated), reread(with_value(text, l, std::to_string(number))));
            }
        }
    }
    // Both kinds were met among the numbers the run uses.
    EXPECT_GT(integers, 0);
    EXPECT_GT(used - integers, 0);
}

// Elements the reader does not take for the column: one nested in another
// column's element, one after the column's own, one outside any list entry,
// and a text with no header element.
TEST(HeaderNumbers, ElementsTheReaderNeverTakesPass) {
    const std::string text = header_text();
    const std::vector<leaf> leaves = header_leaves(text);
    auto value_of = [&](const std::string& name, const std::string& value) {
        for (const leaf& l : leaves)
            if (l.name == name) return with_value(text, l, value);
        ADD_FAILURE() << name;
        return text;
    };
    std::string outside = text;
    outside.insert(outside.find("</coords>"), "<ra>nan</ra>");
    struct pass_case {
        const char* what;
        std::string text;
    } cases[] = {
        {"nested in an earlier column", value_of("max_signals", "30<credit_rate>nan</credit_rate>")},
        {"nested in an integer after its digits", value_of("max_signals", "30<triplet_max>1e400</triplet_max>")},
        {"after the column's own element",
         value_of("max_spikes", "0</max_spikes><spike_thresh>nan</spike_thresh><max_spikes>0")},
        {"a coordinate outside any entry", outside},
        {"no header element", "<workunit_headers><spike_thresh>nan</spike_thresh></workunit_headers>"},
    };
    for (const pass_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(unusable_header_number(c.text), "");
    }
}

}  // namespace
