// Reporting a signal, the same way for every search: place it in time,
// frequency and sky, and, when it is reportable, append its record to the
// result file, count it and apply the result-overflow rule. The spike,
// autocorrelation and Gaussian searches rank their own candidates and hand a
// filled record to their writer; the pulse and triplet reporters fill, rank
// and write theirs themselves.
//
// Every failure is raised as qvex_error (file "analyzeReport"): code 3 when a
// record cannot be written, 9 on result overflow, 4 when the triplet's index
// map cannot be allocated. An implausible value asks for a retry from the last
// checkpoint (exit_for_retry); when that returns, the value is taken as it is.
// A record whose peak power is not a finite number is never written.
#ifndef QVX_SEARCH_REPORT_SIGNAL_REPORT_H
#define QVX_SEARCH_REPORT_SIGNAL_REPORT_H

#include "app/chirp_fft_plan.h"
#include "app/qvex_header.h"
#include "schema/signals.h"

// The step of the plan in work (entry analysis_state.icfft of
// chirp_fft_pairs). Raises code 6 when there is no such entry.
const ChirpFftPair_t& current_pair();

// The telescope's sky position at `time` (a Julian date), interpolated on
// swi's sky track: RA in hours within [0, 24], declination unwrapped. A time
// outside the track extrapolates its first or last segment. A track of one
// point gives that point, an empty one 0 and 0.
void interpolate_ra_dec(double* ra, double* decl, double time);

// Seconds from the start of the recording to the middle of FFT `ifft` of
// length `fft_len`.
double fft_time_offset(int ifft, int fft_len);

// Seconds from the start of the recording to `time` (a Julian date), as the
// diagnostic lines show it.
double seconds_into_recording(double time);

// Where and when a signal is: the columns every signal record shares.
struct signal_place {
    long fft_len;
    double chirp_rate;
    double freq;
    double detection_freq;  // freq drifted by the chirp over the time offset, folded into the band
    double time;            // Julian date
    double ra;
    double decl;
};

// A signal `time_offset` seconds into the recording at frequency `freq`,
// found in step `pair` of the plan.
signal_place place_signal(const ChirpFftPair_t& pair, double time_offset, double freq);

template <class Record>
void set_place(Record& record, const signal_place& place) {
    record.fft_len = place.fft_len;
    record.chirp_rate = place.chirp_rate;
    record.freq = place.freq;
    record.detection_freq = place.detection_freq;
    record.time = place.time;
    record.ra = place.ra;
    record.decl = place.decl;
}

// Fills the shared columns of `record` for a signal of the current step.
template <class Record>
void place_signal(Record& record, double time_offset, double freq) {
    set_place(record, place_signal(current_pair(), time_offset, freq));
}

// The writers of records their search has filled and ranked. Each appends
// the record to the result file and counts it; result_spike and
// result_gaussian first ask for a retry when the peak power is implausible
// (above the FFT length, above the Gaussian's power-over-time length).
// Return 0.
int result_spike(const spike& record);
int result_autocorr(const autocorr& record);
int result_gaussian(const gaussian& record);

// A triplet in the power-over-time window of `window_length` values that
// starts at `window_start`, in frequency bin `freq_bin`: `peak` is its
// strongest value over the mean `mean`, `period` half the distance of its
// outer pulses and `midpoint` the index of its middle pulse in the window
// (both in power-over-time bins). Becomes the best triplet when its peak
// beats it; written when `report` is set. Returns 0.
int ReportTripletEvent(int window_start, int freq_bin, int window_length, const float* window, int report,
                       float peak, float mean, float period, float midpoint);

// A pulse train folded at `period` power-over-time bins, found at time bin
// `time_bin` of frequency bin `freq_bin`: `profile` holds the folded profile
// (at least floor(period) values), `power` its peak over the mean `mean`,
// `scale` the factor that brings a profile value to the scale of power ×
// mean. Ranked by snr / threshold; becomes the best pulse when it beats it;
// written when `report` is set. Returns 0.
int ReportPulseEvent(int time_bin, int freq_bin, const float* profile, int report, float power, float mean,
                     float period, float snr, float threshold, float scale);

// For each power-over-time index of the last triplet window that was shorter
// than its display, the first display slot that shows it (-1 for none).
// triplet_pot_length entries, 64-byte aligned; allocated at the first triplet
// report and kept for the run.
extern int* triplet_index_map;

#endif
