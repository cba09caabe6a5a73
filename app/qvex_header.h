// The work-unit header: reading its element from the work-unit file into
// the one header record of the run, the parameters `swi` derived from it,
// the check of every value the run's sizes, loops and divisions depend on,
// and writing it back into a fresh result file.
#ifndef QVX_APP_QVEX_HEADER_H
#define QVX_APP_QVEX_HEADER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "schema/workunit.h"

constexpr int fft_length_slots = 32;
constexpr int recorder_version_size = 16;

// Data element forms named by the splitter's data_type.
enum wu_data_type {
    wu_data_unknown = 0,
    wu_data_ascii = 1,
    wu_data_encoded = 2,
    wu_data_sun_binary = 3,
};

struct WORKUNIT_INFO {
    int data_type;
    double start_ra, start_dec, end_ra, end_dec;
    double angle_range;
    double true_angle_range;
    double time_recorded_jd;
    double subband_center;
    double subband_base;
    double subband_sample_rate;
    int fft_len;
    int ifft_len;
    int subband_number;
    receiver_config receiver_cfg;
    std::uint64_t nsamples;
    int bits_per_sample;
    coordinate_t* coords;          // the header's sky track, owned by the header
    std::uint64_t num_coords;
    char recorder_version[recorder_version_size];
    analysis_config analysis_cfg;
    int num_fft_lengths;           // the FFT-length table, filled by the search
    int fft_lengths[fft_length_slots];
    int fft_len_log2[fft_length_slots];
    double beam_width;             // the receiver's beam width scaled to the subband
    workunit_header* header;       // the record the fields come from

    WORKUNIT_INFO();
    explicit WORKUNIT_INFO(workunit_header* header);
    WORKUNIT_INFO(const WORKUNIT_INFO& other);
    WORKUNIT_INFO& operator=(const WORKUNIT_INFO& other) = default;
};

// The parameters of the current work unit.
extern WORKUNIT_INFO swi;

// The one header record of the run; replaced by every header reading.
extern workunit_header* current_header;

// Names a file of chirp-rate and FFT-length steps to use instead of the
// built plan; nothing sets it.
extern const char* chirp_fft_pair_file;

// Reads the header element from `file` (left positioned after the header's
// last line), makes it current_header and fills `swi` (or `target`) from
// it. Returns 0; raises code 6 for a header the run cannot use.
int qvex_parse_wu_header(FILE* file);
int qvex_parse_wu_header(FILE* file, WORKUNIT_INFO& target);

// Checks of the analysis parameters that only the search can judge (the
// plan it would build, the lengths of its work arrays). Returns why the
// header is refused, or null. The program sets it before the work unit is
// read; while it is null those checks are left out.
extern const char* (*search_parameter_check)(const WORKUNIT_INFO& info);

// Raises code 6 (file "qvex_header", the given line) unless every value the
// run depends on for a size, a loop bound, a division or a table index is
// usable, the search's own checks last. `found` tells whether the header
// element was found at all. `header_text`, the text the header was read from,
// when given, is checked first for fields the run uses whose text is no
// value the run can take as it stands (unusable_header_number). Before the
// search's checks, the places of the signals must come out finite
// (non_finite_signal_place).
void check_wu_header_values(const WORKUNIT_INFO& info, bool found, int line,
                            const std::string* header_text = nullptr);

// The header's XML (sub-records in full, no keys) at the current indentation;
// empty when `info` has no header.
std::string wu_header_xml(const WORKUNIT_INFO& info);

// Writes the header's XML (sub-records in full, no keys) to `file`.
// Returns 0; the second argument is not used.
int write_wu_header(FILE* file, int ignored);
int write_wu_header(FILE* file, int ignored, const WORKUNIT_INFO& info);

#endif
