#include "search/resume_position.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/chirp_fft_plan.h"
#include "app/state_file.h"
#include "app/time_freq.h"
#include "codec/number_text.h"
#include "search/analyze_pot.h"
#include "search/plan_walk.h"

namespace {

// A plan step under the name its records give it: the FFT length and the
// chirp rate written with a record's digits and read back.
struct named_step {
    record_step name;
    int index;
};

record_step record_name(const ChirpFftPair_t& pair) { return {pair.fft_len, schema_real_as_written(pair.chirp_rate)}; }

// The latest plan step that a kept record names; -1 when there is none. A
// record that names no step of this plan tells nothing about the position.
// Of steps with one name (a pair file may repeat one), the first counts.
int latest_kept_step() {
    const result_record_counts& kept = restored_records();
    if (kept.steps.empty()) return -1;
    std::vector<named_step> plan;
    plan.reserve(static_cast<std::size_t>(num_cfft));
    for (int i = 0; i < num_cfft; ++i) {
        const ChirpFftPair_t& pair = chirp_fft_pairs[i];
        plan.push_back({record_name(pair), i});
    }
    const auto by_name = [](const named_step& a, const named_step& b) {
        if (a.name < b.name) return true;
        if (b.name < a.name) return false;
        return a.index < b.index;
    };
    std::sort(plan.begin(), plan.end(), by_name);
    int latest = -1;
    for (const record_step& step : kept.steps) {
        const auto at = std::lower_bound(plan.begin(), plan.end(), named_step{step, -1}, by_name);
        if (at != plan.end() && at->name == step) latest = std::max(latest, at->index);
    }
    return latest;
}

// Why a resume position inside a power-over-time pass of the step in work
// would search the bin of a record it keeps from that step again (its bin
// moved back, its pass changed), or "". A pass places each record at its
// bin's frequency: the record's bin is the first bin of the step whose
// frequency its "freq" text reads back as, and one that matches no bin
// tells nothing. Records of an earlier step of the same name (a pair file
// may repeat one) cannot be told apart, so such a step is not checked.
std::string pass_record_searched_again(const ANALYSIS_INFO& state) {
    const ChirpFftPair_t& pair = chirp_fft_pairs[state.icfft];
    const record_step name = record_name(pair);
    for (int i = 0; i < state.icfft; ++i)
        if (record_name(chirp_fft_pairs[i]) == name) return "";
    std::vector<pass_record> records;
    for (const pass_record& r : restored_records().pass_records)
        if (r.step == name) records.push_back(r);
    if (records.empty()) return "";
    const auto by_freq = [](const pass_record& a, const pass_record& b) { return a.freq < b.freq; };
    std::sort(records.begin(), records.end(), by_freq);

    const int fft_len = pair.fft_len;
    // By pass: the first bin the resumed run searches again.
    const int searched_from[] = {fft_len, first_pot_bin(state, 1, fft_len), first_pot_bin(state, 2, fft_len)};
    std::vector<bool> placed(records.size(), false);
    std::size_t left = records.size();
    for (int bin = 1; bin < fft_len && left > 0; ++bin) {
        const pass_record at_bin{name, 0, schema_real_as_written(bin_to_frequency(bin, fft_len))};
        const auto same = std::equal_range(records.begin(), records.end(), at_bin, by_freq);
        for (auto r = same.first; r != same.second; ++r) {
            const std::size_t i = static_cast<std::size_t>(r - records.begin());
            if (placed[i]) continue;
            placed[i] = true;
            --left;
            if (bin >= searched_from[r->pass])
                return "its resume position at step " + std::to_string(state.icfft) + ", bin " +
                       std::to_string(state.pot_freq_bin) + ", pass " + std::to_string(state.pot_activity) +
                       " would search bin " + std::to_string(bin) + " of pass " + std::to_string(r->pass) +
                       " of a record it keeps again";
        }
    }
    return "";
}

}  // namespace

// The state file's resume position is checked against the plan, which exists
// only now (with which steps need power over time and their FFT lengths): a
// step beyond the plan, a power-over-time bin in a step that has no such
// analysis, or a bin beyond the step's bins means the state file belongs to
// another plan. The records already written then belong to that other plan
// too, so the run starts afresh with a fresh result file. So does a position
// before the step of a record the run keeps, or before the bin of a record
// of its own step's passes: resuming there would write that record again.
void check_resume_position(ANALYSIS_INFO& state) {
    if (state.icfft > num_cfft || (state.pot_freq_bin >= 0 && state.icfft >= num_cfft)) {
        restart_run_afresh(state, "its resume step lies beyond the plan of " + std::to_string(num_cfft) + " steps");
        return;
    }
    if (state.pot_freq_bin >= 0) {
        const ChirpFftPair_t& pair = chirp_fft_pairs[state.icfft];
        if (!needs_power_over_time(pair)) {
            restart_run_afresh(state, "its resume bin names step " + std::to_string(state.icfft) +
                                          ", which has no power-over-time analysis");
            return;
        }
        if (state.pot_freq_bin > pair.fft_len) {
            restart_run_afresh(state, "its resume bin " + std::to_string(state.pot_freq_bin) + " lies beyond the " +
                                          std::to_string(pair.fft_len) + " bins of step " +
                                          std::to_string(state.icfft));
            return;
        }
    }
    // Inside a power-over-time pass the step in work has written records of
    // its own (its spikes, the bins before the resume bin); otherwise every
    // kept record is of a step before the resume step. A batch of steps
    // checkpoints only after its last step, which the position then names.
    const int latest = latest_kept_step();
    const int last_allowed = state.pot_freq_bin >= 0 ? state.icfft : state.icfft - 1;
    if (latest > last_allowed) {
        restart_run_afresh(state, "its resume position at step " + std::to_string(state.icfft) + " lies before step " +
                                      std::to_string(latest) + " of a record it keeps");
        return;
    }
    if (state.pot_freq_bin >= 0) {
        const std::string why = pass_record_searched_again(state);
        if (!why.empty()) restart_run_afresh(state, why);
    }
}
