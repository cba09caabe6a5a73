// The seeds of the fuzz targets (tests/fuzz/corpus) reach what they are
// there for: every work unit is read whole, past the search's checks of its
// header; every state file restores its run; every encoded text decodes;
// every record reads back. A seed that a change of format made invalid would
// otherwise only stop reaching the code behind it, unnoticed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/aligned_alloc.h"
#include "app/best_signals.h"
#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/qvex_wu.h"
#include "app/result_file.h"
#include "app/run_state.h"
#include "app/state_file.h"
#include "codec/xml_field.h"
#include "schema/signals.h"
#include "search/plan/parameter_check.h"
#include "tests/app/quorvex_run.h"
#include "tests/app/scoped_setting.h"
#include "tests/fuzz/state_file_run.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps zero bytes and line ends as they are stored. A file that cannot be opened
// gives an empty string, not an error, so the callers notice it by their own checks.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The seeds of one target, by name.
std::vector<fs::path> seeds_of(const std::string& target) {
    std::vector<fs::path> seeds;
    // A missing directory throws here and ends the test, while an empty one is recorded as a
    // failure and the loops over it do nothing.
    for (const auto& entry : fs::directory_iterator(fs::path(QVX_FUZZ_CORPUS) / target)) seeds.push_back(entry.path());
    EXPECT_FALSE(seeds.empty()) << target;
    return seeds;
}

// The seeds that the work-unit and state-file targets take as files (a
// first byte of 0 before the file), by name.
std::vector<std::pair<std::string, std::string>> files_of(const std::string& target) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const fs::path& seed : seeds_of(target)) {
        const std::string text = read_file(seed);
        // The test for an empty text must stay: text[0] of an empty string is also '\0', and
        // substr(1) would then throw. Seeds with another first byte are left out silently.
        if (!text.empty() && text[0] == '\0') files.emplace_back(seed.filename().string(), text.substr(1));
    }
    return files;
}

TEST(FuzzSeeds, EveryWorkUnitIsReadWhole) {
    const scoped_setting check(search_parameter_check, check_search_parameters);
    const auto units = files_of("work_unit");
    // Because files_of leaves seeds out silently, this lower bound keeps the loop from passing
    // with few or no units.
    EXPECT_GE(units.size(), 10u);
    // The pair is copied, not bound by const reference, since fmemopen takes a pointer to writable
    // memory. The stream reads from this copy, which therefore has to live until fclose.
    for (auto [name, text] : units) {
        SCOPED_TRACE(name);
        FILE* file = fmemopen(text.data(), text.size(), "rb");
        ASSERT_NE(file, nullptr);
        try {
            // Both parsers read the same stream, so the header must be consumed before the data
            // that follows it.
            qvex_parse_wu_header(file);
            qvex_parse_data(file, analysis_state);
            EXPECT_EQ(analysis_state.NumDataPoints, static_cast<int>(swi.nsamples));
            EXPECT_GE(swi.nsamples, 512u);
        } catch (const qvex_error& e) {
            // This failure does not leave the test, so the stream and buffers below are still
            // released and the next unit is tried.
            ADD_FAILURE() << "refused with code " << e.code << " " << e.location;
        }
        std::fclose(file);
        // analysis_state outlives the loop. Without the reset to null, a unit refused before it
        // got new buffers would have the previous unit's freed a second time.
        free_aligned(analysis_state.data);
        free_aligned(analysis_state.saved_data);
        analysis_state.data = analysis_state.saved_data = nullptr;
    }
}

TEST(FuzzSeeds, EveryStateFileRestoresItsRun) {
    const auto states = files_of("state_file");
    EXPECT_GE(states.size(), 2u);
    work_dir dir;
    // The working directory belongs to the whole process, so it is saved here and put back while
    // dir still exists. An ASSERT that fails in between would skip that step; the checks in the
    // loop are of the kind that carries on.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    set_up_state_fuzz_run();
    const fuzz_result_file& result = state_fuzz_result();
    for (const auto& [name, state] : states) {
        SCOPED_TRACE(name);
        dir.write(result_file_name, result.text);
        dir.write(state_file_name, state);
        // The count is global and would otherwise carry over from the previous seed into the
        // comparison with fuzz_state_signals.
        signal_count = 0;
        reset_best_signals();
        int outcome = -1;
        try {
            outcome = parse_state_file(analysis_state);
        } catch (const qvex_error& e) {
            ADD_FAILURE() << "raised code " << e.code;
        }
        // make-seeds writes the counters and the length of the records they
        // count in the target's result file.
        EXPECT_EQ(outcome, state_file_restored) << "the seeds need <result_length>" << result.counted_length
                                                << "</result_length>";
        EXPECT_EQ(signal_count, fuzz_state_signals);
    }
    fs::current_path(before);
}

TEST(FuzzSeeds, EveryEncodedTextDecodes) {
    const struct {
        const char* target;
        const char* keyword;
    } decoders[] = {{"decode_entity", "x-xml-entity"},  {"decode_cdata", "x-xml-cdata"},
                    {"decode_values", "x-xml-values"},  {"decode_quoted_printable", "quoted-printable"},
                    {"decode_base64", "base64"},        {"decode_base85", "x-base85"},
                    {"decode_quorvex", "x-quorvex"},    {"decode_hex", "x-hex"},
                    {"decode_csv", "x-csv"}};
    for (const auto& d : decoders) {
        for (const fs::path& seed : seeds_of(d.target)) {
            SCOPED_TRACE(seed.string());
            const std::string text = read_file(seed);
            // The keyword comes from the table, not from the seed, and the minimum size catches a
            // seed that decodes to nothing or to a few bytes.
            EXPECT_GE(xml_decode_string<unsigned char>(text.data(), text.size(), d.keyword).size(), 16u);
        }
    }
    for (const char* target : {"decode_field", "sqlblob"}) {
        for (const fs::path& seed : seeds_of(target)) {
            SCOPED_TRACE(seed.string());
            const std::string text = read_file(seed);
            // The field name lies between the first character and the first space: in a text
            // starting "<data length=", the space is at 5, so substr(1, 4) gives "data". A seed
            // therefore needs a space right after its tag name.
            const std::string name = text.substr(1, text.find(' ') - 1);
            EXPECT_GE(xml_decode_field<unsigned char>(text, name.c_str()).size(), 16u);
        }
    }
}

template <class R>
void expect_record(const std::string& text, const char* kind) {
    R record;
    record.parse_xml(text, kind);
    EXPECT_GT(record.fft_len, 0) << kind;
}

TEST(FuzzSeeds, EveryRecordReadsBack) {
    const std::string dir = std::string(QVX_FUZZ_CORPUS) + "/signal_records/";
    // These seeds are opened by fixed names, so a renamed or added one has to be entered here as
    // well.
    expect_record<spike>(read_file(dir + "spike"), "spike");
    expect_record<autocorr>(read_file(dir + "autocorr"), "autocorr");
    expect_record<gaussian>(read_file(dir + "gaussian"), "gaussian");
    expect_record<pulse>(read_file(dir + "pulse"), "pulse");
    expect_record<triplet>(read_file(dir + "triplet"), "triplet");
}

}  // namespace
