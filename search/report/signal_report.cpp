/*
 * Sends finished signal records to the result file and ends the search by an exception once the
 * signal limit is reached. The result_ functions pass their record to report_record, which calls
 * back into the overflow tests, write_record_text and raise_overflow here. Both overflow tests
 * read the shared signal_count, which report_record raises between them, so the place of the test
 * around the write decides when the limit strikes.
 */
#include "search/report/signal_report.h"

#include <cstdint>
#include <cstdio>

#include "app/qvex_error.h"
#include "app/result_file.h"
#include "app/run_state.h"
#include "app/runtime_bridge.h"
#include "search/report/report_steps.h"

namespace {

bool at_signal_limit() {
    return static_cast<std::int64_t>(signal_count) >= static_cast<std::int64_t>(swi.analysis_cfg.max_signals);
}

bool work_unit_has_autocorr() { return swi.analysis_cfg.autocorr_fftlen != 0; }

const report_sites spike_sites = {
    {175, "in result_spike overflow 1 ", "from result_spike() overflow 1\n"},
    185, "in result_spike",
    {204, "in result_spike() overflow 2 ", "from result_spike() overflow 2 \n"},
};

const report_sites autocorr_sites = {
    {231, "in result_autocorr() overflow 1 ", "in result_autocorr() overflow 1 \n"},
    240, "in result_autocorr",
    {259, "in result_autocorr() overflow 2 ", "in result_autocorr() overflow 2 \n"},
};

const report_sites gaussian_sites = {
    {291, "in result_gaussian() overflow 1 ", "in result_gaussian() overflow 1 \n"},
    305, "in result_gaussian",
    {324, "in result_gaussian() overflow 2 ", "in result_gaussian() overflow 2 \n"},
};

}  // namespace

void retry_implausible(const char* reason, bool notice) { exit_for_retry(retry_delay_seconds, reason, notice); }

// With max_signals 30, the 30th record passes at a count of 29; the 31st raises before any of it
// is written.
bool overflow_before_write(overflow_tests tests) {
    if (tests == overflow_tests::by_autocorr_length && work_unit_has_autocorr()) return false;
    return at_signal_limit();
}

// Sees the count already raised: with max_signals 30 it raises right after the 30th record, which
// is then in the file.
bool overflow_after_write(overflow_tests tests) {
    if (tests == overflow_tests::by_autocorr_length && !work_unit_has_autocorr()) return false;
    return at_signal_limit();
}

void raise_overflow(const overflow_site& site) {
    // The code is passed to every message; printf ignores it where the text has no conversion.
    if (show_overflow_lines()) std::fprintf(stderr, site.message, -QVEX_RESULT_OVERFLOW);
    throw qvex_error(QVEX_RESULT_OVERFLOW, report_unit, site.line, site.location);
}

void write_record_text(const std::string& text, bool line_feed_after, int line, const char* location) {
    // A record given to a closed result file would never reach the disk.
    const bool written = outfile_is_open && append_result_text(text) && (!line_feed_after || append_result_text("\n"));
    if (!written) throw qvex_error(QVEX_CANT_WRITE_FILE, report_unit, line, location);
}

int result_spike(const spike& record) {
    // A spike cannot be stronger than its FFT length: NaN exits too.
    if (!(record.peak_power <= static_cast<double>(record.fft_len))) {
        retry_implausible("Suspicious spike results, host needs reboot or maintenance", true);
    }
    // If the retry returned, a finite oversized peak is still written here, while report_record
    // drops NaN and infinity.
    report_record(record, "spike", false, spike_count, overflow_tests::by_autocorr_length, spike_sites);
    return 0;
}

int result_autocorr(const autocorr& record) {
    report_record(record, "autocorr", false, autocorr_count, overflow_tests::before_and_after, autocorr_sites);
    return 0;
}

int result_gaussian(const gaussian& record) {
    // Negated so that NaN, which fails every comparison, asks for a retry too.
    if (!(record.peak_power <= static_cast<double>(swi.analysis_cfg.gauss_pot_length))) {
        retry_implausible("Suspicious gaussian results, host needs reboot or maintenance", true);
    }
    report_record(record, "gaussian", true, gaussian_count, overflow_tests::by_autocorr_length, gaussian_sites);
    return 0;
}
