// Time and frequency of a spectrum bin, from the work-unit parameters, and
// conversions between Julian dates, Unix times and calendar texts.
#ifndef QVX_APP_TIME_FREQ_H
#define QVX_APP_TIME_FREQ_H

#include <cstdint>

// Julian date of the Unix epoch, and seconds per day.
constexpr double unix_epoch_jd = 2440587.5;
constexpr double seconds_per_day = 86400.0;

struct WORKUNIT_INFO;

// Frequency of spectrum bin `bin` of an FFT of length `fft_len`; the top
// fft_len / (2 * ifft_len) bins and above are negative offsets.
double bin_to_frequency(int bin, int fft_len);

// `freq` drifted by `chirp_rate` over `time` seconds, folded into the
// subband [base - rate / (2 * ifft_len), that + rate]. A value that is not
// finite comes back unchanged; no folding without a positive sample rate.
double wrap_frequency_to_band(double freq, double chirp_rate, double time);

// The forms above for the parameters `info` (they use swi), shared with the
// header check that every signal's place is finite.
double bin_to_frequency(const WORKUNIT_INFO& info, int bin, int fft_len);
double wrap_frequency_to_band(const WORKUNIT_INFO& info, double freq, double chirp_rate, double time);
// How many of the top bins of an FFT of length `fft_len` are negative
// offsets: fft_len / (2 * ifft_len), 0 without a positive ifft_len.
long long negative_bins(const WORKUNIT_INFO& info, int fft_len);
// The ends of the band detection frequencies are folded into.
void frequency_band(const WORKUNIT_INFO& info, double* lo, double* hi);

// The Julian date `seconds` into the recording.
double recording_time(const WORKUNIT_INFO& info, double seconds);

// The sky track: the segment of `info`'s track (points k - 1 and k, k from 1)
// whose positions a `time` (a Julian date) takes, the position on segment k
// at `time`, and the two together: the position at `time`. RA is in hours
// within [0, 24], declination unwrapped; a time outside the track
// extrapolates its first or last segment. track_position needs no track of
// two points: one point gives that point, none 0 and 0; the segment forms
// need at least two.
std::uint64_t track_segment(const WORKUNIT_INFO& info, double time);
void segment_position(const WORKUNIT_INFO& info, std::uint64_t k, double time, double* ra, double* decl);
void track_position(const WORKUNIT_INFO& info, double time, double* ra, double* decl);

float bin_width(int fft_len);
double bin_to_frequency_offset(int bin, int fft_len);
// For a negative offset the bin counts from the top of the spectrum.
int frequency_to_bin(int fft_len, float offset, float rate);
float fft_index_to_time(int index, int fft_len);
float pot_bin_to_time(int bin);

struct clock_time {
    int year;
    int day_of_year;   // 1-based
    int hour;
    int minute;
    int second;
    int hundredths;
    double zone_hours; // offset from universal time
    double jd;
    std::int64_t unix_time;
};

// "%14.5f (calendar text)", or "%14.5f" for dates up to the Unix epoch; in
// one process-wide buffer.
const char* jd_string(double jd);
std::int64_t jd_to_unix_time(double jd);
// The calendar text of a date after the Unix epoch, else "Unknown"; in one
// process-wide buffer.
const char* jd_date_text(double jd);
double unix_time_to_jd(std::int64_t t);
double julian_date(std::int64_t year, std::int64_t month, std::int64_t day, double hours);
void normalize_clock_time(clock_time& r);
void clock_time_to_jd(clock_time& r);

#endif
