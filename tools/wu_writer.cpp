/*
 * Turns a wu_config into the text of a work unit: the header, then the samples. make_work_unit
 * drives both halves from the same config, through make_sample_config for the recording and
 * make_wu_header for its description. The two are derived separately, so the header can be made to
 * state a sample count or depth that the samples do not have. Samples follow either as plain lines
 * or packed, encoded and wrapped in one data element. Failures are reported after `text` has
 * received the header, so its contents count only when the result is true.
 */
#include "tools/wu_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "codec/xml_encoding.h"
#include "codec/xml_field.h"

namespace {

// A default sky track spans at least this long, so that its points keep
// distinct times at the 14 digits the header is written with.
constexpr double min_track_span_days = 1e-5;

template <std::size_t N>
void set_text(char (&column)[N], const std::string& value) {
    // Keeps at most N - 1 characters plus the closing zero, so a longer value is cut. Through "%s"
    // a percent sign in the value stays plain text.
    std::snprintf(column, N, "%s", value.c_str());
}

// "limit:flags,limit:flags" into the chirp list.
void set_chirps(sqllist<chirp_parameter_t>& list, const std::string& text) {
    // Replaces whatever the list held. "30:262136,100:65536" becomes two entries in that order,
    // limit 30 with flags 262136 and limit 100 with flags 65536.
    list.clear();
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto colon = item.find(':');
        if (colon == std::string::npos) continue;
        chirp_parameter_t c;
        c.chirp_limit = std::strtod(item.substr(0, colon).c_str(), nullptr);
        // Base 0 also takes hexadecimal, so 0x3fff8 is the same as 262136; a leading 0 means
        // octal.
        c.fft_len_flags = std::strtol(item.substr(colon + 1).c_str(), nullptr, 0);
        list.push_back(c);
    }
}

// Field and key share one name throughout. A new field also needs its row in wu_config_keys, since
// the accessors throw for a key missing from the table.
void set_analysis(analysis_config& a, const wu_config& c) {
    a.spike_thresh = c.number("spike_thresh");
    a.spikes_per_spectrum = c.integer("spikes_per_spectrum");
    a.autocorr_thresh = c.number("autocorr_thresh");
    a.autocorr_per_spectrum = c.integer("autocorr_per_spectrum");
    a.autocorr_fftlen = c.integer("autocorr_fftlen");
    a.gauss_null_chi_sq_thresh = c.number("gauss_null_chi_sq_thresh");
    a.gauss_chi_sq_thresh = c.number("gauss_chi_sq_thresh");
    a.gauss_power_thresh = c.number("gauss_power_thresh");
    a.gauss_peak_power_thresh = c.number("gauss_peak_power_thresh");
    a.gauss_pot_length = c.integer("gauss_pot_length");
    a.pulse_thresh = c.number("pulse_thresh");
    a.pulse_display_thresh = c.number("pulse_display_thresh");
    a.pulse_max = c.integer("pulse_max");
    a.pulse_min = c.integer("pulse_min");
    a.pulse_fft_max = c.integer("pulse_fft_max");
    a.pulse_pot_length = c.integer("pulse_pot_length");
    a.triplet_thresh = c.number("triplet_thresh");
    a.triplet_max = c.integer("triplet_max");
    a.triplet_min = c.integer("triplet_min");
    a.triplet_pot_length = c.integer("triplet_pot_length");
    a.pot_overlap_factor = c.number("pot_overlap_factor");
    a.pot_t_offset = c.number("pot_t_offset");
    a.pot_min_slew = c.number("pot_min_slew");
    a.pot_max_slew = c.number("pot_max_slew");
    a.chirp_resolution = c.number("chirp_resolution");
    a.analysis_fft_lengths = c.integer("analysis_fft_lengths");
    a.bsmooth_boxcar_length = c.integer("bsmooth_boxcar_length");
    a.bsmooth_chunk_size = c.integer("bsmooth_chunk_size");
    set_chirps(a.chirps, c.text("chirps"));
    a.pulse_beams = c.number("pulse_beams");
    a.max_signals = c.integer("max_signals");
    a.credit_rate = c.number("credit_rate");
}

}  // namespace

wu_sample_config make_sample_config(const wu_config& c) {
    wu_sample_config s;
    const long n = c.integer("nsamples");
    // A negative count becomes 0 here; cast directly, it would turn into a huge unsigned one that
    // make_samples tries to allocate.
    s.nsamples = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    s.sample_rate = c.number("sample_rate");
    s.noise = c.number("noise");
    s.seed = static_cast<std::uint32_t>(c.integer("seed"));
    s.signals = c.signals;
    return s;
}

workunit_header make_wu_header(const wu_config& c) {
    workunit_header h;
    set_text(h.name, c.text("name"));
    h.subband_desc.number = c.integer("subband_number");
    h.subband_desc.center = c.number("subband_center");
    h.subband_desc.base = c.number("subband_base");
    h.subband_desc.sample_rate = c.number("sample_rate");

    // Nothing here creates the linked records; the code relies on a new workunit_header to supply
    // the group and the records under it.
    workunit_grp& g = *h.group_info;
    set_text(g.name, c.text("group_name"));
    set_text(g.tape_info->name, c.text("tape_name"));

    data_description_t& d = g.data_desc;
    d.start_ra = c.number("start_ra");
    d.start_dec = c.number("start_dec");
    d.end_ra = c.number("end_ra");
    d.end_dec = c.number("end_dec");
    d.true_angle_range = c.number("true_angle_range");
    set_text(d.time_recorded, c.text("time_recorded"));
    d.time_recorded_jd = c.number("time_recorded_jd");
    const long header_n = c.integer("header_nsamples");
    // Only -1 falls back to nsamples; 0 and other negative values are written as they are.
    d.nsamples = header_n == -1 ? c.integer("nsamples") : header_n;

    // The sky track, evenly spread from the start to the end position.
    const long points = c.integer("track_points");
    double span = c.number("track_span_days");
    // Any negative span selects the recording's duration. The defaults give 1048576 / 9765.625 =
    // 107.4 s, about 0.00124 days; recordings under 0.864 s get the minimum instead.
    if (span < 0) {
        span = min_track_span_days;
        if (c.number("sample_rate") > 0)
            span = std::max(span, static_cast<double>(c.integer("nsamples")) / c.number("sample_rate") / 86400.0);
    }
    for (long i = 0; i < points; ++i) {
        // Three points get f = 0, 0.5 and 1. A single point would divide by zero, so it is placed
        // at the start.
        const double f = points > 1 ? static_cast<double>(i) / (points - 1) : 0.0;
        coordinate_t p;
        p.time = d.time_recorded_jd + f * span;
        p.ra = d.start_ra + f * (d.end_ra - d.start_ra);
        p.dec = d.start_dec + f * (d.end_dec - d.start_dec);
        d.coords.push_back(p);
    }

    receiver_config& r = *g.receiver_cfg;
    set_text(r.name, c.text("receiver_name"));
    r.beam_width = c.number("beam_width");
    r.center_freq = c.number("receiver_center_freq");

    g.recorder_cfg->version = c.number("recorder_version");

    splitter_config& s = *g.splitter_cfg;
    set_text(s.data_type, c.text("data_type"));
    s.fft_len = c.integer("splitter_fft_len");
    s.ifft_len = c.integer("ifft_len");
    // Stays at the configured nsamples even when header_nsamples overrides the count above.
    s.samples_per_wu = c.integer("nsamples");
    const long header_bits = c.integer("header_bits");
    s.wu_bits_per_sample = header_bits == -1 ? c.integer("bits") : header_bits;

    set_analysis(*g.analysis_cfg, c);
    return h;
}

std::string wu_header_text(const workunit_header& header) {
    return header.print_xml(1, 0, 0, "workunit_header");
}

bool wu_data_element(const std::string& keyword, const std::vector<unsigned char>& bytes,
                     std::string& element, std::string& error) {
    bool matched = false;
    const tag_xml_encoding encoding = xml_encoding_from_keyword(keyword.c_str(), &matched);
    if (!matched) {
        error = "unknown encoding \"" + keyword + "\"";
        return false;
    }
    const std::string encoded = xml_encode_string(bytes.data(), bytes.size(), encoding);
    // The length counts the encoded characters, not the packed bytes, and leaves out the closing
    // tag.
    element = "<data length=" + std::to_string(encoded.size()) + " encoding=\"" + keyword + "\">" + encoded +
              "</data>\n";
    return true;
}

bool make_work_unit(const wu_config& config, std::string& text, std::string& error) {
    const wu_sample_config samples_config = make_sample_config(config);
    const std::vector<float> samples = make_samples(samples_config);
    text = wu_header_text(make_wu_header(config));
    // The ascii form uses neither bits nor encoding, so their values are not checked here; every
    // other data_type is packed and encoded.
    if (config.text("data_type") == "ascii") {
        text += ascii_sample_lines(samples.data(), samples_config.nsamples);
        return true;
    }
    const int bits = static_cast<int>(config.integer("bits"));
    const std::vector<unsigned char> bytes = pack_samples(samples.data(), samples_config.nsamples, bits);
    // Three samples at 2 bits rightly pack to nothing. From four samples on, each supported depth
    // yields bytes, so an empty result means an unknown depth.
    if (bytes.empty() && samples_config.nsamples >= 4) {
        error = "bits must be 2, 4, 8 or 16";
        return false;
    }
    std::string element;
    if (!wu_data_element(config.text("encoding"), bytes, element, error)) return false;
    text += element;
    return true;
}
