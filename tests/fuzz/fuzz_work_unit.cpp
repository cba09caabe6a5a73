// The whole work-unit reader as the run uses it: the header element with
// the search's checks of its values, then the samples the header describes,
// decoded by the data element's encoding.
//
// An input whose first byte is odd is not a file of its own but a change to
// one of a few valid work units (the byte picks it): a 4-byte offset, a
// 1-byte count of bytes to remove there, and the bytes to put in their
// place. That reaches the samples, which a file built from nothing seldom
// does within the lengths a short run tries.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/qvex_wu.h"
#include "app/run_state.h"
#include "codec/xml_indent.h"
#include "search/plan/parameter_check.h"
#include "tools/wu_config.h"
#include "tools/wu_writer.h"

namespace {

// Larger sample counts are read the same way and only take longer.
constexpr std::uint64_t max_fuzzed_samples = 1 << 16;

std::vector<std::string> valid_work_units;

void add_work_unit(const std::vector<std::pair<const char*, const char*>>& keys) {
    wu_config config;
    std::string error;
    for (const char* key : {"nsamples=64", "analysis_fft_lengths=120", "autocorr_fftlen=0", "chirps=1:120",
                            "bsmooth_chunk_size=64", "bsmooth_boxcar_length=16", "track_points=2"}) {
        const std::string k(key);
        config.set(k.substr(0, k.find('=')), k.substr(k.find('=') + 1), error);
    }
    for (const auto& [key, value] : keys) config.set(key, value, error);
    std::string text;
    if (make_work_unit(config, text, error)) valid_work_units.push_back(text);
}

std::string input_text(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || (data[0] & 1) == 0 || valid_work_units.empty()) {
        return std::string(reinterpret_cast<const char*>(data), size).substr(size ? 1 : 0);
    }
    std::string text = valid_work_units[(data[0] >> 1) % valid_work_units.size()];
    if (size < 6) return text;
    std::uint32_t offset = 0;
    for (int i = 1; i <= 4; ++i) offset = offset << 8 | data[i];
    offset %= static_cast<std::uint32_t>(text.size());
    const std::size_t removed = std::min<std::size_t>(data[5], text.size() - offset);
    text.replace(offset, removed, reinterpret_cast<const char*>(data + 6), size - 6);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    search_parameter_check = check_search_parameters;
    add_work_unit({{"bits", "8"}, {"encoding", "x-quorvex"}});
    add_work_unit({{"bits", "2"}, {"encoding", "base64"}});
    add_work_unit({{"bits", "16"}, {"encoding", "x-hex"}});
    add_work_unit({{"bits", "4"}, {"encoding", "x-csv"}});
    add_work_unit({{"bits", "8"}, {"data_type", "ascii"}});
    add_work_unit({{"bits", "2"}, {"data_type", "sun_binary"}, {"encoding", "binary"}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text = input_text(data, size);
    text.push_back('\0');  // fmemopen needs a buffer of at least one byte
    FILE* file = fmemopen(text.data(), text.size() - 1 ? text.size() - 1 : 1, "rb");
    if (file == nullptr) return 0;
    try {
        qvex_parse_wu_header(file);
        if (swi.nsamples <= max_fuzzed_samples) {
            qvex_parse_data(file, analysis_state);
            // A reading that returns holds exactly the samples the header names.
            if (analysis_state.NumDataPoints != static_cast<int>(swi.nsamples) || analysis_state.data == nullptr ||
                analysis_state.saved_data == nullptr) {
                __builtin_trap();
            }
        }
    } catch (const qvex_error&) {
        // A refused work unit: the run prints the error and ends.
    }
    std::fclose(file);
    if (xml_indent_level != 0) __builtin_trap();  // every reader and writer restores the level
    return 0;
}
