// qvx_make_wu: writes a work unit from a generator configuration.
//
//   qvx_make_wu [-c config] [-o work_unit.qvx] [key=value ...]
//   qvx_make_wu --keys        lists every key with its default and meaning
//
// Keys given on the command line override the configuration file; a
// "signal=<kind> name=value ..." argument adds a signal.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/wu_config.h"
#include "tools/wu_writer.h"

namespace {

// Returns 2 so that main can pass it straight on as the exit status, apart from the 1 of a failed
// read, setting or write.
int usage() {
    std::fprintf(stderr,
                 "usage: qvx_make_wu [-c config] [-o work_unit.qvx] [key=value ...]\n"
                 "       qvx_make_wu --keys\n");
    return 2;
}

void print_keys() {
    for (const wu_config_key& k : wu_config_keys())
        std::printf("%-26s %-24s %s\n", k.name, k.default_value, k.meaning);
    // main hands "signal" to add_signal instead of set, so its line is written out here.
    std::printf("%-26s %-24s %s\n", "signal", "(none)",
                "tone|chirp|pulses|gaussian|echo bin= fft_len= power= rate= period= width= offset= center= sigma= delay=");
}

}  // namespace

int main(int argc, char** argv) {
    wu_config config;
    std::string output = "work_unit.qvx";
    std::string error;
    // Arguments take effect from left to right on the one config, so -c belongs before the keys
    // meant to override its file.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keys") {
            print_keys();
            return 0;
        } else if (arg == "-o" && i + 1 < argc) {
            // Steps past the file name so the loop does not read it as an argument; a last -o
            // without a name falls through to usage().
            output = argv[++i];
        } else if (arg == "-c" && i + 1 < argc) {
            std::ifstream in(argv[++i]);
            if (!in) {
                std::fprintf(stderr, "qvx_make_wu: cannot read %s\n", argv[i]);
                return 1;
            }
            if (!read_wu_config(in, config, error)) {
                std::fprintf(stderr, "qvx_make_wu: %s: %s\n", argv[i], error.c_str());
                return 1;
            }
        } else if (arg.find('=') != std::string::npos) {
            // Only the first '=' splits: "signal=tone bin=100" gives the key "signal" and the
            // value "tone bin=100".
            const auto eq = arg.find('=');
            const std::string key = arg.substr(0, eq);
            const bool ok = key == "signal" ? config.add_signal(arg.substr(eq + 1), error)
                                            : config.set(key, arg.substr(eq + 1), error);
            if (!ok) {
                std::fprintf(stderr, "qvx_make_wu: %s\n", error.c_str());
                return 1;
            }
        } else {
            return usage();
        }
    }
    std::string text;
    // The whole text is made before the output is opened, so a failure here leaves an existing
    // file untouched.
    if (!make_work_unit(config, text, error)) {
        std::fprintf(stderr, "qvx_make_wu: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(output, std::ios::binary);
    out << text;
    // Closing flushes the buffer, so the test below catches a failed open, write or flush alike.
    out.close();
    if (!out) {
        std::fprintf(stderr, "qvx_make_wu: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
