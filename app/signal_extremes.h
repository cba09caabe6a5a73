// Whether the columns that placing a signal derives from the work-unit
// header stay finite over the whole recording: finite header values can
// still give a sky position, a frequency or a length that is not (a
// recording date of 1e300 days far from its sky track, a sample rate that
// makes the recording longer than a float holds), and a record must never
// show one.
#ifndef QVX_APP_SIGNAL_EXTREMES_H
#define QVX_APP_SIGNAL_EXTREMES_H

struct WORKUNIT_INFO;

// The built plan's chirp rates are whole multiples of its unit, each the
// nearest to a rate of its walk (which stays within its entry's
// chirp_limit): none exceeds this many times the largest chirp_limit. The
// plan's tests hold the plan builder to it. A plan read from a pair file is
// not bounded by it; nothing in a run names one.
constexpr double chirp_rate_bound = 2.0;

// Why some signal of `info`'s recording would get a column that is not
// finite, naming the field; null when none would. Every such column is
// monotonic in the signal's time offset (0 to the recording's length), its
// bin and its chirp rate, piece by piece along the sky track, so its values
// at the ends of each piece bound it: the first and the last sample, every
// track point within the recording, the outermost bins of each FFT length
// and the largest chirp rate. Expects what the header check ensures before:
// samples, a positive finite sample rate, a positive ifft_len, a track of
// two or more points at finite, increasing times, and finite values.
const char* non_finite_signal_place(const WORKUNIT_INFO& info);

#endif
