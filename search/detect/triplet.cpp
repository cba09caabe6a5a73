#include "search/detect/triplet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/aligned_alloc.h"
#include "app/qvex_error.h"
#include "search/plan/pot_info.h"
#include "search/report/signal_report.h"

int* binsAboveThreshold = nullptr;

namespace {

int list_capacity = 0;

// A midpoint this far above its floor lies between two positions.
constexpr float half_position = 0.1f;

// The longest triplet window of the run: at most triplet_max values, and
// never longer than the run's longest power-over-time window.
int longest_run_window() {
    int longest = pot_info.triplet_max;
    if (pot_info.max_pot_len > 0) {
        int length = 0, overlap = 0;
        get_pot_len(pot_info.max_pot_len, &length, &overlap);
        longest = std::min(longest, length);
    }
    return longest;
}

void ensure_list(int len) {
    const int needed = std::max({len, longest_run_window(), 1});
    if (binsAboveThreshold != nullptr && list_capacity >= std::max(len, 1)) return;
    int* list = static_cast<int*>(calloc_aligned(static_cast<std::uint64_t>(needed), sizeof(int), buffer_alignment));
    if (list == nullptr) throw qvex_error(QVEX_CANT_ALLOCATE, "pulsefind", 161, "!binsAboveThreshold");
    free_aligned(binsAboveThreshold);
    binsAboveThreshold = list;
    list_capacity = needed;
}

// Whether positions strictly between marked[at] and `to` (> marked[at])
// include one below the threshold. The marked positions increase by at
// least 1 per entry, so all of them are marked exactly when the entry
// (to - 1 - marked[at]) places on is to - 1.
bool gap_after(const int* marked, int count, int at, int to) {
    const int between = to - 1 - marked[at];
    if (between <= 0) return false;
    const int last = at + between;
    return last >= count || marked[last] != to - 1;
}

// The same for positions strictly between `from` and marked[at] (> from).
bool gap_before(const int* marked, int at, int from) {
    const int between = marked[at] - 1 - from;
    if (between <= 0) return false;
    const int first = at - between;
    return first < 0 || marked[first] != from + 1;
}

}  // namespace

int triplet_list_capacity() { return binsAboveThreshold != nullptr ? list_capacity : 0; }

int find_triplets(const float* pot, int len, int time_offset, int bin, float triplet_thresh) {
    ensure_list(len);
    if (pot == nullptr || len <= 0) return 0;

    float sum = 0.0f;
    for (int i = 0; i < len; ++i) sum += pot[i];
    const float mean = sum / static_cast<float>(len);
    if (!std::isfinite(mean)) return 0;
    const float threshold = mean * triplet_thresh;

    int* marked = binsAboveThreshold;
    int count = 0;
    for (int i = 0; i < len; ++i) {
        if (pot[i] >= threshold) marked[count++] = i;
    }
    if (count < 3) return 0;

    for (int a = 0; a < count; ++a) {
        const int i = marked[a];
        for (int b = a + 1; b < count; ++b) {
            const int e = marked[b];
            const float mid = static_cast<float>(i + e) * 0.5f;
            const float floor_mid = std::floor(mid);
            const int fm = static_cast<int>(floor_mid);
            // Three separate pulses: power falls below the threshold between
            // each two of them.
            if (!gap_after(marked, count, a, fm) || !gap_before(marked, b, fm)) continue;

            const float period = static_cast<float>(e - i) * 0.5f;
            const float outer = std::max(pot[i], pot[e]);
            if (static_cast<double>(mid - floor_mid) > static_cast<double>(half_position)) {
                // Between two positions: each of them may be the middle pulse.
                if (pot[fm] >= threshold) {
                    ReportTripletEvent(time_offset, bin, len, pot, 1, std::max(outer, pot[fm]) / mean, mean, period,
                                       mid);
                }
                if (pot[fm + 1] >= threshold) {
                    const float peak = std::max(std::max(outer, pot[fm]), pot[fm + 1]) / mean;
                    ReportTripletEvent(time_offset, bin, len, pot, 1, peak, mean, period, mid);
                }
            } else if (pot[fm] >= threshold) {
                ReportTripletEvent(time_offset, bin, len, pot, 1, std::max(outer, pot[fm]) / mean, mean, period, mid);
            }
        }
    }
    return 0;
}
