#include "app/qvex_wu.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/aligned_alloc.h"
#include "app/qvex_error.h"
#include "app/qvex_header.h"
#include "app/s_util.h"
#include "codec/xml_encoding.h"
#include "codec/xml_field.h"

namespace {

constexpr int data_error_line = 1209;
const char* const data_error_location = "in qvex_parse_data()";

// "ascii" samples come one per line of at most 255 characters.
constexpr int ascii_line_size = 256;
// The whole file is read in pieces of this size.
constexpr std::size_t file_piece_size = 256;

// The two sample buffers while they are being filled; released again unless
// handed over to the analysis state.
struct sample_buffers {
    qvex_complex* data = nullptr;
    qvex_complex* bin_data = nullptr;
    ~sample_buffers() {
        free_aligned(data);
        free_aligned(bin_data);
    }
};

[[noreturn]] void raise_data_error(int code) {
    throw qvex_error(code, "qvex", data_error_line, data_error_location);
}

// A failed read of the work unit is a read error, not a damaged work unit.
constexpr int read_error_line = 1192;

// The encoding keyword of the data element's start tag, exactly as written
// between the quotes of its encoding attribute. Called after the field reader
// has found the element and its attribute.
std::string data_encoding_keyword(const std::string& text) {
    static const char start_tag[] = "<data ";
    static const char attribute[] = "encoding=\"";
    const std::string::size_type start = text.find(start_tag);
    if (start == std::string::npos) return "";
    const std::string::size_type gt = text.find('>', start);
    const std::string::size_type at = text.find(attribute, start);
    if (at == std::string::npos || (gt != std::string::npos && at > gt)) return "";
    const std::string::size_type from = at + std::strlen(attribute);
    const std::string::size_type quote = text.find('"', from);
    if (quote == std::string::npos) return "";
    return text.substr(from, quote - from);
}

bool is_encoding_keyword(const std::string& keyword) {
    for (const char* k : xml_encoding_keywords)
        if (keyword == k) return true;
    return false;
}

// Bytes of zero padding that the decoder of an encoding adds to complete its
// last group of bytes.
std::uint64_t decoded_group_size(const std::string& keyword) {
    if (keyword == xml_encoding_keyword(x_base85)) return 4;
    if (keyword == xml_encoding_keyword(base64) || keyword == xml_encoding_keyword(x_quorvex)) return 3;
    return 1;
}

std::uint64_t round_up(std::uint64_t value, std::uint64_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// Whether the decoded bytes hold more samples than the header announced:
// beyond the bytes n samples fill (a partial last byte included, then made
// even for the swapped pairs) only the zero padding of the encoding's last
// group may follow.
bool holds_more_samples(const std::vector<unsigned char>& bytes, std::uint64_t n, int bits,
                        const std::string& keyword) {
    const std::uint64_t filled = round_up(round_up(n * static_cast<std::uint64_t>(bits), 8) / 8, 2);
    if (bytes.size() <= filled) return false;
    if (bytes.size() > round_up(filled, decoded_group_size(keyword))) return true;
    for (std::uint64_t i = filled; i < bytes.size(); ++i)
        if (bytes[i] != 0) return true;
    return false;
}

// The whole file as one text, with room for `expected` characters asked for
// up front (never more than the file itself can fill).
std::string read_whole_file(FILE* file, std::uint64_t expected) {
    std::string text;
    std::rewind(file);
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::rewind(file);
    if (size >= 0 && expected > static_cast<std::uint64_t>(size)) expected = static_cast<std::uint64_t>(size);
    text.reserve(static_cast<std::size_t>(expected));
    char piece[file_piece_size];
    std::size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, got);
    if (std::ferror(file)) throw qvex_error(QVEX_CANT_READ_FILE, "qvex", read_error_line, data_error_location);
    return text;
}

void read_encoded_samples(FILE* file, sample_buffers& buffers, std::uint64_t n, int bits) {
    const std::uint64_t needed = packed_sample_bytes(n, bits);
    std::vector<unsigned char> bytes;
    std::string keyword;
    try {
        const std::string text = read_whole_file(file, needed + needed / 2);
        bytes = xml_decode_field<unsigned char>(text, "data");
        keyword = data_encoding_keyword(text);
    } catch (int status) {
        raise_data_error(-status);
    } catch (const std::bad_alloc&) {
        throw qvex_error(QVEX_CANT_ALLOCATE, "qvex", data_error_line, "std::bad_alloc in qvex_parse_data()");
    } catch (const std::length_error&) {
        throw qvex_error(QVEX_CANT_ALLOCATE, "qvex", data_error_line, "std::length_error in qvex_parse_data()");
    }

    // An unknown keyword would decode as entity text: samples made up.
    if (!is_encoding_keyword(keyword)) raise_data_error(QVEX_BAD_ENCODED_DATA);

    // The second buffer holds the decoded bytes; the unpacker reads them in
    // swapped pairs, so the partner of an odd last byte is a zero, never
    // what the heap held.
    unsigned char* raw = reinterpret_cast<unsigned char*>(buffers.bin_data);
    const std::uint64_t room = n * sizeof(qvex_complex);
    const std::uint64_t copied = bytes.size() < room ? bytes.size() : room;
    if (copied) std::memcpy(raw, bytes.data(), static_cast<std::size_t>(copied));
    const std::uint64_t paired = (needed + 1) & ~std::uint64_t{1};
    if (copied < paired && paired <= room) std::memset(raw + copied, 0, static_cast<std::size_t>(paired - copied));

    if (copied < needed) raise_data_error(QVEX_BAD_ENCODED_DATA);
    // A header whose sample count was misread would have the run search only
    // part of the recording.
    if (is_supported_bit_depth(bits) && holds_more_samples(bytes, n, bits, keyword))
        raise_data_error(QVEX_BAD_ENCODED_DATA);
    if (bits_to_floats(raw, buffers.data, static_cast<int>(n), bits)) raise_data_error(QVEX_BAD_ENCODED_DATA);
    std::memcpy(buffers.bin_data, buffers.data, static_cast<std::size_t>(room));
}

void read_ascii_samples(FILE* file, sample_buffers& buffers, std::uint64_t n) {
    char line[ascii_line_size];
    for (std::uint64_t i = 0; i < n; ++i) {
        if (!std::fgets(line, sizeof line, file))
            throw qvex_error(QVEX_CANT_READ_FILE, "qvex", 1182, "in qvex_parse_data");
        float re = 0.0f, im = 0.0f;
        std::sscanf(line, "%f%f", &re, &im);
        buffers.data[i][0] = re;
        buffers.data[i][1] = im;
    }
    std::memcpy(buffers.bin_data, buffers.data, static_cast<std::size_t>(n * sizeof(qvex_complex)));
}

}  // namespace

int qvex_parse_wu(FILE* file, ANALYSIS_INFO& state) {
    int status = qvex_parse_wu_header(file);
    if (status) throw qvex_error(-status, "qvex", 1252, "from qvex_parse_wu_header()");
    qvex_parse_data(file, state);
    return 0;
}

int qvex_parse_data(FILE* file, ANALYSIS_INFO& state) {
    // The header check keeps nsamples within 1 .. INT_MAX / 8, so the sizes
    // below fit; they are still computed in 64 bits.
    const std::uint64_t n = swi.nsamples;
    const int bits = swi.bits_per_sample;
    std::uint64_t bytes;
    if (__builtin_mul_overflow(n, static_cast<std::uint64_t>(sizeof(qvex_complex)), &bytes))
        throw qvex_error(QVEX_CANT_ALLOCATE, "qvex", 1174, "!data");

    sample_buffers buffers;
    buffers.data = static_cast<qvex_complex*>(malloc_aligned(bytes, buffer_alignment));
    if (!buffers.data) throw qvex_error(QVEX_CANT_ALLOCATE, "qvex", 1174, "!data");
    buffers.bin_data = static_cast<qvex_complex*>(malloc_aligned(bytes, buffer_alignment));
    if (!buffers.bin_data) throw qvex_error(QVEX_CANT_ALLOCATE, "qvex", 1175, "!bin_data");

    if (swi.data_type == wu_data_encoded || swi.data_type == wu_data_sun_binary)
        read_encoded_samples(file, buffers, n, bits);
    else
        read_ascii_samples(file, buffers, n);

    free_aligned(state.data);
    free_aligned(state.saved_data);
    state.data = buffers.data;
    state.saved_data = buffers.bin_data;
    buffers.data = buffers.bin_data = nullptr;
    state.NumDataPoints = static_cast<int>(n);
    return 0;
}
