/*
 * Prints fixed start-up texts and a description of the host. print_cpu_info collects its answers
 * through the system_info calls first, replaces a text that could not be had, and passes the
 * features text on to print_cpu_feature_list, which matches it against a fixed table.
 * print_system_info asks uname instead. The functions share only constants, so they can be called
 * in any order.
 */
#include "app/startup_report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/utsname.h>

#include "app/system_info.h"

// The two-digit minor number makes version 7, 5 read "7.05".
const char* const banner_format = "Quorvex client.\nVersion: %d.%02d\n";

const char* const credits_text =
    "\n"
    "Quorvex searches radio-telescope recordings for signals, using time\n"
    "that volunteers donate from their computers.\n"
    "It is sponsored by the members and volunteers of the Quorvex project;\n"
    "see the project's web site, https://quorvex.example.org/, for news.\n"
    "Written and maintained by the Quorvex developers.\n";

const char* const options_text =
    "options:\n"
    " -help  show options\n"
    " -nographics  run without graphics\n"
    " -version  show version info\n"
    " -verbose  print running status\n"
    " -standalone ";

namespace {

// Room of the system-information answers.
constexpr std::size_t cpu_text_size = 256;
constexpr std::size_t cpu_features_size = 1024;

// Names looked for in the features text, in the order they are listed.
const char* const feature_names[] = {
    "FPU",   "TSC",    "PAE",    "CMPXCHG8B", "APIC",   "SYSENTER", "MTRR",
    "CMOV/CCMP", "MMX", "FXSAVE/FXRSTOR", "SSE ", "SSE2", "HT",     "PNI",
    " SSE3", "SSSE3",  "FMA3",   "SSE4A",     "SSE4.1", "SSE4_1",   "SSE4.2",
    "SSE4_2", "AVX ",  "AVX1.0", "FMA4",      "AVX2",   "AVX2.0",   "NEON",
    "lastFEAT",
};

}  // namespace

// The words are literals and nothing is probed, so "AVX2" here says nothing about the host's
// processor. A change of build options has to be entered by hand.
void print_build_features() {
    std::fprintf(stderr, "\nBuild features: ");
    std::fprintf(stderr, "QVEX8 ");
    std::fprintf(stderr, "Non-graphics ");
    std::fprintf(stderr, "FFTW ");
    std::fprintf(stderr, "FFTOUT ");
    std::fprintf(stderr, "VLPF ");
    std::fprintf(stderr, "AVX2 ");
    std::fprintf(stderr, "64bit ");
    std::fprintf(stderr, "\n");
}

void print_cpu_feature_list(const char* features) {
    std::string line = " Features : ";
    for (const char* name : feature_names) {
        if (std::strcmp(name, "lastFEAT") == 0) break;
        // This is a plain substring search, so blanks inside a table name matter: " SSE3" does not
        // match within "SSSE3", nor "SSE " within "SSE2". A text with "AVX2.0" lists both AVX2 and
        // AVX2.0.
        if (std::strstr(features, name)) {
            line += name;
            line += ' ';
        }
    }
    std::fprintf(stderr, "%s \n\n", line.c_str());
}

void print_cpu_info() {
    char vendor[cpu_text_size];
    char brand[cpu_text_size];
    char features[cpu_features_size];
    int family = 0, model = 0, stepping = 0;
    if (!system_info_text("machdep.cpu.vendor", vendor, sizeof vendor))
        std::snprintf(vendor, sizeof vendor, "unknown");
    if (!system_info_text("machdep.cpu.brand_string", brand, sizeof brand))
        std::snprintf(brand, sizeof brand, "unknown");
    // The results of these three calls are not checked; a number that a call leaves untouched
    // prints as the 0 set above.
    system_info_int("machdep.cpu.family", family);
    system_info_int("machdep.cpu.model", model);
    system_info_int("machdep.cpu.stepping", stepping);
    // With an empty text no name matches, and the feature line shows its label alone.
    if (!system_info_text("machdep.cpu.features", features, sizeof features)) features[0] = '\0';
    std::fprintf(stderr, "CPU : %s \n", brand);
    std::fprintf(stderr, " %s x86, Family %d Model %d Stepping %d\n", vendor, family, model, stepping);
    print_cpu_feature_list(features);
}

void print_system_info() {
    struct utsname un;
    // On failure `un` holds nothing printable, so the whole line is left out and start-up goes on.
    if (uname(&un) != 0) return;
    std::fprintf(stderr, " System: %s ", un.sysname);
    std::fprintf(stderr, " %s ", un.machine);
    std::fprintf(stderr, " Kernel: %s\n", un.release);
}

void print_options() {
    std::printf("%s\n", options_text);
}

void print_version() {
    std::printf(banner_format, qvex_major_version, qvex_minor_version);
    // Passed as an argument, so a percent sign in the credits would print as it stands.
    std::printf("%s", credits_text);
}
