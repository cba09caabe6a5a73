// qvx_result_summary: prints what a result file holds.
//
//   qvx_result_summary [-n count] [result.qvx]
//
// Per kind of signal record and per best record: how many the file holds
// and the strongest of them (3 unless -n says otherwise).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/result_summary.h"

namespace {

constexpr std::size_t default_strongest = 3;

int usage() {
    std::fprintf(stderr, "usage: qvx_result_summary [-n count] [result.qvx]\n");
    return 2;
}

// The whole file; false (errno set) when it cannot be opened or read.
bool read_file(const std::string& path, std::string& text) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    errno = error;
    return !failed;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = "result.qvx";
    std::size_t strongest = default_strongest;
    bool path_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-n" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || n < 0) return usage();
            strongest = static_cast<std::size_t>(n);
        } else if (!arg.empty() && arg[0] != '-' && !path_given) {
            path = arg;
            path_given = true;
        } else {
            return usage();
        }
    }

    std::string text;
    if (!read_file(path, text)) {
        std::fprintf(stderr, "qvx_result_summary: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("result file: %s\n%s", path.c_str(), format_result_summary(summarize_result(text, strongest)).c_str());
    return 0;
}
