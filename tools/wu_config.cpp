/*
 * Holds the work-unit generator's settings as texts keyed by name and converts them to numbers
 * only when they are read. One static table fixes both the accepted keys and their defaults: the
 * constructor copies it into the map, and later changes can only replace entries already there.
 * read_wu_config hands each line's pair to set or, for the key "signal", to add_signal, so a
 * repeated key keeps its last value while signals pile up in order. Numbers are checked by set
 * before they are stored, and the accessors report no conversion errors.
 */
#include "tools/wu_config.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

// Keys whose values are texts; every other key is a number.
bool is_text_key(const std::string& key) {
    // A new key with a text value must be listed here as well as in the table, or set refuses
    // every value that is not a number.
    return key == "name" || key == "group_name" || key == "data_type" || key == "encoding" ||
           key == "time_recorded" || key == "chirps" || key == "receiver_name" || key == "tape_name";
}

// Succeeds only when the whole text is one number: "5 " passes, "5x" leaves an unread character
// and fails, and an empty text fails because strtod consumes nothing.
bool read_double(const std::string& text, double& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod leaves errno alone on success, so an ERANGE from an earlier call would otherwise
    // reject a good number. A value such as "1e999" sets it afresh and is refused.
    errno = 0;
    out = std::strtod(begin, &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    return end != begin && end && *end == '\0' && errno != ERANGE;
}

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

}  // namespace

const std::vector<wu_config_key>& wu_config_keys() {
    static const std::vector<wu_config_key> keys = {
        // The recording and its data element.
        {"nsamples", "1048576", "complex samples in the data element"},
        {"bits", "2", "bits per complex sample: 2, 4, 8 or 16"},
        {"data_type", "encoded", "form of the data: ascii, encoded or sun_binary"},
        {"encoding", "x-quorvex", "keyword of the data element's encoding attribute"},
        {"seed", "1", "seed of the noise"},
        {"noise", "1", "rms of each noise component, in unpacked units"},
        {"header_nsamples", "-1", "nsamples written into the header; -1 writes nsamples"},
        {"header_bits", "-1", "wu_bits_per_sample written into the header; -1 writes bits"},
        // The header.
        {"name", "example.qvx", "work-unit name"},
        {"group_name", "example_group", "work-unit group name"},
        {"tape_name", "example_tape", "tape name"},
        {"subband_number", "0", "subband number"},
        {"subband_center", "1420000000", "subband centre frequency, Hz"},
        {"subband_base", "1420000000", "frequency of spectrum bin 0, Hz"},
        {"sample_rate", "9765.625", "complex samples per second"},
        {"start_ra", "10.5", "right ascension at the start, hours"},
        {"start_dec", "20", "declination at the start, degrees"},
        {"end_ra", "10.51", "right ascension at the end, hours"},
        {"end_dec", "20", "declination at the end, degrees"},
        {"true_angle_range", "0.5", "sky angle the beam swept, degrees"},
        {"time_recorded", "Thu Jan  1 00:00:00 2026", "recording time as text"},
        {"time_recorded_jd", "2461041.5", "Julian date of the first sample"},
        {"track_points", "3", "points of the sky track, evenly spread over the recording"},
        {"track_span_days", "-1", "days the sky track spans; -1 for the recording's duration, at least 1e-5"},
        {"receiver_name", "example_receiver", "receiver name"},
        {"beam_width", "0.1", "receiver beam width, degrees"},
        {"receiver_center_freq", "1420", "receiver centre frequency, MHz"},
        {"recorder_version", "1", "recorder version"},
        {"splitter_fft_len", "2048", "the splitter's FFT length"},
        {"ifft_len", "8", "the splitter's inverse FFT length"},
        // The analysis configuration.
        {"spike_thresh", "24", ""},
        {"spikes_per_spectrum", "1", ""},
        {"autocorr_thresh", "17.8", ""},
        {"autocorr_per_spectrum", "1", ""},
        {"autocorr_fftlen", "131072", "0 turns the autocorrelation search off"},
        {"gauss_null_chi_sq_thresh", "2.22", ""},
        {"gauss_chi_sq_thresh", "1.42", ""},
        {"gauss_power_thresh", "3", ""},
        {"gauss_peak_power_thresh", "3.2", ""},
        {"gauss_pot_length", "64", ""},
        {"pulse_thresh", "19.5", ""},
        {"pulse_display_thresh", "0.5", ""},
        {"pulse_max", "40960", ""},
        {"pulse_min", "16", ""},
        {"pulse_fft_max", "8192", ""},
        {"pulse_pot_length", "256", ""},
        {"triplet_thresh", "9.7", ""},
        {"triplet_max", "131072", ""},
        {"triplet_min", "16", ""},
        {"triplet_pot_length", "256", ""},
        {"pot_overlap_factor", "0.5", ""},
        {"pot_t_offset", "1", ""},
        {"pot_min_slew", "0.00209", ""},
        {"pot_max_slew", "0.0209", ""},
        {"chirp_resolution", "0.333", ""},
        {"analysis_fft_lengths", "262136", "bit k set searches FFT length 2^k (default 8 .. 131072)"},
        {"bsmooth_boxcar_length", "8192", ""},
        {"bsmooth_chunk_size", "32768", ""},
        {"chirps", "30:262136,100:65536", "chirp ranges, limit:fft_len_flags, comma-separated"},
        {"pulse_beams", "1", ""},
        {"max_signals", "30", ""},
        {"credit_rate", "2.85", ""},
    };
    return keys;
}

wu_config::wu_config() {
    // The defaults bypass set and its number check, so the table entry of a numeric key has to be
    // a well-formed number already.
    for (const wu_config_key& k : wu_config_keys()) values_[k.name] = k.default_value;
}

bool wu_config::set(const std::string& key, const std::string& value, std::string& error) {
    auto it = values_.find(key);
    if (it == values_.end()) {
        error = "unknown key \"" + key + "\"";
        return false;
    }
    // Parsed only as a check; the original text is what gets stored. After a failure the previous
    // value still stands.
    double number;
    if (!is_text_key(key) && !read_double(value, number)) {
        error = "\"" + key + "\" needs a number, not \"" + value + "\"";
        return false;
    }
    it->second = value;
    return true;
}

// Builds the signal in a local and appends it only after every field has passed, so a failure
// leaves `signals` as it was. "tone bin=12.5 power=0.2" gives a tone with those two values and
// wu_signal's defaults for the rest. Every field is accepted for every kind, and a repeated one
// keeps its last value.
bool wu_config::add_signal(const std::string& description, std::string& error) {
    std::istringstream in(description);
    std::string kind;
    in >> kind;
    wu_signal s;
    if (kind == "tone") s.kind = wu_signal_kind::tone;
    else if (kind == "chirp") s.kind = wu_signal_kind::chirp;
    else if (kind == "pulses") s.kind = wu_signal_kind::pulses;
    else if (kind == "gaussian") s.kind = wu_signal_kind::gaussian;
    else if (kind == "echo") s.kind = wu_signal_kind::echo;
    else {
        error = "unknown signal kind \"" + kind + "\"";
        return false;
    }
    std::string item;
    // Whitespace separates the fields, so none may surround the equals sign: "bin = 5" arrives as
    // three items and the first is refused.
    while (in >> item) {
        const auto eq = item.find('=');
        double v;
        // The npos test must come first: npos + 1 wraps to 0, and substr would then hand the whole
        // item to read_double.
        if (eq == std::string::npos || !read_double(item.substr(eq + 1), v)) {
            error = "signal field \"" + item + "\" is not name=number";
            return false;
        }
        const std::string name = item.substr(0, eq);
        if (name == "bin") s.bin = v;
        else if (name == "fft_len") s.fft_len = static_cast<int>(v);
        else if (name == "power") s.power = v;
        else if (name == "rate") s.chirp_rate = v;
        else if (name == "period") s.period = v;
        else if (name == "width") s.width = v;
        else if (name == "offset") s.offset = v;
        else if (name == "center") s.center = v;
        else if (name == "sigma") s.sigma = v;
        else if (name == "delay") s.delay = v;
        else {
            error = "unknown signal field \"" + name + "\"";
            return false;
        }
    }
    // Tested after the cast to int, so 0.5 has become 0 and is refused too; signal_phase divides
    // by this length.
    if (s.fft_len <= 0) {
        error = "signal fft_len must be positive";
        return false;
    }
    signals.push_back(s);
    return true;
}

// Throws std::out_of_range for a key that is not in the table.
const std::string& wu_config::text(const std::string& key) const { return values_.at(key); }

double wu_config::number(const std::string& key) const { return std::strtod(values_.at(key).c_str(), nullptr); }

// Drops any fraction towards zero: "2.9" gives 2.
long wu_config::integer(const std::string& key) const {
    // Through double so that "1e6" and "1048576" both work; exact below 2^53.
    return static_cast<long>(number(key));
}

// Stops at the first bad line, but the settings and signals of the lines before it stay in
// `config`. An empty stream succeeds and changes nothing.
bool read_wu_config(std::istream& in, wu_config& config, std::string& error) {
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A "#" cuts the line wherever it stands, so no value can contain one.
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;
        // Only the first equals sign splits the line, which lets "signal = tone bin=5" through as
        // key "signal" and value "tone bin=5".
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            error = "line " + std::to_string(number) + ": expected key = value";
            return false;
        }
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        const bool ok = key == "signal" ? config.add_signal(value, error) : config.set(key, value, error);
        if (!ok) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}
