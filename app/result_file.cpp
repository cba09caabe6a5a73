/*
 * Writes the result file from its opening tag to its closing one. initialize_for_wu empties the
 * file and writes the frame through a plain FILE, so it must come before any record that is to be
 * kept. qvex_init_state opens the same path for appending through the shared outfile, and
 * write_result_end adds the best records and the closing tag and closes it. The frame raises the
 * process-wide XML indentation by 2 and the end lowers it again, so the two belong together.
 */
#include "app/result_file.h"

#include "app/best_signals.h"
#include "app/chirp_fft_plan.h"
#include "app/fft_len_text.h"
#include "app/input_file.h"
#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/run_state.h"
#include "app/runtime_bridge.h"
#include "codec/xml_indent.h"

#include <boinc/app_ipc.h>
#include <boinc/filesys.h>

#include <cmath>
#include <cstdio>
#include <ctime>

std::string result_file_path;
bool outfile_is_open = false;
bool result_group_written = false;

namespace {

// NaN compares unequal to 0.0, so without the second test a NaN score would count as set.
bool score_is_set(double score) { return score != 0.0 && !std::isnan(score); }

// Appends text of the search's end to outfile; a failure is a write error of
// the result file, raised as the search's own.
void append_to_outfile(const std::string& text, int line, const char* location) {
    // Success can mean only that the text reached outfile's memory buffer; what the disk refuses
    // may not show until the close in write_result_end.
    if (!append_result_text(text)) throw qvex_error(QVEX_CANT_WRITE_FILE, "analyzeFuncs", line, location);
}

// The result file's physical path, resolved through the runtime into `path`.
// The logical name's own file is looked at first, as the runtime reads it for
// a soft link. False when something other than a regular file stands in
// either place: writing to a FIFO would wait for a reader for ever, and a
// device would take the records to somewhere other than the result file.
bool resolve_result_file(std::string& path) {
    // `path` holds whichever name was looked at last, so after a false return the caller can
    // report the offending one.
    path = result_file_name;
    if (exists_but_not_regular(path)) return false;
    boinc_resolve_filename_s(result_file_name, path);
    return !exists_but_not_regular(path);
}

// Seconds since the recording began.
double seconds_into_recording(double julian_date) { return (julian_date - swi.time_recorded_jd) * 86400; }

}  // namespace

std::string result_frame_text() {
    const int saved_level = xml_indent_level;
    // The level is process-wide, so it is set to what write_result_frame reaches from 0 and put
    // back afterwards; records written later keep their own indentation.
    xml_indent_level = 2;
    const std::string text = result_open_tag + wu_header_xml(swi);
    xml_indent_level = saved_level;
    return text;
}

bool append_result_text(const std::string& text) {
    // With an item size of 1 the returned count is in bytes, so a short write differs from
    // text.size().
    return outfile.write(text.data(), 1, text.size()) == text.size();
}

int write_result_frame(FILE* file) {
    xml_indent(2);
    // A failure here is not reported by the return value; it sets the stream's error flag, which
    // initialize_for_wu tests before closing.
    std::fputs(result_open_tag, file);
    return write_wu_header(file, 1);
}

int qvex_init_state() {
    cpu_clock_start = std::clock();
    analysis_state.icfft = 0;
    analysis_state.pot_freq_bin = -1;
    analysis_state.pot_activity = 0;
    progress = 0.0;
    reset_best_signals();

    if (!resolve_result_file(result_file_path)) {
        throw qvex_error(QVEX_CANT_OPEN_FILE, "qvex", 401,
                         "(" + result_file_path + ") in qvex_init_state(): not a regular file\n");
    }
    // A second call in one process closes the old outfile first. The flag drops before the new
    // open, so a failed open leaves it false.
    if (outfile_is_open) {
        outfile.close();
        outfile_is_open = false;
    }
    // Append mode keeps what the file already holds and puts new records behind it.
    if (outfile.open(result_file_path.c_str(), "ab") != 0) {
        throw qvex_error(QVEX_CANT_CREATE_FILE, "qvex", 401, " in qvex_init_state()");
    }
    outfile_is_open = true;
    return 0;
}

void initialize_for_wu() {
    forget_retries();
    std::string path;
    // A refused path and a failed open both leave `file` null and share one throw. The "wb" mode
    // drops whatever an earlier run wrote.
    FILE* file = resolve_result_file(path) ? boinc_fopen(path.c_str(), "wb") : nullptr;
    if (file == nullptr) throw qvex_error(QVEX_CANT_OPEN_FILE, "worker", 107, "in initialize_for_wu()");
    // The records of a fresh run stand inside <result>, two blanks deep.
    int status = write_result_frame(file);
    if (status != 0) {
        std::fclose(file);
        throw qvex_error(-status, "worker", 149, "from initialize_for_wu() in read_wu_state()");
    }
    // A frame that did not reach the file is a write failure, not a fresh start.
    bool written = !std::ferror(file);
    // fclose writes out what is still buffered, so a full disk may show only here; ferror had to
    // be asked earlier, while the stream still existed.
    if (std::fclose(file) != 0) written = false;
    if (!written) throw qvex_error(QVEX_CANT_WRITE_FILE, "worker", 108, "in initialize_for_wu()");
}

void write_result_end() {
    // A best record with fft_len 0 is taken as unset and left out.
    if (best_spike->fft_len != 0) {
        append_to_outfile(best_spike->print_xml(0, 0, 1, "best_spike"), 5805,
                          "from outfile.printf (best spike) in qvex_analyze()");
    }
    if (best_autocorr->fft_len != 0) {
        append_to_outfile(best_autocorr->print_xml(0, 0, 1, "best_autocorr"), 5813,
                          "from outfile.printf (best autocorr) in qvex_analyze()");
    }
    // A Gaussian with fft_len 0 is still written if its score is set: a score of -12 is enough, 0
    // or NaN is not.
    if (best_gaussian->fft_len != 0 || score_is_set(best_gaussian->score)) {
        append_to_outfile(best_gaussian->print_xml(0, 0, 1, "best_gaussian"), 5825,
                          "from outfile.printf (best gaussian) in qvex_analyze()");
    }
    if (best_pulse->fft_len != 0) {
        append_to_outfile(best_pulse->print_xml(0, 0, 1, "best_pulse"), 5836,
                          "from outfile.printf (best pulse) in qvex_analyze()");
    }
    if (best_triplet->fft_len != 0) {
        append_to_outfile(best_triplet->print_xml(0, 0, 1, "best_triplet"), 5847,
                          "from outfile.printf (best triplet) in qvex_analyze()");
    }
    append_to_outfile(result_version_tag, 5852, "from outfile.printf (version) in qvex_analyze()");
    print_signal_summary();
    xml_indent(-2);
    append_to_outfile(result_close_tag, 5858, "from outfile.printf (</result>) in qvex_analyze()");
    // Cleared before the close, so that after a failed close qvex_init_state does not close
    // outfile a second time.
    outfile_is_open = false;
    if (outfile.close() != 0) {
        throw qvex_error(QVEX_CANT_WRITE_FILE, "analyzeFuncs", 5860, "from outfile.close() in qvex_analyze()");
    }
}

// Only reads the best records and counters. The counts and the processor time are printed at any
// verbosity, the best signals only above 0.
void print_signal_summary() {
    const bool with_autocorr = swi.analysis_cfg.autocorr_fftlen != 0;
    if (verbose_level > 0) {
        // The length is printed as a number and a unit character side by side. `f` is reused
        // below, so each show_fft_len call must stay ahead of its own line.
        shown_fft_len f = show_fft_len(best_spike->fft_len);
        std::fprintf(stderr, "\nBest spike: peak=%.7g, time=%.4g, d_freq=%.12g, chirp=%.5g, fft_len=%d%c\n",
                     best_spike->peak_power, seconds_into_recording(best_spike->time),
                     best_spike->detection_freq, best_spike->chirp_rate, f.value, f.unit);
        if (with_autocorr) {
            f = show_fft_len(best_autocorr->fft_len);
            std::fprintf(stderr,
                         "Best autocorr: peak=%.7g, time=%.4g, delay=%.5g, d_freq=%.12g, chirp=%.5g, fft_len=%d%c\n",
                         best_autocorr->peak_power, seconds_into_recording(best_autocorr->time),
                         best_autocorr->delay, best_autocorr->detection_freq, best_autocorr->chirp_rate, f.value,
                         f.unit);
        }
        f = show_fft_len(best_gaussian->fft_len);
        std::fprintf(stderr,
                     "Best gaussian: peak=%.7g, mean=%.7g, ChiSq=%.7g, time=%.4g, d_freq=%.12g,\n"
                     "\tscore=%.7g, null_hyp=%.7g, chirp=%.5g, fft_len=%d%c\n",
                     best_gaussian->peak_power, best_gaussian->mean_power, best_gaussian->chisqr,
                     seconds_into_recording(best_gaussian->time), best_gaussian->detection_freq, best_gaussian->score,
                     best_gaussian->null_chisqr, best_gaussian->chirp_rate, f.value, f.unit);
        f = show_fft_len(best_pulse->fft_len);
        std::fprintf(stderr,
                     "Best pulse: peak=%.7g, time=%.4g, period=%.4g, d_freq=%.12g, score=%.4g, chirp=%.5g, fft_len=%d%c\n",
                     best_pulse->peak_power, seconds_into_recording(best_pulse->time), best_pulse->period,
                     best_pulse->detection_freq, best_pulse->score, best_pulse->chirp_rate, f.value, f.unit);
        f = show_fft_len(best_triplet->fft_len);
        std::fprintf(stderr, "Best triplet: peak=%.7g, time=%.4g, period=%.4g, d_freq=%.12g, chirp=%.5g, fft_len=%d%c\n\n",
                     best_triplet->peak_power, seconds_into_recording(best_triplet->time), best_triplet->period,
                     best_triplet->detection_freq, best_triplet->chirp_rate, f.value, f.unit);
    }
    std::fprintf(stderr, "Spike count:    %d\n", spike_count);
    if (with_autocorr) std::fprintf(stderr, "Autocorr count: %d\n", autocorr_count);
    std::fprintf(stderr, "Pulse count:    %d\n", pulse_count);
    std::fprintf(stderr, "Triplet count:  %d\n", triplet_count);
    std::fprintf(stderr, "Gaussian count: %d\n\n", gaussian_count);
    // The processor clock counts microseconds; the time is formed in single precision.
    float cpu_seconds = static_cast<float>(std::clock() - cpu_clock_start) * 1e-6f;
    std::fprintf(stderr, "Time cpu in use since last restart: %.1f seconds\n", cpu_seconds);
    if (verbose_level > 0) std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

namespace {

struct plan_step_text {
    double chirp_rate;
    int fft_len;
};

// The rate and length of the step in work; 0 and 0 outside the plan.
plan_step_text current_plan_step() {
    const int i = analysis_state.icfft;
    // icfft equal to num_cfft would already read past the plan, hence the check at both ends; the
    // null test covers a plan that is not there.
    if (chirp_fft_pairs == nullptr || i < 0 || i >= num_cfft) return {0.0, 0};
    return {chirp_fft_pairs[i].chirp_rate, chirp_fft_pairs[i].fft_len};
}

}  // namespace

// Writes the line on the first call and nothing more until result_group_reset. The flag is set
// before the write, so a failed header is not tried again.
int result_group_write_header() {
    if (!result_group_written) {
        result_group_written = true;
        plan_step_text step = current_plan_step();
        if (outfile.printf("<ogh ncfft=%d cr=%e fl=%d>\n", analysis_state.icfft, step.chirp_rate, step.fft_len) < 0) {
            throw qvex_error(QVEX_CANT_WRITE_FILE, "qvex", 423, "in result_group_write_header()");
        }
    }
    return 0;
}

// Writes nothing unless a header came first. The flag stays set, so result_group_reset must follow
// before the next group can write its header.
int result_group_end() {
    if (result_group_written) {
        plan_step_text step = current_plan_step();
        if (outfile.printf("<ogt ncfft=%d cr=%e fl=%d>\n", analysis_state.icfft, step.chirp_rate, step.fft_len) < 0) {
            throw qvex_error(QVEX_CANT_WRITE_FILE, "qvex", 440, "in result_group_end");
        }
    }
    return 0;
}

int result_group_reset() {
    result_group_written = false;
    return 0;
}

void stderr_newline() { std::fputc('\n', stderr); }
