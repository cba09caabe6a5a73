/*
 * Decides whether the AVX2 twins may run and keeps the answer in one function-local static. The
 * first caller, reader or setter, triggers the detection, which needs both the feature words and
 * the saved register state. set_avx2_kernels overwrites the same value but asks the processor
 * again before it turns the twins on.
 */
#include "search/kernels/cpu_features.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "app/system_info.h"

namespace {

constexpr std::size_t features_text_size = 1024;

// The operating system saves the SSE and AVX registers (XCR0 bits 1 and 2).
bool os_saves_ymm_state() {
#if defined(QVX_HAVE_AVX2_KERNELS) && (defined(__x86_64__) || defined(__i386__))
    std::uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // Both bits must be set: 0x7 passes, while 0x3, with the SSE bit alone, masks to 0x2 and
    // fails.
    return (low & 0x6u) == 0x6u;
#else
    return false;
#endif
}

bool processor_allows_avx2() {
#ifdef QVX_HAVE_AVX2_KERNELS
    char features[features_text_size];
    if (!system_info_text("machdep.cpu.features", features, sizeof features)) return false;
    // XGETBV exists only where OSXSAVE is set, so that is asked first.
    return features_allow_avx2(features) && os_saves_ymm_state();
#else
    return false;
#endif
}

int& avx2_choice() {
    static int choice = processor_allows_avx2() ? 1 : 0;
    return choice;
}

}  // namespace

unsigned long long avx2_twin_runs = 0;

bool features_allow_avx2(const char* features) {
    bool avx = false, avx2 = false, fma = false, osxsave = false;
    // Null becomes empty text, which leaves all four flags false.
    std::istringstream words(features ? features : "");
    std::string word;
    while (words >> word) {
        if (word == "AVX1.0") avx = true;
        if (word == "AVX2") avx2 = true;
        if (word == "FMA") fma = true;
        if (word == "OSXSAVE") osxsave = true;
    }
    return avx && avx2 && fma && osxsave;
}

bool use_avx2_kernels() { return avx2_choice() != 0; }

void set_avx2_kernels(bool on) { avx2_choice() = on && processor_allows_avx2() ? 1 : 0; }
