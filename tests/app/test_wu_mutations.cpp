// Work units damaged at random places read to an end or fail with a
// qvex_error; nothing else escapes and nothing reads out of bounds (the
// sanitizers watch every iteration).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "app/qvex_error.h"
#include "app/qvex_wu.h"
#include "app/run_state.h"
#include "quorvex_run.h"

namespace {

constexpr int mutation_rounds = 300;

// Reads `text` as a work unit: 0 when it reads, else the error's code; -1
// for anything that is not a qvex_error.
int read_code(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    int code = 0;
    try {
        qvex_parse_wu(f, analysis_state);
    } catch (const qvex_error& e) {
        code = e.code;
    } catch (...) {
        code = -1;
    }
    std::fclose(f);
    return code;
}

std::string mutate(const std::string& text, std::mt19937& rng) {
    std::string t = text;
    const auto at = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size ? size - 1 : 0)(rng); };
    switch (rng() % 5) {
        case 0:  // flip bytes
            for (int i = 0; i < 4 && !t.empty(); ++i) t[at(t.size())] = static_cast<char>(rng());
            break;
        case 1:  // cut the file
            t.resize(at(t.size()));
            break;
        case 2: {  // drop a piece
            const std::size_t from = at(t.size());
            t.erase(from, rng() % 64);
            break;
        }
        case 3: {  // repeat a piece
            const std::size_t from = at(t.size());
            t.insert(at(t.size()), t.substr(from, rng() % 300));
            break;
        }
        default: {  // replace a number's digits
            const std::size_t from = t.find_first_of("0123456789", at(t.size()));
            if (from != std::string::npos) t.replace(from, 1, rng() % 2 ? "-99999999999" : "0");
            break;
        }
    }
    return t;
}

TEST(WuMutations, DamagedWorkUnitsEndInTheirOwnErrors) {
    struct form {
        const char* type;
        const char* encoding;
        const char* bits;
    } forms[] = {
        {"ascii", "", "8"},          {"encoded", "base64", "2"},    {"encoded", "x-quorvex", "4"},
        {"sun_binary", "binary", "8"}, {"encoded", "x-csv", "16"},  {"encoded", "quoted-printable", "8"},
        {"encoded", "x-xml-entity", "4"},
    };
    for (const form& f : forms) {
        SCOPED_TRACE(std::string(f.type) + " " + f.encoding);
        wu_config config = small_wu_config();
        set_key(config, "data_type", f.type);
        set_key(config, "nsamples", "1024");
        set_key(config, "bits", f.bits);
        if (*f.encoding) set_key(config, "encoding", f.encoding);
        const std::string text = work_unit_text(config);
        ASSERT_EQ(read_code(text), 0);
        std::mt19937 rng(12345);
        int errors = 0;
        for (int round = 0; round < mutation_rounds; ++round) {
            const int code = read_code(mutate(text, rng));
            ASSERT_NE(code, -1) << "round " << round;
            ASSERT_TRUE(code == 0 || code == 2 || code == 6 || code == 7 || code == 112)
                << "round " << round << ": code " << code;
            if (code) ++errors;
        }
        EXPECT_GT(errors, mutation_rounds / 10);  // the damage is seen
    }
}

}  // namespace
