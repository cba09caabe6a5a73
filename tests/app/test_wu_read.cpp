// Reading whole work units in-process: the header into swi, the samples of
// every depth through every data form and encoding, and the header element
// however its lines fall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/qvex_wu.h"
#include "app/run_state.h"
#include "app/s_util.h"
#include "codec/xml_indent.h"
#include "quorvex_run.h"
#include "tools/wu_writer.h"

namespace {

// Reads `text` as a work-unit file; the samples land in analysis_state.
void read_work_unit(const std::string& text) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    try {
        qvex_parse_wu(f, analysis_state);
    } catch (...) {
        std::fclose(f);
        throw;
    }
    std::fclose(f);
}

// Runs the reading and gives the error it raised (code 0 for none).
qvex_error read_error(const std::string& text) {
    try {
        read_work_unit(text);
    } catch (const qvex_error& e) {
        return e;
    }
    return qvex_error(0, "", 0, "");
}

std::vector<float> read_samples() {
    const float* p = &analysis_state.data[0][0];
    return std::vector<float>(p, p + 2 * analysis_state.NumDataPoints);
}

// The samples a reader must give for `samples` packed at `depth` bits.
std::vector<float> expected_samples(const std::vector<float>& samples, std::uint64_t n, int depth) {
    const std::uint64_t used = packed_sample_bytes(n, depth);
    const std::uint64_t whole = depth == 2 ? 4 * used : depth == 4 ? 2 * used : n;
    std::vector<float> out(2 * n, 0.0f);
    for (std::uint64_t k = 0; k < 2 * whole; ++k) out[k] = quantize_component(samples[k], depth);
    return out;
}

// The encodings that carry any bytes. (x-xml-values writes each byte as
// itself between commas, and its reader passes over bytes that are commas
// or blanks, so it cannot carry samples.)
const char* const data_encodings[] = {
    "x-xml-entity", "x-xml-cdata", "quoted-printable", "base64", "x-base85",
    "x-quorvex",    "x-hex",       "x-csv",            "8bit",   "binary",
};

// Every depth, in both packed forms and every encoding that carries bytes,
// gives the quantised samples in both buffers. 1027 samples make the packed
// byte count odd for 4 and 8 bits and leave partial bytes for 2 and 4.
TEST(WuRead, EveryDepthFormAndEncodingGivesTheSameSamples) {
    const std::uint64_t n = 1027;
    for (int depth : {2, 4, 8, 16}) {
        for (const char* form : {"encoded", "sun_binary"}) {
            for (const char* encoding : data_encodings) {
                SCOPED_TRACE(std::to_string(depth) + " bits, " + form + ", " + encoding);
                wu_config config = small_wu_config();
                set_key(config, "nsamples", std::to_string(n));
                set_key(config, "bits", std::to_string(depth));
                set_key(config, "data_type", form);
                set_key(config, "encoding", encoding);
                set_key(config, "noise", depth == 16 ? "30" : "2.5");
                set_key(config, "seed", std::to_string(depth));
                ASSERT_NO_THROW(read_work_unit(work_unit_text(config)));
                ASSERT_EQ(analysis_state.NumDataPoints, static_cast<int>(n));
                EXPECT_EQ(swi.bits_per_sample, depth);
                const std::vector<float> samples = make_samples(make_sample_config(config));
                const std::vector<float> want = expected_samples(samples, n, depth);
                EXPECT_EQ(read_samples(), want);
                const float* saved = &analysis_state.saved_data[0][0];
                EXPECT_EQ(std::vector<float>(saved, saved + 2 * n), want);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(analysis_state.data) % 64, 0u);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(analysis_state.saved_data) % 64, 0u);
            }
        }
    }
}

TEST(WuRead, AsciiSamplesAreReadLineByLine) {
    wu_config config = small_wu_config();
    set_key(config, "data_type", "ascii");
    set_key(config, "nsamples", "300");
    ASSERT_NO_THROW(read_work_unit(work_unit_text(config)));
    EXPECT_EQ(swi.data_type, wu_data_ascii);
    EXPECT_EQ(read_samples(), make_samples(make_sample_config(config)));
}

TEST(WuRead, AsciiLinesWithoutTwoNumbersGiveZeros) {
    wu_config config = small_wu_config();
    set_key(config, "data_type", "ascii");
    set_key(config, "nsamples", "4");
    std::string text = wu_header_text(make_wu_header(config)) + "1.5 -2\n3\nnothing\n  4e1\t-0.25 extra\n";
    ASSERT_NO_THROW(read_work_unit(text));
    EXPECT_EQ(read_samples(), (std::vector<float>{1.5f, -2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 40.0f, -0.25f}));
}

// The header element is found in the text read so far, so its tags may fall
// anywhere in the lines, and the "ascii" samples after it are all kept.
TEST(WuRead, HeaderTagsAreFoundWhereverTheLinesBreak) {
    wu_config config = small_wu_config();
    set_key(config, "data_type", "ascii");
    set_key(config, "nsamples", "5");
    const std::string header = wu_header_text(make_wu_header(config));
    const std::vector<float> samples = make_samples(make_sample_config(config));
    const std::string lines = ascii_sample_lines(samples.data(), 5);

    std::string one_line = header;
    for (char& c : one_line)
        if (c == '\n') c = ' ';
    one_line.back() = '\n';

    struct layout {
        const char* name;
        std::string text;
    } layouts[] = {
        {"as written", header + lines},
        {"after other lines", "first line\n<workunit_headers>\n" + header + lines},
        {"on one line", one_line + lines},
        {"on one line without its line feed before the samples",
         one_line.substr(0, one_line.size() - 1) + std::string(300, ' ') + "\n" + lines},
        // The start tag straddles the 255-character pieces of a long line.
        {"start tag cut by a piece", std::string(250, ' ') + header + lines},
        {"start tag cut after its name", std::string(255 - 16, '#') + header + lines},
        // So does the end tag.
        {"end tag cut by a piece",
         header.substr(0, header.size() - 19) + std::string(250, ' ') + "</workunit_header>\n" + lines},
        {"end tag at a piece's end",
         header.substr(0, header.size() - 19) + std::string(255 - 17, ' ') + "</workunit_header>\n" + lines},
        {"carriage returns", [&] {
             std::string t;
             for (char c : header) {
                 if (c == '\n') t += '\r';
                 t += c;
             }
             return t + lines;
         }()},
    };
    for (const layout& l : layouts) {
        SCOPED_TRACE(l.name);
        ASSERT_NO_THROW(read_work_unit(l.text));
        EXPECT_EQ(swi.nsamples, 5u);
        EXPECT_EQ(swi.ifft_len, 8);
        EXPECT_EQ(read_samples(), samples);
    }
}

TEST(WuRead, ParametersAreDerivedFromTheHeader) {
    wu_config config = small_wu_config();
    set_key(config, "beam_width", "0.2");
    set_key(config, "receiver_center_freq", "1400");
    set_key(config, "subband_center", "1420000000");
    set_key(config, "recorder_version", "8.1");
    set_key(config, "header_bits", "0");
    set_key(config, "bits", "2");
    set_key(config, "true_angle_range", "0.75");
    set_key(config, "track_points", "4");
    set_key(config, "subband_number", "3");
    ASSERT_NO_THROW(read_work_unit(work_unit_text(config)));
    EXPECT_EQ(swi.data_type, wu_data_encoded);
    EXPECT_EQ(swi.bits_per_sample, 2);  // 0 stands for 2
    EXPECT_DOUBLE_EQ(swi.beam_width, 1400 * 1000000.0 / 1420000000.0 * 0.2);
    EXPECT_STREQ(swi.recorder_version, "    8.10");
    EXPECT_EQ(swi.angle_range, 0.75);
    EXPECT_EQ(swi.true_angle_range, 0.75);
    EXPECT_EQ(swi.num_coords, 4u);
    EXPECT_EQ(swi.subband_number, 3);
    EXPECT_EQ(swi.subband_sample_rate, 9765.625);
    EXPECT_EQ(swi.header, current_header);
    ASSERT_NE(swi.coords, nullptr);
    EXPECT_EQ(swi.coords, current_header->group_info->data_desc.coords.data());
    EXPECT_EQ(swi.analysis_cfg.analysis_fft_lengths, 4088);
    EXPECT_EQ(swi.analysis_cfg.chirps.size(), 1u);

    // A copy takes both angle ranges from the true one, not the FFT table.
    WORKUNIT_INFO info = swi;
    info.angle_range = 1.0;
    info.num_fft_lengths = 3;
    WORKUNIT_INFO copy(info);
    EXPECT_EQ(copy.angle_range, 0.75);
    EXPECT_EQ(copy.num_fft_lengths, 0);
    EXPECT_EQ(copy.analysis_cfg.chirps.size(), 1u);
}

TEST(WuRead, DataTypesAreComparedExactly) {
    struct type_case {
        const char* text;
        int type;
    } cases[] = {{"ascii", 1}, {"encoded", 2}, {"sun_binary", 3}, {"ASCII", 0}, {"sun_binary ", 0}, {"", 0}};
    for (const type_case& c : cases) {
        wu_config config = small_wu_config();
        set_key(config, "data_type", c.text);
        workunit_header header = make_wu_header(config);
        EXPECT_EQ(WORKUNIT_INFO(&header).data_type, c.type) << c.text;
    }
}

// The second form of the reading fills its own target and reports at its
// own line.
TEST(WuRead, SecondHeaderFormFillsItsTarget) {
    wu_config config = small_wu_config();
    set_key(config, "sample_rate", "12345");
    const std::string text = wu_header_text(make_wu_header(config));
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    WORKUNIT_INFO target;
    EXPECT_EQ(qvex_parse_wu_header(f, target), 0);
    EXPECT_EQ(target.subband_sample_rate, 12345);
    EXPECT_EQ(target.header, current_header);
    std::fclose(f);

    f = std::tmpfile();
    std::rewind(f);
    try {
        qvex_parse_wu_header(f, target);
        ADD_FAILURE() << "empty file read";
    } catch (const qvex_error& e) {
        EXPECT_EQ(e.code, 6);
        EXPECT_EQ(e.line, 256);
    }
    std::fclose(f);
}

TEST(WuRead, HeaderIsWrittenBackAsItsRecordPrintsIt) {
    const wu_config config = small_wu_config();
    ASSERT_NO_THROW(read_work_unit(work_unit_text(config)));
    FILE* f = std::tmpfile();
    EXPECT_EQ(write_wu_header(f, 1), 0);
    const long size = std::ftell(f);
    std::rewind(f);
    std::string written(static_cast<std::size_t>(size), '\0');
    ASSERT_EQ(std::fread(&written[0], 1, written.size(), f), written.size());
    std::fclose(f);
    EXPECT_EQ(written, current_header->print_xml(1, 0, 0, "workunit_header"));
    // What the generator wrote is what comes back.
    EXPECT_EQ(written, wu_header_text(make_wu_header(config)));
}

TEST(WuRead, ErrorsOfTheDataReaderCarryTheirSite) {
    wu_config config = small_wu_config();
    std::string text = work_unit_text(config);
    text.replace(text.find("</data>"), 7, "");
    qvex_error e = read_error(text);
    EXPECT_EQ(e.code, 112);
    EXPECT_EQ(e.file, "qvex");
    EXPECT_EQ(e.line, 1209);
    EXPECT_EQ(e.location, "in qvex_parse_data()");

    set_key(config, "data_type", "ascii");
    text = work_unit_text(config);
    text.resize(text.size() - 100);
    e = read_error(text);
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.line, 1182);
    EXPECT_EQ(e.location, "in qvex_parse_data");
}

// A work-unit file whose reads fail with an I/O error once `good` bytes of
// `text` have been read.
struct failing_source {
    std::string text;
    std::size_t good;
    std::size_t at = 0;
};

ssize_t read_failing(void* cookie, char* buffer, size_t size) {
    failing_source& s = *static_cast<failing_source*>(cookie);
    if (s.at >= s.good) {
        errno = EIO;
        return -1;
    }
    const std::size_t n = std::min(size, s.good - s.at);
    std::memcpy(buffer, s.text.data() + s.at, n);
    s.at += n;
    return static_cast<ssize_t>(n);
}

int seek_failing(void* cookie, off64_t* offset, int whence) {
    failing_source& s = *static_cast<failing_source*>(cookie);
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(s.at) : static_cast<off64_t>(s.text.size());
    if (base + *offset < 0) return -1;
    s.at = static_cast<std::size_t>(base + *offset);
    *offset = static_cast<off64_t>(s.at);
    return 0;
}

// A read error is the file failing, not a damaged work unit: code 2 wherever
// it strikes, never a bad header or garbled data made of what was read.
TEST(WuRead, ReadErrorsAreCodeTwo) {
    const std::string encoded = work_unit_text(small_wu_config());
    wu_config ascii_config = small_wu_config();
    set_key(ascii_config, "data_type", "ascii");
    const std::string ascii = work_unit_text(ascii_config);
    const std::size_t data_at = encoded.find("<data ");
    const std::size_t lines_at = ascii.find("</workunit_header>\n") + 19;
    struct read_error_case {
        const char* what;
        const std::string& text;
        std::size_t good;
        const char* file;
        int line;
        const char* location;
    } cases[] = {
        {"at the first byte", encoded, 0, "qvex_header", 205, "in qvex_parse_wu_header()"},
        {"inside the header", encoded, 700, "qvex_header", 205, "in qvex_parse_wu_header()"},
        {"inside the data element", encoded, data_at + 100, "qvex", 1192, "in qvex_parse_data()"},
        {"inside the ascii lines", ascii, lines_at + 300, "qvex", 1182, "in qvex_parse_data"},
    };
    for (const read_error_case& c : cases) {
        SCOPED_TRACE(c.what);
        failing_source source{c.text, c.good};
        FILE* f = fopencookie(&source, "r", cookie_io_functions_t{read_failing, nullptr, seek_failing, nullptr});
        ASSERT_NE(f, nullptr);
        int code = 0;
        try {
            qvex_parse_wu(f, analysis_state);
        } catch (const qvex_error& e) {
            code = e.code;
            EXPECT_EQ(e.file, c.file);
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.location, c.location);
        }
        std::fclose(f);
        EXPECT_EQ(code, QVEX_CANT_READ_FILE);
    }
}

// Times that are not finite are refused, NaN included: it compares unequal
// to everything, so the equal-times check alone would let it through.
TEST(WuRead, TimesThatAreNotFiniteAreRefused) {
    ASSERT_NO_THROW(read_work_unit(work_unit_text(small_wu_config())));
    ASSERT_GE(swi.num_coords, 3u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct time_case {
        const char* what;
        std::function<void(WORKUNIT_INFO&, std::vector<coordinate_t>&)> edit;
        const char* location;
    } cases[] = {
        {"a NaN track time", [&](WORKUNIT_INFO&, std::vector<coordinate_t>& t) { t[1].time = nan; }, "a time in swi.coords is not finite"},
        {"two NaN track times side by side", [&](WORKUNIT_INFO&, std::vector<coordinate_t>& t) { t[1].time = t[2].time = nan; }, "a time in swi.coords is not finite"},
        {"an infinite first track time", [&](WORKUNIT_INFO&, std::vector<coordinate_t>& t) { t[0].time = -inf; }, "a time in swi.coords is not finite"},
        {"a NaN recording time", [&](WORKUNIT_INFO& i, std::vector<coordinate_t>&) { i.time_recorded_jd = nan; }, "swi.time_recorded_jd is not finite"},
        {"an infinite recording time", [&](WORKUNIT_INFO& i, std::vector<coordinate_t>&) { i.time_recorded_jd = inf; }, "swi.time_recorded_jd is not finite"},
    };
    for (const time_case& c : cases) {
        SCOPED_TRACE(c.what);
        WORKUNIT_INFO info(swi);
        std::vector<coordinate_t> track(info.coords, info.coords + info.num_coords);
        info.coords = track.data();
        c.edit(info, track);
        try {
            check_wu_header_values(info, true, 220);
            ADD_FAILURE() << "not refused";
        } catch (const qvex_error& e) {
            EXPECT_EQ(e.code, QVEX_BAD_HEADER);
            EXPECT_EQ(e.location, c.location);
        }
    }
}

}  // namespace
