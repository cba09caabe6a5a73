// The processor's system-information names and the start-up report that
// reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "app/startup_report.h"
#include "app/system_info.h"

namespace {

// The first value of each field of /proc/cpuinfo, where the system has it.
std::map<std::string, std::string> proc_cpuinfo() {
    std::map<std::string, std::string> fields;
    // If the file cannot be opened, the first getline fails and the map comes back empty, so
    // callers must check for a key before they use at(), which throws on a missing one.
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) break;  // first processor only
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        // Keys are padded with tabs before the colon. When a key is all blanks, find_last_not_of
        // gives npos, and npos + 1 wraps to 0, so the whole key is erased.
        key.erase(key.find_last_not_of(" \t") + 1);
        // Skips the colon and the one blank after it. A line that ends at its colon, say 17
        // characters with the colon at 16, fails 18 <= 17 and gives an empty value; without the
        // test substr would throw.
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        fields.emplace(key, value);
    }
    return fields;
}

#if defined(__x86_64__)

TEST(SystemInfo, AnswersAsTheOperatingSystemReportsTheProcessor) {
    const auto cpu = proc_cpuinfo();
    // An empty map ends here as a skipped test, before the at() calls below can throw.
    if (cpu.find("vendor_id") == cpu.end()) GTEST_SKIP() << "no /proc/cpuinfo";
    char text[256];
    ASSERT_TRUE(system_info_text("machdep.cpu.vendor", text, sizeof text));
    EXPECT_EQ(text, cpu.at("vendor_id"));
    int value = -1;
    ASSERT_TRUE(system_info_int("machdep.cpu.family", value));
    EXPECT_EQ(std::to_string(value), cpu.at("cpu family"));
    ASSERT_TRUE(system_info_int("machdep.cpu.model", value));
    EXPECT_EQ(std::to_string(value), cpu.at("model"));
    ASSERT_TRUE(system_info_int("machdep.cpu.stepping", value));
    EXPECT_EQ(std::to_string(value), cpu.at("stepping"));
    ASSERT_TRUE(system_info_text("machdep.cpu.brand_string", text, sizeof text));
    // Only blanks at the end are ignored on both sides; a difference in leading or inner blanks
    // still fails.
    std::string brand = cpu.at("model name");
    brand.erase(brand.find_last_not_of(' ') + 1);
    std::string ours = text;
    ours.erase(ours.find_last_not_of(' ') + 1);
    EXPECT_EQ(ours, brand);
}

TEST(SystemInfo, FeaturesAreUpperCaseNamesTheReportFinds) {
    char features[1024];
    ASSERT_TRUE(system_info_text("machdep.cpu.features", features, sizeof features));
    // A blank at each end lets the first and last names be searched as whole words too, so " SSE "
    // cannot match inside "SSE2".
    const std::string f = std::string(" ") + features + " ";
    for (const char* name : {" FPU ", " TSC ", " MMX ", " SSE ", " SSE2 "}) EXPECT_NE(f.find(name), std::string::npos) << name;
    for (char c : f) EXPECT_FALSE(c >= 'a' && c <= 'z') << f;
    // Whatever /proc/cpuinfo lists of the vector features is named.
    const auto cpu = proc_cpuinfo();
    // Without a flags line there is nothing to compare with, and the vector names go unchecked.
    if (cpu.count("flags")) {
        const std::string flags = " " + cpu.at("flags") + " ";
        struct pair {
            const char* proc;
            const char* ours;
        } pairs[] = {{" pni ", " SSE3 "},  {" ssse3 ", " SSSE3 "}, {" sse4_1 ", " SSE4.1 "}, {" sse4_2 ", " SSE4.2 "},
                     {" avx ", " AVX1.0 "}, {" avx2 ", " AVX2 "},  {" fma ", " FMA "}};
        // Presence must agree in both directions: a name we give without its flag fails just as a
        // flag without its name does. The spellings differ, as with "pni", the Linux flag for
        // SSE3.
        for (const pair& p : pairs)
            EXPECT_EQ(flags.find(p.proc) != std::string::npos, f.find(p.ours) != std::string::npos) << p.ours;
    }
}

#endif

TEST(SystemInfo, UnknownNamesAndSmallBuffers) {
    // Starts non-empty so that the check below proves a failed lookup empties the buffer.
    char text[8] = "garbage";
    EXPECT_FALSE(system_info_text("machdep.cpu.nothing", text, sizeof text));
    EXPECT_STREQ(text, "");
    int value = 42;
    // The vendor is a known name but holds text, so asking for it as a number fails, and the 42
    // must survive.
    EXPECT_FALSE(system_info_int("machdep.cpu.vendor", value));
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(system_info_int("hw.ncpu", value));
#if defined(__x86_64__)
    // Five bytes leave room for four characters and the terminator.
    char small[5];
    ASSERT_TRUE(system_info_text("machdep.cpu.vendor", small, sizeof small));
    EXPECT_EQ(std::strlen(small), 4u);  // cut to fit, with its string end
#endif
}

// The string handed to print_cpu_feature_list, and the exact text it must write to stderr.
struct feature_case {
    const char* features;
    const char* listed;
};

TEST(StartupReport, FeatureListNamesTableEntriesInTableOrder) {
    const feature_case cases[] = {
        {"", " Features :  \n\n"},
        {"FPU VME DE PSE TSC", " Features : FPU TSC  \n\n"},
        // "SSE " needs its blank, " SSE3" its leading one; "HT" is found inside "HTT".
        {"SSE2 HTT SSE3", " Features : SSE2 HT  SSE3  \n\n"},
        {"AVX2 SSE SSE2", " Features : SSE  SSE2 AVX2  \n\n"},
        {"AVX1.0 FMA SSE4.1 SSE4.2", " Features : SSE4.1 SSE4.2 AVX1.0  \n\n"},
        {"AVX FMA4 x", " Features : AVX  FMA4  \n\n"},
        {"lastFEAT NEON", " Features : NEON  \n\n"},
    };
    // The spacing fits entries printed with their own blanks plus one more, then " \n\n" at the
    // end. So "SSE " followed by "SSE2" gives two blanks between them, while "FPU" followed by
    // "TSC" gives one. Names outside the table, such as VME, are dropped.
    for (const feature_case& c : cases) {
        testing::internal::CaptureStderr();
        print_cpu_feature_list(c.features);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.listed) << c.features;
    }
}

TEST(StartupReport, BuildFeaturesAndProcessorLines) {
    // Fetching the captured text also ends the capture, so each report below needs a new one,
    // started before its print call.
    testing::internal::CaptureStderr();
    print_build_features();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nBuild features: QVEX8 Non-graphics FFTW FFTOUT VLPF AVX2 64bit \n");

    testing::internal::CaptureStderr();
    print_cpu_info();
    const std::string report = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the start, which makes it a prefix test. The values
    // depend on the machine, so just the labels and the ending are checked.
    EXPECT_EQ(report.rfind("CPU : ", 0), 0u);
    EXPECT_NE(report.find(" x86, Family "), std::string::npos);
    EXPECT_NE(report.find(" Model "), std::string::npos);
    EXPECT_NE(report.find(" Stepping "), std::string::npos);
    EXPECT_NE(report.find("\n Features : "), std::string::npos);
    EXPECT_EQ(report.substr(report.size() - 3), " \n\n");

    testing::internal::CaptureStderr();
    print_system_info();
    const std::string system = testing::internal::GetCapturedStderr();
    EXPECT_EQ(system.rfind(" System: ", 0), 0u);
    EXPECT_NE(system.find(" Kernel: "), std::string::npos);
}

TEST(StartupReport, OptionsAndVersionTexts) {
    testing::internal::CaptureStdout();
    print_options();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "options:\n -help  show options\n -nographics  run without graphics\n -version  show version info\n"
              " -verbose  print running status\n -standalone \n");
    testing::internal::CaptureStdout();
    print_version();
    const std::string version = testing::internal::GetCapturedStdout();
    EXPECT_EQ(version.rfind("Quorvex client.\nVersion: 7.05\n\n", 0), 0u);
    // The prefix cut off here is one line feed shorter than the one matched above, so credits_text
    // must itself begin with that line feed.
    EXPECT_EQ(version.substr(std::strlen("Quorvex client.\nVersion: 7.05\n")), credits_text);
}

}  // namespace
