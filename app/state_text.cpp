/*
 * Turns the fixed block of the state file into tagged text and reads it back one line at a time.
 * format_fixed_block writes the lines; read_fixed_line tries the tags in turn on a single line,
 * stores what it reads in the block and sets a bit in the caller's state_fixed_seen. The caller
 * passes the same block and mask for each line, then asks the mask whether the block is complete
 * or an optional line was garbled. The numeric readers beneath leave their output untouched when
 * they return false.
 */
#include "app/state_text.h"

#include <boinc/parse.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Digits enough for any double to read back as itself.
constexpr int exact_real_digits = 17;

// Finds the tag anywhere in the line, not only at its start. The result points into the line's own
// buffer, so it holds only while that string lives unchanged.
const char* value_after(const std::string& line, const char* tag) {
    std::string::size_type at = line.find(tag);
    if (at == std::string::npos) return nullptr;
    return line.c_str() + at + std::strlen(tag);
}

// Bits of state_fixed_seen::mask, one per line of the fixed block.
enum fixed_line {
    seen_ncfft = 1u << 0,
    seen_cr = 1u << 1,
    seen_fl = 1u << 2,
    seen_prog = 1u << 3,
    seen_potfreq = 1u << 4,
    seen_potactivity = 1u << 5,
    seen_signal_count = 1u << 6,
    seen_flops = 1u << 7,
    seen_spike_count = 1u << 8,
    seen_autocorr_count = 1u << 9,
    seen_pulse_count = 1u << 10,
    seen_gaussian_count = 1u << 11,
    seen_triplet_count = 1u << 12,
    seen_result_length = 1u << 13,
    seen_result_length_garbled = 1u << 14,
    seen_result_overflow_garbled = 1u << 15,
};
// Bits 0 to 12, the lines that format_fixed_block writes unconditionally. The result length and
// overflow lie outside it because their lines may be absent.
constexpr unsigned always_written = (1u << 13) - 1;

}  // namespace

// Stops at the first character that is not a digit and ignores the rest, so "12</ncfft>" gives 12
// and the end tag is not checked.
bool read_tagged_long(const std::string& line, const char* tag, long long& value) {
    const char* text = value_after(line, tag);
    if (text == nullptr) return false;
    char* end = nullptr;
    errno = 0;
    // The writer never writes a leading 0 or "0x"; automatic base would read
    // a damaged "010" as 8 and "08" as 0.
    long long v = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE) return false;
    value = v;
    return true;
}

// Stricter than read_tagged_long: digits must follow the tag directly and the end tag must follow
// the digits, so a sign, a blank or a cut-off line is refused.
bool read_whole_number_element(const std::string& line, const char* tag, const char* end_tag, long long& value) {
    const char* text = value_after(line, tag);
    if (text == nullptr) return false;
    const char* p = text;
    unsigned long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        // Tests before multiplying, so v never passes LLONG_MAX. With v at 922337203685477580, a
        // final digit 7 gives exactly LLONG_MAX and is accepted, while 8 lowers the limit to
        // 922337203685477579 and is refused.
        if (v > (static_cast<unsigned long long>(LLONG_MAX) - digit) / 10) return false;
        v = v * 10 + digit;
    }
    if (p == text || std::strncmp(p, end_tag, std::strlen(end_tag)) != 0) return false;
    value = static_cast<long long>(v);
    return true;
}

// Reads at full width first, so a number too big for int is refused rather than narrowed to a
// wrong one.
bool read_tagged_int(const std::string& line, const char* tag, int& value) {
    long long v = 0;
    if (!read_tagged_long(line, tag, v) || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

bool read_tagged_real(const std::string& line, const char* tag, double& value) {
    const char* text = value_after(line, tag);
    if (text == nullptr) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    // An underflow to a tiny value is still the value written; only an
    // overflow or a non-finite value is refused.
    if (errno == ERANGE && (v > 1.0 || v < -1.0)) return false;
    // strtod accepts "inf" and "nan" without setting ERANGE, so the range test above does not
    // catch them.
    if (!boinc_is_finite(v)) return false;
    value = v;
    return true;
}

std::string exact_real(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", exact_real_digits, value);
    return text;
}

std::string format_fixed_block(const state_fixed_block& b) {
    double stored_progress = b.progress > stored_progress_ceiling ? stored_progress_ceiling : b.progress;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "<ncfft>%d</ncfft>\n"
                  "<cr>%e</cr>\n"
                  "<fl>%d</fl>\n"
                  "<prog>%.8f</prog>\n"
                  "<potfreq>%d</potfreq>\n"
                  "<potactivity>%d</potactivity>\n"
                  "<signal_count>%d</signal_count>\n"
                  "<flops>%f</flops>\n"
                  "<spike_count>%d</spike_count>\n"
                  "<autocorr_count>%d</autocorr_count>\n"
                  "<pulse_count>%d</pulse_count>\n"
                  "<gaussian_count>%d</gaussian_count>\n"
                  "<triplet_count>%d</triplet_count>\n",
                  b.ncfft, b.chirp_rate, b.fft_len, stored_progress, b.potfreq, b.potactivity,
                  b.signal_count, b.flops, b.spike_count, b.autocorr_count, b.pulse_count,
                  b.gaussian_count, b.triplet_count);
    std::string out = text;
    // A negative length means there is none to record, and the line is left out; 0 is still
    // written.
    if (b.result_length >= 0) {
        std::snprintf(text, sizeof text, "<result_length>%lld</result_length>\n", b.result_length);
        out += text;
    }
    // Written only when set, so a missing line leaves the reader's block with whatever value the
    // caller gave it.
    if (b.result_overflow) out += "<result_overflow>1</result_overflow>\n";
    return out;
}

// Needs every unconditional line to have been read at least once, in whatever order.
bool state_fixed_seen::complete() const { return (mask & always_written) == always_written; }

bool state_fixed_seen::result_length_met() const { return (mask & seen_result_length) != 0; }

bool state_fixed_seen::result_length_garbled() const { return (mask & seen_result_length_garbled) != 0; }

bool state_fixed_seen::result_overflow_garbled() const { return (mask & seen_result_overflow_garbled) != 0; }

// Returns true when the line was taken, even if it was a garbled length or overflow. A counter
// that fails to read falls through to false and leaves its bit unset, which keeps complete()
// false. A repeated line overwrites the earlier value, but a garbled bit once set stays set.
bool read_fixed_line(const std::string& line, state_fixed_block& b, state_fixed_seen& seen) {
    double ignored_real = 0.0;
    int ignored_int = 0;
    struct int_line { const char* tag; int* value; unsigned bit; };
    // The reader's order: the first tag that reads cleanly takes the line.
    if (read_tagged_int(line, "<ncfft>", b.ncfft)) { seen.mask |= seen_ncfft; return true; }
    if (read_tagged_real(line, "<cr>", ignored_real)) { b.chirp_rate = ignored_real; seen.mask |= seen_cr; return true; }
    if (read_tagged_int(line, "<fl>", ignored_int)) { b.fft_len = ignored_int; seen.mask |= seen_fl; return true; }
    if (read_tagged_real(line, "<prog>", b.progress)) { seen.mask |= seen_prog; return true; }
    const int_line ints[] = {
        {"<potfreq>", &b.potfreq, seen_potfreq},
        {"<potactivity>", &b.potactivity, seen_potactivity},
        {"<signal_count>", &b.signal_count, seen_signal_count},
    };
    for (const int_line& l : ints) {
        if (read_tagged_int(line, l.tag, *l.value)) { seen.mask |= l.bit; return true; }
    }
    if (read_tagged_real(line, "<flops>", b.flops)) { seen.mask |= seen_flops; return true; }
    const int_line counts[] = {
        {"<spike_count>", &b.spike_count, seen_spike_count},
        {"<autocorr_count>", &b.autocorr_count, seen_autocorr_count},
        {"<pulse_count>", &b.pulse_count, seen_pulse_count},
        {"<gaussian_count>", &b.gaussian_count, seen_gaussian_count},
        {"<triplet_count>", &b.triplet_count, seen_triplet_count},
    };
    for (const int_line& l : counts) {
        if (read_tagged_int(line, l.tag, *l.value)) { seen.mask |= l.bit; return true; }
    }
    // The length decides how much of the result file is kept, so it is read
    // strictly: anything but a whole number marks the state file unusable.
    if (line.find("<result_length>") != std::string::npos) {
        if (read_whole_number_element(line, "<result_length>", "</result_length>", b.result_length))
            seen.mask |= seen_result_length;
        else
            seen.mask |= seen_result_length_garbled;
        return true;
    }
    // Whether the run ended at its overflow decides whether a restart
    // searches at all, so it is read strictly too.
    if (line.find("<result_overflow>") != std::string::npos) {
        long long value = 0;
        // The reader accepts no sign, so value is 0 or more here and this test leaves just 0 and
        // 1; a 2 counts as garbled.
        if (read_whole_number_element(line, "<result_overflow>", "</result_overflow>", value) && value <= 1)
            b.result_overflow = value == 1;
        else
            seen.mask |= seen_result_overflow_garbled;
        return true;
    }
    return false;
}
