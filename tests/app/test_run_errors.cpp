// Error exits of the built program: each failure prints its code, message,
// location, file and line into the log and ends with status -code, on
// malformed work units too, and never with a sanitizer report.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvex_run.h"
#include "tools/wu_writer.h"

namespace {

// Builds the block of log text that one error prints, so that a test can search for all of it at
// once. The code goes in positive and comes out with a minus sign: code 6 with bad_header,
// "swi.ifft_len <= 0", "qvex_header" and 220 gives "Quorvex error -6 Bad workunit header", then
// the location on a line of its own, "File: qvex_header", "Line: 220" and an empty line.
std::string error_text(int code, const std::string& message, const std::string& location,
                       const std::string& file, int line) {
    // Exactly one line feed is added after the location. A location that brings its own, as
    // not_regular does, therefore leaves an empty line before "File:", and the expected text must
    // keep it.
    return "Quorvex error -" + std::to_string(code) + " " + message + "\n" + location + "\n" +
           "File: " + file + "\nLine: " + std::to_string(line) + "\n\n";
}

// A process that exits with -code shows its parent only the low 8 bits. Code 6 becomes 250, code
// 112 becomes 144 and code 108 becomes 148. The mask matters for code 0, where 256 - 0 has to come
// back as 0, the status of a run that succeeds.
int exit_status_of(int code) { return (256 - code) & 255; }

// Changes the first place where `from` stands and leaves later ones alone. A pattern that is not
// there fails the test, since the case would otherwise run on an unedited work unit and test
// nothing. The ASSERT needs a function that returns void, and it leaves this function only: the
// caller goes on with the text as it was.
void replace_once(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    // Only the matched characters go, so what follows them stays. Putting "<time>1e999" in place
    // of "<time>" leaves the old digits behind the new ones: an old 2461041.4 would then read
    // 1e9992461041.4, which still overflows a double.
    text.replace(at, from.size(), to);
}

// The text of small_wu_config's data element holding `count` stored bytes.
std::string data_element_of(std::size_t count, const std::string& keyword = "x-quorvex") {
    std::string element, error;
    // The fill byte is not zero, which the padding cases depend on. With a header that announces
    // 4094 samples, n - 1 = 4095 bytes put a 0x5a where only padding may stand and the run must
    // fail, while n - 2 = 4094 bytes fit the header and the run must succeed.
    std::vector<unsigned char> bytes(count, 0x5a);
    // This is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
    // value. After a failure the caller still gets whatever `element` holds, and the writer's own
    // error text is in the test output.
    EXPECT_TRUE(wu_data_element(keyword, bytes, element, error)) << error;
    // Callers cut the work unit at "<data " and append this element, so whatever stood after the
    // old data goes away with it.
    return element;
}

// An edit that puts `value` in place of the text of the element `name`, the
// `nth` one (from 0) of that name in the work unit.
std::function<void(std::string&)> element_text(const std::string& name, const std::string& value, int nth = 0) {
    // The captures are copies, because the returned function is called long after the arguments,
    // often temporaries in a table row, are gone.
    return [name, value, nth](std::string& t) {
        // The closing bracket is part of the search text, so that "time" finds "<time>" and not
        // "<time_recorded_jd>". An element whose start tag carries attributes is not found this
        // way.
        const std::string start = "<" + name + ">";
        std::string::size_type at = t.find(start);
        // Each step looks from one character past the last match, so nth = 2 takes two steps and
        // ends at the third element. The test against npos must stay in the loop condition: npos +
        // 1 wraps round to 0, and the search would start again at the first element instead of
        // reporting that there are too few.
        for (int i = 0; i < nth && at != std::string::npos; ++i) at = t.find(start, at + 1);
        // Fewer than nth + 1 elements of that name fail the test here, before the text is touched.
        ASSERT_NE(at, std::string::npos) << name;
        // Moves from the start tag to the first character after it, so that the tag itself
        // survives the replacement.
        at += start.size();
        // Replaces everything up to the next "<", blanks and line feeds included. The value goes
        // in as it stands, without escaping, and may be longer or shorter than the old one. For
        // "<ra>", a text of "12.5" becomes "1e400" and the end tag stays in place.
        t.replace(at, t.find('<', at) - at, value);
    };
}

// One row of the table: how to spoil a work unit and what the run must then say. The test applies
// the members in a fixed order: configure changes the settings, the text is made from them, edit
// changes that text, and place or beside touch the directory last. The rows are written as
// positional initialisers, so a new member belongs at the end with a default, or every row has to
// change.
struct failure_case {
    const char* name;
    // Called without a check for null, as edit is too; a row with nothing to change passes as_is
    // or unchanged.
    std::function<void(wu_config&)> configure;     // the work unit's settings
    // Meant for damage the settings cannot express, such as a cut file, a missing tag or a number
    // spelled in an odd way.
    std::function<void(std::string&)> edit;        // then its text
    // Written without its sign; error_text and exit_status_of both turn it into what the run
    // shows.
    int code;                                      // 0: the run succeeds
    // The message, location, file and line are compared only when code is not 0, so rows for runs
    // that succeed leave them empty.
    std::string message;
    // For most header errors this is the text of the check that failed, which is what tells one
    // code 6 from another, since they share their message, file and line.
    std::string location;
    std::string file;
    // Compared as part of the printed text, so it has to equal the number the program reports for
    // that error.
    int line;
    // Searched for in successful runs as well as failed ones. It pins down details the error block
    // lacks: a header_bits of 1e15 must be reported as bit depth 2147483647, the largest int, and
    // a credit_rate without a number must show a multiplier of 2.85.
    std::string also;                              // another text the log holds
    // Puts something other than the text in the work unit's place; null:
    // the text is written as "work_unit.qvx".
    std::function<void(const work_dir&)> place = nullptr;
    // Puts something beside the work unit (in the result file's place).
    std::function<void(const work_dir&)> beside = nullptr;
};

// The message that goes with code 6 throughout the table.
const std::string bad_header = "Bad workunit header";
// The location of several different faults: a missing or misspelt data type, no header at all, an
// empty file and a sample count of 0. The log does not tell these apart, so only the case name
// does. The text is compared character by character, blanks included.
const std::string header_check = "!swi.data_type || !found || !swi.nsamples";
// The line feed at the end belongs to the location the program prints; without it the block from
// error_text would lack an empty line and match nothing.
const std::string not_regular = "(work_unit.qvx) in read_wu_state(): not a regular file\n";
// Names the result file as the run was given it. The case that goes through a soft link spells out
// its own text instead, because there the log names the link's target.
const std::string result_not_regular = "(result.qvx) in qvex_init_state(): not a regular file\n";
// Shared by all the cases in which the chirps entries leave no step to search, whether they are
// absent, masked out, negative or damaged.
const std::string no_plan = "swi.analysis_cfg.chirps: no chirp rate and FFT length to search";

// Makes the configure step for a row that changes a single setting; rows that change several use a
// lambda with several set_key calls. The change is made before the text is written, so the work
// unit is still one the writer produced.
std::function<void(wu_config&)> with(const std::string& key, const std::string& value) {
    return [key, value](wu_config& c) { set_key(c, key, value); };
}

// These two do nothing but are real functions. The test calls both steps unconditionally, and
// calling an empty std::function throws std::bad_function_call.
const std::function<void(std::string&)> unchanged = [](std::string&) {};
const std::function<void(wu_config&)> as_is = [](wu_config&) {};

// small_wu_config's samples: 4096 of 8 bits, so 4096 stored bytes.
constexpr std::size_t n = 4096;

// The table of broken work units, with a few odd but valid ones that must still succeed. Each row
// starts from small_wu_config and should break one thing only, because just one error may appear
// in the log: a setting that also upsets another check could be reported under that check's text.
// That is why some rows change the chirps together with the FFT lengths.
std::vector<failure_case> failure_cases() {
    // Many numbers sit just past a limit. 268435456 samples is one more than INT_MAX / 8 =
    // 268435455. An ifft_len of 4294967304 is 2^32 + 8, which would read as 8 if cut to 32 bits.
    // FFT lengths are a mask of powers of two: 4088 is 8 to 2048, 12280 adds 8192, which exceeds
    // the 4096 samples, 4092 adds 4, and 1099511627784 is 2^40 + 8. A chirps entry is
    // chirp_limit:fft_len_flags, so "30:3" names the lengths 1 and 2.
    return {
        // The header's own check.
        {"data type in other case", with("data_type", "Encoded"), unchanged, 6, bad_header, header_check, "qvex_header", 220, ""},
        {"data type with a blank", with("data_type", "encoded "), unchanged, 6, bad_header, header_check, "qvex_header", 220, ""},
        {"no data type", with("data_type", ""), unchanged, 6, bad_header, header_check, "qvex_header", 220, ""},
        {"no samples", with("header_nsamples", "0"), unchanged, 6, bad_header, header_check, "qvex_header", 220, ""},
        {"no header element", as_is, [](std::string& t) { t = t.substr(t.find("<data ")); }, 6, bad_header, header_check, "qvex_header", 220, ""},
        {"empty file", as_is, [](std::string& t) { t.clear(); }, 6, bad_header, header_check, "qvex_header", 220, ""},
        {"not a work unit", as_is, [](std::string& t) { t = std::string("\x01\x02<workunit_headers>\0\xff", 22) + std::string(300, 'z'); }, 6, bad_header, header_check, "qvex_header", 220, ""},
        {"header cut before its data type", as_is, [](std::string& t) { t.resize(t.find("<data_type>")); }, 6, bad_header, header_check, "qvex_header", 220, ""},
        // Values the run's sizes, loops and divisions depend on.
        {"negative samples", with("header_nsamples", "-2"), unchanged, 6, bad_header, "swi.nsamples > INT_MAX / 8", "qvex_header", 220, ""},
        {"samples beyond an int of bytes", with("header_nsamples", "268435456"), unchanged, 6, bad_header, "swi.nsamples > INT_MAX / 8", "qvex_header", 220, ""},
        {"ifft_len 0", with("ifft_len", "0"), unchanged, 6, bad_header, "swi.ifft_len <= 0", "qvex_header", 220, ""},
        {"ifft_len negative", with("ifft_len", "-8"), unchanged, 6, bad_header, "swi.ifft_len <= 0", "qvex_header", 220, ""},
        {"sample rate 0", with("sample_rate", "0"), unchanged, 6, bad_header, "swi.subband_sample_rate <= 0", "qvex_header", 220, ""},
        {"sample rate negative", with("sample_rate", "-9765.625"), unchanged, 6, bad_header, "swi.subband_sample_rate <= 0", "qvex_header", 220, ""},
        {"subband centre 0", with("subband_center", "0"), unchanged, 6, bad_header, "swi.subband_center <= 0", "qvex_header", 220, ""},
        {"beam width 0", with("beam_width", "0"), unchanged, 6, bad_header, "swi.receiver_cfg.beam_width <= 0", "qvex_header", 220, ""},
        {"beam width negative", with("beam_width", "-0.1"), unchanged, 6, bad_header, "swi.receiver_cfg.beam_width <= 0", "qvex_header", 220, ""},
        {"beam width not a number", as_is, [](std::string& t) { replace_once(t, "<beam_width>0.1<", "<beam_width>nan<"); }, 6, bad_header, "swi.receiver_cfg.beam_width is not finite", "qvex_header", 220, ""},
        {"beam width without a number", as_is, [](std::string& t) { replace_once(t, "<beam_width>0.1<", "<beam_width>wide<"); }, 6, bad_header, "swi.receiver_cfg.beam_width <= 0", "qvex_header", 220, ""},
        {"receiver centre 0", with("receiver_center_freq", "0"), unchanged, 6, bad_header, "swi.receiver_cfg.center_freq <= 0", "qvex_header", 220, ""},
        {"one track point", with("track_points", "1"), unchanged, 6, bad_header, "swi.num_coords < 2", "qvex_header", 220, ""},
        {"no track", with("track_points", "0"), unchanged, 6, bad_header, "swi.num_coords < 2", "qvex_header", 220, ""},
        {"track points at one time", [](wu_config& c) { set_key(c, "track_points", "3"); set_key(c, "track_span_days", "0"); }, unchanged, 6, bad_header, "times in swi.coords do not increase", "qvex_header", 220, ""},
        {"track times that go back", as_is, element_text("time", "2461041.4", 1), 6, bad_header, "times in swi.coords do not increase", "qvex_header", 220, ""},
        {"track times that go back at the end", as_is, element_text("time", "2461041.500001", 2), 6, bad_header, "times in swi.coords do not increase", "qvex_header", 220, ""},
        {"no FFT lengths", with("analysis_fft_lengths", "0"), unchanged, 6, bad_header, "swi.analysis_cfg.analysis_fft_lengths", "qvex_header", 220, ""},
        {"FFT length 2^31", with("analysis_fft_lengths", "2147483648"), unchanged, 6, bad_header, "swi.analysis_cfg.analysis_fft_lengths", "qvex_header", 220, ""},
        {"FFT length 2^40 beside valid ones", with("analysis_fft_lengths", "1099511627784"), unchanged, 6, bad_header, "swi.analysis_cfg.analysis_fft_lengths", "qvex_header", 220, ""},
        {"negative FFT-length mask", with("analysis_fft_lengths", "-8"), unchanged, 6, bad_header, "swi.analysis_cfg.analysis_fft_lengths", "qvex_header", 220, ""},
        // Values the search plan and the power-over-time searches divide by,
        // walk over or size arrays with.
        {"chirp resolution 0", with("chirp_resolution", "0"), unchanged, 6, bad_header, "swi.analysis_cfg.chirp_resolution <= 0", "qvex_header", 220, ""},
        {"chirp resolution negative", with("chirp_resolution", "-0.333"), unchanged, 6, bad_header, "swi.analysis_cfg.chirp_resolution <= 0", "qvex_header", 220, ""},
        {"pulse_beams 0", with("pulse_beams", "0"), unchanged, 6, bad_header, "swi.analysis_cfg.pulse_beams <= 0", "qvex_header", 220, ""},
        {"pulse_min 0", with("pulse_min", "0"), unchanged, 6, bad_header, "swi.analysis_cfg.pulse_min <= 0", "qvex_header", 220, ""},
        {"pulse_max 0", with("pulse_max", "0"), unchanged, 6, bad_header, "swi.analysis_cfg.pulse_max <= 0", "qvex_header", 220, ""},
        {"triplet_min 0", with("triplet_min", "0"), unchanged, 6, bad_header, "swi.analysis_cfg.triplet_min <= 0", "qvex_header", 220, ""},
        {"gauss_pot_length 0", with("gauss_pot_length", "0"), unchanged, 6, bad_header, "swi.analysis_cfg.gauss_pot_length <= 0", "qvex_header", 220, ""},
        {"gauss_pot_length above 65536", with("gauss_pot_length", "65537"), unchanged, 6, bad_header, "swi.analysis_cfg.gauss_pot_length > 65536", "qvex_header", 220, ""},
        {"pulse_pot_length above 65536", with("pulse_pot_length", "65537"), unchanged, 6, bad_header, "swi.analysis_cfg.pulse_pot_length not in 0 .. 65536", "qvex_header", 220, ""},
        {"pulse_pot_length negative", with("pulse_pot_length", "-1"), unchanged, 6, bad_header, "swi.analysis_cfg.pulse_pot_length not in 0 .. 65536", "qvex_header", 220, ""},
        {"triplet_pot_length above 65536", with("triplet_pot_length", "65537"), unchanged, 6, bad_header, "swi.analysis_cfg.triplet_pot_length not in 0 .. 65536", "qvex_header", 220, ""},
        {"triplet_pot_length negative", with("triplet_pot_length", "-256"), unchanged, 6, bad_header, "swi.analysis_cfg.triplet_pot_length not in 0 .. 65536", "qvex_header", 220, ""},
        {"FFT length above the samples", with("analysis_fft_lengths", "12280"), unchanged, 6, bad_header, "FFT length > swi.nsamples", "qvex_header", 220, ""},
        {"FFT length 2^30", with("analysis_fft_lengths", "1073741824"), unchanged, 6, bad_header, "FFT length > swi.nsamples", "qvex_header", 220, ""},
        {"FFT length 4 in a power-over-time pair", [](wu_config& c) { set_key(c, "analysis_fft_lengths", "4092"); set_key(c, "chirps", "10:4092"); }, unchanged, 6, bad_header, "swi.analysis_cfg.analysis_fft_lengths: FFT length below 8 in a power-over-time pair", "qvex_header", 220, ""},
        {"infinite chirp limit", as_is, [](std::string& t) { replace_once(t, "<chirp_limit>10<", "<chirp_limit>1e999<"); }, 6, bad_header, "a chirp_limit in swi.analysis_cfg.chirps is not finite", "qvex_header", 220, ""},
        {"chirp step 0", [](wu_config& c) { set_key(c, "true_angle_range", "0"); set_key(c, "pot_min_slew", "0"); }, unchanged, 6, bad_header, "swi.analysis_cfg.chirps: chirp step <= 0", "qvex_header", 220, ""},
        {"chirp rate unit 0", [](wu_config& c) { set_key(c, "true_angle_range", "0"); set_key(c, "pot_min_slew", "0"); set_key(c, "chirps", "10:2048"); }, unchanged, 6, bad_header, "swi.analysis_cfg.chirps: chirp rate unit <= 0", "qvex_header", 220, ""},
        {"chirp rate index beyond an int", with("chirps", "1e12:4088"), unchanged, 6, bad_header, "swi.analysis_cfg.chirps: chirp rate index beyond an int", "qvex_header", 220, ""},
        {"more than 10000000 plan steps", with("chirps", "1e8:2048"), unchanged, 6, bad_header, "swi.analysis_cfg.chirps: more than 10000000 plan steps", "qvex_header", 220, ""},
        // Plans without a step: nothing would be searched, and the result
        // would look complete.
        {"no chirps entry", with("chirps", ""), unchanged, 6, bad_header, no_plan, "qvex_header", 220, ""},
        {"an empty chirps element", as_is, [](std::string& t) { const auto at = t.find("<chirps>"); t.replace(at, t.find("</chirps>") - at, "<chirps>\n      "); }, 6, bad_header, no_plan, "qvex_header", 220, ""},
        {"fft_len_flags 0", with("chirps", "10:0"), unchanged, 6, bad_header, no_plan, "qvex_header", 220, ""},
        {"fft_len_flags naming no analysed length", with("chirps", "10:4096,30:3"), unchanged, 6, bad_header, no_plan, "qvex_header", 220, ""},
        {"every chirp_limit negative", with("chirps", "-1:4088,-0.5:8"), unchanged, 6, bad_header, no_plan, "qvex_header", 220, ""},
        // The entry's element list ends at the unclosed element, so its
        // fft_len_flags is never read.
        {"a bit flipped in a chirp_limit tag", as_is, [](std::string& t) { replace_once(t, "<chirp_limit>", "<cxirp_limit>"); }, 6, bad_header, no_plan, "qvex_header", 220, ""},
        {"one of two entries planned", with("chirps", "-1:4088,0:8"), unchanged, 0, "", "", "", 0, ""},
        // Values that spell no finite number, or overflow a double: read as 0
        // or as infinity, they would give a result that looks valid.
        {"spike_thresh nan", as_is, element_text("spike_thresh", "nan"), 6, bad_header, "swi.analysis_cfg.spike_thresh is not finite", "qvex_header", 220, ""},
        {"autocorr_thresh nan with a payload", as_is, element_text("autocorr_thresh", "NaN(12)"), 6, bad_header, "swi.analysis_cfg.autocorr_thresh is not finite", "qvex_header", 220, ""},
        {"pot_min_slew minus infinity", as_is, element_text("pot_min_slew", "-inf"), 6, bad_header, "swi.analysis_cfg.pot_min_slew is not finite", "qvex_header", 220, ""},
        {"pot_max_slew overflows", as_is, element_text("pot_max_slew", "1e400"), 6, bad_header, "swi.analysis_cfg.pot_max_slew is not finite", "qvex_header", 220, ""},
        {"credit_rate Infinity", as_is, element_text("credit_rate", " +Infinity"), 6, bad_header, "swi.analysis_cfg.credit_rate is not finite", "qvex_header", 220, ""},
        {"max_signals inf", as_is, element_text("max_signals", "inf"), 6, bad_header, "swi.analysis_cfg.max_signals is not finite", "qvex_header", 220, ""},
        {"chirp_limit nan", as_is, element_text("chirp_limit", "nan"), 6, bad_header, "a chirp_limit in swi.analysis_cfg.chirps is not finite", "qvex_header", 220, ""},
        {"recording time nan", as_is, element_text("time_recorded_jd", "nan"), 6, bad_header, "swi.time_recorded_jd is not finite", "qvex_header", 220, ""},
        {"angle range overflows", as_is, element_text("true_angle_range", "1e400"), 6, bad_header, "swi.true_angle_range is not finite", "qvex_header", 220, ""},
        {"subband base overflows", as_is, element_text("base", "1e400"), 6, bad_header, "swi.subband_base is not finite", "qvex_header", 220, ""},
        {"track ra overflows", as_is, element_text("ra", "1e400", 1), 6, bad_header, "an ra in swi.coords is not finite", "qvex_header", 220, ""},
        {"track dec minus infinity", as_is, element_text("dec", "-INF"), 6, bad_header, "a dec in swi.coords is not finite", "qvex_header", 220, ""},
        {"track time nan", as_is, element_text("time", "nan", 2), 6, bad_header, "a time in swi.coords is not finite", "qvex_header", 220, ""},
        // Integers whose text is no whole number of 64 bits: the reader would
        // take their leading digits ("1e400" as 1).
        {"max_signals 1e400", as_is, element_text("max_signals", "1e400"), 6, bad_header, "swi.analysis_cfg.max_signals is not a whole number", "qvex_header", 220, ""},
        {"pulse_fft_max -1e400", as_is, element_text("pulse_fft_max", "-1e400"), 6, bad_header, "swi.analysis_cfg.pulse_fft_max is not a whole number", "qvex_header", 220, ""},
        {"triplet_max 1e400", as_is, element_text("triplet_max", "1e400"), 6, bad_header, "swi.analysis_cfg.triplet_max is not a whole number", "qvex_header", 220, ""},
        {"autocorr_fftlen 1e-300", as_is, element_text("autocorr_fftlen", "1e-300"), 6, bad_header, "swi.analysis_cfg.autocorr_fftlen is not a whole number", "qvex_header", 220, ""},
        {"ifft_len 8.0", as_is, element_text("ifft_len", "8.0"), 6, bad_header, "swi.ifft_len is not a whole number", "qvex_header", 220, ""},
        {"fft_len_flags beyond 64 bits", as_is, element_text("fft_len_flags", "99999999999999999999"), 6, bad_header, "an fft_len_flags in swi.analysis_cfg.chirps is outside the 64-bit range", "qvex_header", 220, ""},
        {"max_signals between blanks with a sign", as_is, element_text("max_signals", " +30 \n "), 0, "", "", "", 0, ""},
        // Finite values that would place signals at values that are not.
        {"a date of 1e300 days and a track ra of 2^31 h", as_is, [](std::string& t) { element_text("time_recorded_jd", "1e300")(t); element_text("ra", "2147483648", 1)(t); }, 6, bad_header, "swi.coords: ra over the recording not finite", "qvex_header", 220, ""},
        {"track dec steps beyond a double", as_is, [](std::string& t) { element_text("dec", "1e308", 0)(t); element_text("dec", "-1e308", 1)(t); }, 6, bad_header, "swi.coords: dec over the recording not finite", "qvex_header", 220, ""},
        {"a recording longer than a float holds", with("sample_rate", "1e-35"), unchanged, 6, bad_header, "swi.subband_sample_rate: recording length not finite", "qvex_header", 220, ""},
        {"a sample rate near the largest double", with("sample_rate", "1.7e308"), unchanged, 6, bad_header, "swi.subband_base: bin frequency not finite", "qvex_header", 220, ""},
        {"a band whose top passes the largest double", [](wu_config& c) { set_key(c, "subband_base", "1.7976931348623e308"); set_key(c, "sample_rate", "1e300"); set_key(c, "analysis_fft_lengths", "1"); set_key(c, "chirps", "10:1"); }, unchanged, 6, bad_header, "swi.subband_base: band edges not finite", "qvex_header", 220, ""},
        {"a chirp drift beyond a double", [](wu_config& c) { set_key(c, "sample_rate", "4e-7"); set_key(c, "chirps", "1e300:4088"); }, unchanged, 6, bad_header, "swi.analysis_cfg.chirps: detection frequency not finite", "qvex_header", 220, ""},
        // Text without a number still reads as 0 (0 stands for 2.85).
        {"credit_rate without a number", as_is, element_text("credit_rate", "unknown"), 0, "", "", "", 0, "Credit multiplier is :  2.85"},
        {"a carried field nan", as_is, element_text("latitude", "nan"), 0, "", "", "", 0, ""},
        // The data element.
        {"no data element", as_is, [](std::string& t) { replace_once(t, "<data ", "<date "); }, 112, "Unknown error", "in qvex_parse_data()", "qvex", 1209, ""},
        {"data without end tag", as_is, [](std::string& t) { replace_once(t, "</data>", "</dat>"); }, 112, "Unknown error", "in qvex_parse_data()", "qvex", 1209, ""},
        {"data without encoding", as_is, [](std::string& t) { replace_once(t, " encoding=\"x-quorvex\"", ""); }, 112, "Unknown error", "in qvex_parse_data()", "qvex", 1209, ""},
        {"file cut inside the data", as_is, [](std::string& t) { t.resize(t.size() - 500); }, 112, "Unknown error", "in qvex_parse_data()", "qvex", 1209, ""},
        {"data one byte short", as_is, [](std::string& t) { t = t.substr(0, t.find("<data ")) + data_element_of(n - 1); }, 7, "Garbled encoded workunit", "in qvex_parse_data()", "qvex", 1209, ""},
        {"empty data", as_is, [](std::string& t) { t = t.substr(0, t.find("<data ")) + data_element_of(0); }, 7, "Garbled encoded workunit", "in qvex_parse_data()", "qvex", 1209, ""},
        {"header claims more samples", with("header_nsamples", "8192"), unchanged, 7, "Garbled encoded workunit", "in qvex_parse_data()", "qvex", 1209, ""},
        {"encoding without a codec", as_is, [](std::string& t) { t = t.substr(0, t.find("<data ")) + data_element_of(n, "x-uuencode"); }, 7, "Garbled encoded workunit", "in qvex_parse_data()", "qvex", 1209, ""},
        {"3 bits per sample", with("header_bits", "3"), unchanged, 7, "Garbled encoded workunit", "in qvex_parse_data()", "qvex", 1209, "Unsupported bit depth (3)\n"},
        {"32 bits per sample", with("header_bits", "32"), unchanged, 7, "Garbled encoded workunit", "in qvex_parse_data()", "qvex", 1209, "Unsupported bit depth (32)\n"},
        {"negative bits per sample", with("header_bits", "-16"), unchanged, 7, "Garbled encoded workunit", "in qvex_parse_data()", "qvex", 1209, "Unsupported bit depth (-16)\n"},
        {"huge bits per sample", with("header_bits", "1e15"), unchanged, 7, "Garbled encoded workunit", "in qvex_parse_data()", "qvex", 1209, "Unsupported bit depth (2147483647)\n"},
        {"ascii lines end early", [](wu_config& c) { set_key(c, "data_type", "ascii"); }, [](std::string& t) { t.resize(t.size() / 2); t.resize(t.rfind('\n') + 1); }, 2, "Can't read from file", "in qvex_parse_data", "qvex", 1182, ""},
        {"ascii with no lines", [](wu_config& c) { set_key(c, "data_type", "ascii"); }, [](std::string& t) { t.resize(t.find("</workunit_header>\n") + 19); }, 2, "Can't read from file", "in qvex_parse_data", "qvex", 1182, ""},
        // Readable work units that look odd.
        {"0 bits read as 2", [](wu_config& c) { set_key(c, "bits", "2"); set_key(c, "header_bits", "0"); }, unchanged, 0, "", "", "", 0, ""},
        {"header claims fewer samples", [](wu_config& c) { set_key(c, "header_nsamples", "1000"); set_key(c, "analysis_fft_lengths", "1016"); }, unchanged, 7, "Garbled encoded workunit", "in qvex_parse_data()", "qvex", 1209, ""},
        {"length attribute too large", as_is, [](std::string& t) { replace_once(t, "<data length=", "<data length=9999999"); }, 0, "", "", "", 0, ""},
        {"length attribute not a number", as_is, [](std::string& t) { const auto at = t.find("<data length="); t.replace(at, t.find(' ', at + 6) - at, "<data length=many"); }, 0, "", "", "", 0, ""},
        {"unknown encoding", as_is, [](std::string& t) { t = t.substr(0, t.find("<data ")) + "<data length=" + std::to_string(n) + " encoding=\"y-unknown\">" + std::string(n, 'Q') + "</data>\n"; }, 7, "Garbled encoded workunit", "in qvex_parse_data()", "qvex", 1209, ""},
        {"ascii lines with no numbers", [](wu_config& c) { set_key(c, "data_type", "ascii"); set_key(c, "nsamples", "8"); set_key(c, "analysis_fft_lengths", "8"); }, [](std::string& t) { t.resize(t.find("</workunit_header>\n") + 19); t += std::string(8, '\n'); }, 0, "", "", "", 0, ""},
        // Input from outside: what stands in the work unit's place, values no
        // arithmetic can use, and data that does not match its header.
        {"work unit is a directory", as_is, unchanged, 5, "Can't open file", not_regular, "worker", 136, "", [](const work_dir& d) { ASSERT_EQ(::mkdir(d.file("work_unit.qvx").c_str(), 0700), 0); }},
        {"work unit is a FIFO", as_is, unchanged, 5, "Can't open file", not_regular, "worker", 136, "", [](const work_dir& d) { ASSERT_EQ(::mkfifo(d.file("work_unit.qvx").c_str(), 0600), 0); }},
        {"work unit is a device", as_is, unchanged, 5, "Can't open file", not_regular, "worker", 136, "", [](const work_dir& d) { ASSERT_EQ(::symlink("/dev/zero", d.file("work_unit.qvx").c_str()), 0); }},
        {"work unit linked to a device", as_is, unchanged, 5, "Can't open file", "(/dev/zero) in read_wu_state(): not a regular file\n", "worker", 136, "", [](const work_dir& d) { d.write("work_unit.qvx", "<soft_link>/dev/zero</soft_link>\n"); }},
        {"work unit that fails to read", as_is, unchanged, 2, "Can't read from file", "in qvex_parse_wu_header()", "qvex_header", 205, "", [](const work_dir& d) { ASSERT_EQ(::symlink("/proc/self/mem", d.file("work_unit.qvx").c_str()), 0); }},
        // A FIFO would hold the run for ever (each run is killed after a
        // minute, which fails its case), a device would take the records.
        {"result file is a FIFO", as_is, unchanged, 5, "Can't open file", result_not_regular, "qvex", 401, "", nullptr, [](const work_dir& d) { ASSERT_EQ(::mkfifo(d.file("result.qvx").c_str(), 0600), 0); }},
        {"result file is a directory", as_is, unchanged, 5, "Can't open file", result_not_regular, "qvex", 401, "", nullptr, [](const work_dir& d) { ASSERT_EQ(::mkdir(d.file("result.qvx").c_str(), 0700), 0); }},
        {"result file is a device", as_is, unchanged, 5, "Can't open file", result_not_regular, "qvex", 401, "", nullptr, [](const work_dir& d) { ASSERT_EQ(::symlink("/dev/null", d.file("result.qvx").c_str()), 0); }},
        {"result file linked to a FIFO", as_is, unchanged, 5, "Can't open file", "(results.fifo) in qvex_init_state(): not a regular file\n", "qvex", 401, "", nullptr, [](const work_dir& d) { ASSERT_EQ(::mkfifo(d.file("results.fifo").c_str(), 0600), 0); d.write("result.qvx", "<soft_link>results.fifo</soft_link>\n"); }},
        {"infinite track time", as_is, [](std::string& t) { replace_once(t, "<time>", "<time>1e999"); }, 6, bad_header, "a time in swi.coords is not finite", "qvex_header", 220, ""},
        {"infinite recording time", as_is, [](std::string& t) { replace_once(t, "<time_recorded_jd>", "<time_recorded_jd>-1e999"); }, 6, bad_header, "swi.time_recorded_jd is not finite", "qvex_header", 220, ""},
        {"ifft_len beyond an int", with("ifft_len", "4294967304"), unchanged, 6, bad_header, "swi.ifft_len > INT_MAX", "qvex_header", 220, ""},
        {"negative max_signals", with("max_signals", "-1"), unchanged, 6, bad_header, "swi.analysis_cfg.max_signals < 0", "qvex_header", 220, ""},
        {"encoding keyword with a blank", as_is, [](std::string& t) { replace_once(t, "encoding=\"x-quorvex\"", "encoding=\"x-quorvex \""); }, 7, "Garbled encoded workunit", "in qvex_parse_data()", "qvex", 1209, ""},
        {"encoding keyword with more after it", as_is, [](std::string& t) { replace_once(t, "encoding=\"x-quorvex\"", "encoding=\"x-quorvexx\""); }, 7, "Garbled encoded workunit", "in qvex_parse_data()", "qvex", 1209, ""},
        {"sample count in exponent form", [](wu_config& c) { set_key(c, "analysis_fft_lengths", "4"); set_key(c, "chirps", "0:4"); }, [](std::string& t) { replace_once(t, "<nsamples>4096<", "<nsamples>4.096e3<"); }, 6, bad_header, "swi.nsamples is not a whole number", "qvex_header", 220, ""},
        {"two samples more than announced", with("header_nsamples", "4094"), [](std::string& t) { t = t.substr(0, t.find("<data ")) + data_element_of(n, "x-hex"); }, 7, "Garbled encoded workunit", "in qvex_parse_data()", "qvex", 1209, ""},
        {"a sample in the last group's padding", with("header_nsamples", "4094"), [](std::string& t) { t = t.substr(0, t.find("<data ")) + data_element_of(n - 1); }, 7, "Garbled encoded workunit", "in qvex_parse_data()", "qvex", 1209, ""},
        {"zero padding of the last group", with("header_nsamples", "4094"), [](std::string& t) { t = t.substr(0, t.find("<data ")) + data_element_of(n - 2); }, 0, "", "", "", 0, ""},
    };
}

// Works in three passes: it prepares a directory for each case, runs the program on all of them in
// one call, then checks each run against its row. The position in the table ties the three
// together, so each case must add exactly one directory and one request.
TEST(RunErrors, MalformedWorkUnitsEndWithTheirCode) {
    const std::vector<failure_case> cases = failure_cases();
    // The requests keep plain pointers to the directories. Holding each directory through a
    // unique_ptr keeps its address fixed while the vector grows, and the vector must live until
    // the runs are over.
    std::vector<std::unique_ptr<work_dir>> dirs;
    std::vector<quorvex_request> requests;
    for (const failure_case& c : cases) {
        // A new configuration for each case, so that no setting carries over into the next one.
        wu_config config = small_wu_config();
        c.configure(config);
        // Has to come after configure and before edit: the settings take effect only through this
        // text, and the edits search for tags that exist only in it.
        std::string text = work_unit_text(config);
        c.edit(text);
        dirs.push_back(std::make_unique<work_dir>());
        // With place set, the text made above is not written, and what place creates is the only
        // thing at "work_unit.qvx". Writing the file first would make the mkdir, mkfifo or symlink
        // fail because the name is taken.
        if (c.place)
            c.place(*dirs.back());
        else
            dirs.back()->write("work_unit.qvx", text);
        // Comes in addition to a normal work unit, and before the run, so that the program finds
        // the obstacle already there when it opens its result file.
        if (c.beside) c.beside(*dirs.back());
        // Borrows the directory, which stays owned by dirs; the second member is left at its
        // default.
        requests.push_back({dirs.back().get(), {}});
    }
    // The checks below take runs[i] to be the answer to requests[i].
    const std::vector<quorvex_run> runs = run_quorvex_all(requests);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const failure_case& c = cases[i];
        const quorvex_run& run = runs[i];
        // All the cases share the same expectation lines, so a failure can be told apart only by
        // this name.
        SCOPED_TRACE(c.name);
        // A run that did not exit by itself has no status worth comparing. This ASSERT ends the
        // whole test, so the cases after it go unchecked; the checks below are EXPECTs, except for
        // this one, and let the loop go on.
        ASSERT_TRUE(run.exited) << run.log;
        // Checked for successful runs too: an odd work unit that is accepted must not upset a
        // sanitizer either.
        EXPECT_FALSE(has_sanitizer_report(run)) << run.err << run.log;
        EXPECT_EQ(run.status, exit_status_of(c.code)) << run.log;
        if (c.code) {
            // Looks for the block as one piece, so its lines must follow each other directly,
            // while other log lines may stand before and after it.
            EXPECT_NE(run.log.find(error_text(c.code, c.message, c.location, c.file, c.line)), std::string::npos)
                << run.log;
            // Searches again from one character past the first match, so a hit means a second
            // error was printed. If there is no error at all, npos + 1 is 0, the search simply
            // finds nothing again, and it is the expectation above that fails.
            EXPECT_EQ(run.log.find("Quorvex error", run.log.find("Quorvex error") + 1), std::string::npos)
                << "one error only";
        } else {
            EXPECT_EQ(run.log.find("Quorvex error"), std::string::npos) << run.log;
            // A zero status alone would not show that the run finished its work; the end tag shows
            // that the result was written to its end.
            EXPECT_NE(run.result.find("</result>"), std::string::npos);
        }
        // Stands outside the branch above because rows of both kinds use it.
        if (!c.also.empty()) {
            EXPECT_NE(run.log.find(c.also), std::string::npos) << run.log;
        }
    }
}

// The directory stays empty, so the open itself fails. The code, file and line are the same as for
// a work unit that is not a regular file; only the location differs, and here it carries the
// errno.
TEST(RunErrors, MissingWorkUnitNamesThePathAndErrno) {
    work_dir dir;
    const quorvex_run run = run_quorvex(dir);
    ASSERT_TRUE(run.exited);
    // Code 5 shows as 256 - 5 = 251.
    EXPECT_EQ(run.status, exit_status_of(5));
    // The location ends with its own line feed, so an empty line follows it.
    EXPECT_NE(run.log.find(error_text(5, "Can't open file", "(work_unit.qvx) in read_wu_state() errno=2\n",
                                      "worker", 136)),
              std::string::npos)
        << run.log;
    // The run must end before it creates a result file, so that no empty result is left behind for
    // work that never began.
    EXPECT_FALSE(dir.exists("result.qvx"));
}

// The runtime's logical-name link names a file in a directory that does not
// exist.
TEST(RunErrors, ResultFileThatCannotBeOpenedEndsWithCode1) {
    work_dir dir;
    // A valid work unit, so that the run gets past reading it and the result file is the only
    // thing that can fail.
    write_work_unit(dir, small_wu_config());
    // The link file is itself a regular file; it is the target that cannot be created, because
    // opening a file for writing does not make its missing directory. That gives code 1, where a
    // FIFO or a directory in the same place gives code 5.
    dir.write("result.qvx", "<soft_link>missing/result.qvx</soft_link>\n");
    const quorvex_run run = run_quorvex(dir);
    ASSERT_TRUE(run.exited);
    // Code 1 shows as 256 - 1 = 255.
    EXPECT_EQ(run.status, exit_status_of(1));
    // The blank before "in" is part of the location as the program prints it, and the search fails
    // without it.
    EXPECT_NE(run.log.find(error_text(1, "Can't create file -- disk full?", " in qvex_init_state()", "qvex", 401)),
              std::string::npos)
        << run.log;
}

// The runtime cannot open its log ("stderr.txt" is a directory): its
// diagnostics start-up fails with -108 (a file that cannot be opened), which
// ends the process with that status. The runtime has closed standard error
// by then, so the error's text reaches no one.
TEST(RunErrors, FailedDiagnosticsStartEndsWithTheRuntimesStatus) {
    work_dir dir;
    // With a valid work unit present, the status checked below cannot come from a failure to read
    // one.
    write_work_unit(dir, small_wu_config());
    // Must happen before the run, while the name is still free. An ASSERT, because without the
    // directory the log would open normally and the run would test something else.
    ASSERT_EQ(::mkdir(dir.file("stderr.txt").c_str(), 0700), 0);
    const quorvex_run run = run_quorvex(dir);
    ASSERT_TRUE(run.exited);
    // 256 - 108 = 148. The status is the only sign of this error that can be checked, so there is
    // no search for an error block here as in the other tests.
    EXPECT_EQ(run.status, exit_status_of(108));
    // Shows that the process ended at start-up and did not carry on without a log.
    EXPECT_FALSE(dir.exists("result.qvx"));
}

}  // namespace
