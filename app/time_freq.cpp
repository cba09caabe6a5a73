/*
 * Converts between spectrum bins and frequencies, between track times and sky positions, and
 * between Julian dates, Unix times and calendar fields. The forms without a WORKUNIT_INFO argument
 * read the global swi, so it must be filled before they are called. A detection's frequency comes
 * from bin_to_frequency, and wrap_frequency_to_band drifts and folds it; recording_time gives the
 * Julian date that track_position looks up. The two text functions return static buffers, so a
 * later call of the same function overwrites the earlier text.
 */
#include "app/time_freq.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/qvex_header.h"

namespace {

constexpr std::size_t jd_text_size = 256;
constexpr std::size_t calendar_text_keep = 63;
char jd_string_buffer[jd_text_size];
char jd_date_buffer[jd_text_size];

// Beyond this many sample rates away a frequency is folded in one step
// (fmod is exact) rather than one rate at a time.
constexpr double fold_step_limit = 1024.0;

// The double nearest 1 / 86400: a time offset becomes days by one fused
// multiply-add with it.
constexpr double days_per_second = 1.0 / seconds_per_day;

constexpr double hours_per_day = 24.0;
// Two track points further apart in RA than this are taken to straddle 0 h.
constexpr double ra_wrap_hours = 12.0;

// `out` is written only after both library calls succeed, so on false the caller must supply its
// own text. gmtime_r fails when the year does not fit its int field.
bool calendar_text(double jd, char* out, std::size_t size) {
    const std::time_t t = static_cast<std::time_t>(jd_to_unix_time(jd));
    std::tm parts;
    if (!gmtime_r(&t, &parts)) return false;
    char text[64];
    if (!std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &parts)) return false;
    std::snprintf(out, size, "%s", text);
    return true;
}

int days_in_year(int year) {
    return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 366 : 365;
}

// Hours since midnight on the clock as it stands; zone_hours is not applied here. An hour has
// 360000 hundredths of a second.
double clock_hours(const clock_time& r) {
    return r.hour + r.minute / 60.0 + r.second / 3600.0 + r.hundredths / 360000.0;
}

}  // namespace

double bin_to_frequency(int bin, int fft_len) { return bin_to_frequency(swi, bin, fft_len); }

double wrap_frequency_to_band(double freq, double chirp_rate, double time) {
    return wrap_frequency_to_band(swi, freq, chirp_rate, time);
}

long long negative_bins(const WORKUNIT_INFO& info, int fft_len) {
    // Widened to 64 bits so that doubling it cannot overflow an int.
    const long long ifft = info.ifft_len;
    return ifft > 0 ? fft_len / (2 * ifft) : 0;
}

double bin_to_frequency(const WORKUNIT_INFO& info, int bin, int fft_len) {
    const long long half = negative_bins(info, fft_len);
    // With fft_len 1024 and ifft_len 8, half is 64: bin 959 stays 959, while bin 960 becomes -64
    // and bin 1023 becomes -1.
    const long long b = bin < fft_len - half ? bin : static_cast<long long>(bin) - fft_len;
    return info.subband_base + b * info.subband_sample_rate / fft_len;
}

void frequency_band(const WORKUNIT_INFO& info, double* lo, double* hi) {
    const double rate = info.subband_sample_rate;
    *lo = info.subband_base - (0.5 * rate) / info.ifft_len;
    *hi = *lo + rate;
}

double wrap_frequency_to_band(const WORKUNIT_INFO& info, double freq, double chirp_rate, double time) {
    const double rate = info.subband_sample_rate;
    double f = std::fma(chirp_rate, time, freq);
    if (!std::isfinite(f) || !(rate > 0.0) || !std::isfinite(rate) || info.ifft_len <= 0) return f;
    double lo = 0.0, hi = 0.0;
    frequency_band(info, &lo, &hi);
    if (f < lo - fold_step_limit * rate || f > hi + fold_step_limit * rate) {
        // fmod keeps the sign of f - lo, so a frequency below the band leaves a remainder in
        // (-rate, 0] and may need one rate added.
        f = lo + std::fmod(f - lo, rate);
        if (f < lo) f += rate;
    }
    while (f < lo) f += rate;
    while (f > hi) f -= rate;
    return f;
}

double recording_time(const WORKUNIT_INFO& info, double seconds) {
    return std::fma(seconds, days_per_second, info.time_recorded_jd);
}

std::uint64_t track_segment(const WORKUNIT_INFO& info, double time) {
    const coordinate_t* c = info.coords;
    const std::uint64_t n = info.num_coords;
    // For point times 10, 20 and 30, time 20 gives k = 1, while 25 and 35 give k = 2. The bound n
    // - 1 is unsigned and would wrap for an empty track, which is why track_position handles short
    // tracks first.
    std::uint64_t k = 1;
    // The first point at or after `time` ends the segment; none, the last.
    while (k < n - 1 && !(time <= c[k].time)) ++k;
    return k;
}

void segment_position(const WORKUNIT_INFO& info, std::uint64_t k, double time, double* ra, double* decl) {
    const coordinate_t* c = info.coords;
    const double t0 = c[k - 1].time, t1 = c[k].time;
    const double ra0 = c[k - 1].ra;
    double ra1 = c[k].ra;
    // Takes the short way round the circle: from 23.9 h to 0.1 h the end becomes 24.1, so three
    // quarters along gives 24.05, brought back to 0.05 below. Without this the position would
    // sweep backwards through 12 h.
    if (ra0 - ra1 > ra_wrap_hours) {
        ra1 += hours_per_day;
    } else if (ra1 - ra0 > ra_wrap_hours) {
        ra1 -= hours_per_day;
    }
    double r = ra0 + (time - t0) * (ra1 - ra0) / (t1 - t0);
    // Exactly 24 h stays 24 h; NaN takes the first branch.
    if (!(r >= 0.0)) {
        r += hours_per_day;
    } else if (r > hours_per_day) {
        r -= hours_per_day;
    }
    *ra = r;
    *decl = c[k - 1].dec + (time - t0) * (c[k].dec - c[k - 1].dec) / (t1 - t0);
}

void track_position(const WORKUNIT_INFO& info, double time, double* ra, double* decl) {
    const coordinate_t* c = info.coords;
    // A null track counts as empty, whatever num_coords says.
    const std::uint64_t n = c != nullptr ? info.num_coords : 0;
    // The header validation refuses shorter tracks; a lone point stands still.
    if (n < 2) {
        *ra = n == 1 ? c[0].ra : 0.0;
        *decl = n == 1 ? c[0].dec : 0.0;
        return;
    }
    segment_position(info, track_segment(info, time), time, ra, decl);
}

float bin_width(int fft_len) {
    return static_cast<float>(swi.subband_sample_rate) / fft_len;
}

double bin_to_frequency_offset(int bin, int fft_len) {
    return bin_to_frequency(bin, fft_len) - swi.subband_base;
}

int frequency_to_bin(int fft_len, float offset, float rate) {
    if (offset >= 0) return static_cast<int>(fft_len * offset / rate);
    // The cast truncates toward zero: fft_len 1024, offset -100 and rate 10000 give -10.24, then
    // -10, so bin 1014.
    return fft_len + static_cast<int>(fft_len * offset / rate);
}

float fft_index_to_time(int index, int fft_len) {
    return index * (fft_len / static_cast<float>(swi.subband_sample_rate));
}

float pot_bin_to_time(int bin) {
    const float duration = static_cast<float>(swi.nsamples / swi.subband_sample_rate);
    // The recording is split into gauss_pot_length equal steps: 2^20 samples at 9765.625 per
    // second last about 107.37 s, so with 64 steps bin 32 is at about 53.69 s.
    return bin * duration / static_cast<float>(swi.analysis_cfg.gauss_pot_length);
}

std::int64_t jd_to_unix_time(double jd) {
    const double seconds = (jd - unix_epoch_jd) * seconds_per_day;
    // Dates no 64-bit count of seconds can hold saturate instead of
    // converting out of range.
    if (!(seconds == seconds)) return 0;
    if (seconds >= 9.2e18) return INT64_MAX;
    if (seconds <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(seconds);
}

double unix_time_to_jd(std::int64_t t) {
    return t / seconds_per_day + unix_epoch_jd;
}

const char* jd_date_text(double jd) {
    // The negated comparison also sends NaN to "Unknown".
    if (!(jd > unix_epoch_jd) || !calendar_text(jd, jd_date_buffer, sizeof jd_date_buffer))
        std::snprintf(jd_date_buffer, sizeof jd_date_buffer, "Unknown");
    return jd_date_buffer;
}

const char* jd_string(double jd) {
    // A local buffer, so that a text returned earlier by jd_date_text stays intact.
    char date[calendar_text_keep + 1];
    if (jd > unix_epoch_jd && calendar_text(jd, date, sizeof date))
        std::snprintf(jd_string_buffer, sizeof jd_string_buffer, "%14.5f (%s)", jd, date);
    else
        std::snprintf(jd_string_buffer, sizeof jd_string_buffer, "%14.5f", jd);
    return jd_string_buffer;
}

double julian_date(std::int64_t year, std::int64_t month, std::int64_t day, double hours) {
    // Division truncates toward zero, so t is -1 for January and February and 0 for later months:
    // those two count as the end of the previous year, which puts the leap day last.
    const std::int64_t t = (month - 14) / 12;
    const std::int64_t day_number = day - 32075 + 1461 * (year + 4800 + t) / 4 +
                                    367 * (month - 2 - 12 * t) / 12 -
                                    3 * ((year + 4900 + t) / 100) / 4;
    // Day numbers change at noon, hence the half day. For 2000-01-01 at 12 hours, day_number is
    // 2451545 and the result 2451545.0.
    return day_number + hours / 24.0 - 0.5;
}

// Moves the clock to universal time, carrying into day and year by at most one day either way. The
// jd and unix_time fields are not touched.
void normalize_clock_time(clock_time& r) {
    if (r.zone_hours == 0) return;
    double h = clock_hours(r) - r.zone_hours;
    r.zone_hours = 0;
    if (h < 0) {
        h += 24;
        const int old_day = r.day_of_year;
        r.day_of_year -= 1;
        if (old_day <= 1) {
            // The year is lowered first because the new day is the last of the earlier year: day 1
            // of 2001 becomes day 366 of 2000.
            r.year -= 1;
            r.day_of_year = old_day - 1 + days_in_year(r.year);
        }
    }
    // Not an else: a tiny negative h plus 24 can round to exactly 24, and this step then restores
    // the day.
    if (h >= 24) {
        h -= 24;
        const int old_day = r.day_of_year;
        r.day_of_year += 1;
        if (old_day >= days_in_year(r.year)) {
            // Uses the length of the old year, so it must come before the year is raised.
            r.day_of_year = old_day + 1 - days_in_year(r.year);
            r.year += 1;
        }
    }
    // Each field is truncated and its remainder passed down: 21.5078125 h gives 21, 30, 28 and 12
    // hundredths, the last half hundredth being dropped.
    r.hour = static_cast<int>(h);
    double rest = (h - r.hour) * 60;
    r.minute = static_cast<int>(rest);
    rest = (rest - r.minute) * 60;
    r.second = static_cast<int>(rest);
    rest = (rest - r.second) * 100;
    r.hundredths = static_cast<int>(rest);
}

void clock_time_to_jd(clock_time& r) {
    if (r.year <= 89)
        r.year += 2000;
    else if (r.year <= 99)
        r.year += 1900;
    // The century must be added first: year 90, day 1, 2 h in zone 5 goes back to 1989, whereas a
    // bare 90 would fall to 89 and then be read as 2089.
    normalize_clock_time(r);
    const long long y = r.year;
    // The julian_date formula with the month fixed at January and day_of_year as the day, its
    // constants merged: 1461 * 4799 = 7011339 and 32075 - 336 = 31739.
    const long long day_number = (1461 * y + 7011339) / 4 + r.day_of_year - 3 * ((y + 4899) / 100) / 4 - 31739;
    r.jd = day_number + clock_hours(r) / 24.0 - 0.5;
    r.unix_time = jd_to_unix_time(r.jd);
}
