/*
 * Unpacks packed samples into complex floats, squeezes float values into bytes, and moves bytes
 * through two file forms, a text code and fixed-size blocks. bits_to_floats has
 * is_supported_bit_depth refuse a depth before packed_sample_bytes would answer 0 for it. The file
 * functions use a FILE the caller has opened and leave it open. An unsupported depth comes back as
 * a return code, whereas damaged file data ends in a thrown qvex_error.
 */
#include "app/s_util.h"

#include <cmath>
#include <cstring>

#include "app/qvex_error.h"

namespace {

// The values of a 4-bit component, indexed by its two bits.
const float four_bit_values[4] = {-3.335875f, -1.0f, 1.0f, 3.335875f};

// Offset of an 8-bit sample's nibbles from zero.
constexpr float nibble_offset = 7.5f;

// A line of the 6-bit code as it is read (at most 255 characters).
constexpr int encoded_line_buffer = 256;
constexpr int bad_line_limit = 100;
// Shifts the values 0 to 63 to the characters 32 to 95, so encoded data never contains a line
// feed.
constexpr int six_bit_offset = 32;

}  // namespace

bool is_supported_bit_depth(int depth) {
    return depth == 2 || depth == 4 || depth == 8 || depth == 16;
}

std::uint64_t packed_sample_bytes(std::uint64_t count, int depth) {
    switch (depth) {
        case 2: return count / 4;
        case 4: return count / 2;
        case 8: return count;
        case 16: return 2 * count;
        default: return 0;
    }
}

int bits_to_floats(const unsigned char* bytes, float samples[][2], int count, int depth) {
    if (!is_supported_bit_depth(depth)) {
        std::fprintf(stderr, "Unsupported bit depth (%d)\n", depth);
        return -7;
    }
    // Caught before the cast to an unsigned 64-bit count, which would turn a negative value into a
    // huge one.
    if (count <= 0) return 0;
    const int used = static_cast<int>(packed_sample_bytes(static_cast<std::uint64_t>(count), depth));
    int written = 0;
    switch (depth) {
        case 2:
            for (int k = 0; k < used; ++k) {
                const unsigned byte = bytes[k ^ 1];
                for (int j = 0; j < 4; ++j) {
                    // The lowest bit pair is the first sample, with the real part in its upper
                    // bit: byte 0xB4 gives (-1,-1), (-1,1), (1,1), (1,-1).
                    samples[4 * k + j][0] = (byte >> (2 * j + 1)) & 1 ? 1.0f : -1.0f;
                    samples[4 * k + j][1] = (byte >> (2 * j)) & 1 ? 1.0f : -1.0f;
                }
            }
            written = 4 * used;
            break;
        case 4:
            for (int k = 0; k < used; ++k) {
                const unsigned byte = bytes[k ^ 1];
                // The low nibble comes first: 0x1B gives (1.0, 3.335875), then (-3.335875, -1.0).
                samples[2 * k][0] = four_bit_values[(byte >> 2) & 3];
                samples[2 * k][1] = four_bit_values[byte & 3];
                samples[2 * k + 1][0] = four_bit_values[(byte >> 6) & 3];
                samples[2 * k + 1][1] = four_bit_values[(byte >> 4) & 3];
            }
            written = 2 * used;
            break;
        case 8:
            for (int k = 0; k < count; ++k) {
                const unsigned byte = bytes[k ^ 1];
                samples[k][0] = static_cast<float>(byte >> 4) - nibble_offset;
                samples[k][1] = static_cast<float>(byte & 0xf) - nibble_offset;
            }
            written = count;
            break;
        case 16:
            for (int k = 0; k < count; ++k) {
                samples[k][0] = static_cast<signed char>(bytes[2 * k + 1]);
                samples[k][1] = static_cast<signed char>(bytes[2 * k]);
            }
            written = count;
            break;
    }
    // Ten 2-bit samples fill two whole bytes, so eight are unpacked and the last two are zeroed
    // here.
    for (int k = written; k < count; ++k) samples[k][0] = samples[k][1] = 0.0f;
    return 0;
}

int float_to_uchar(const float* values, unsigned char* out, long count, float scale) {
    for (long i = 0; i < count; ++i) {
        const float v = values[i] / scale;
        if (!(v > 0.0f)) {  // negative, zero and NaN
            out[i] = 0;
            continue;
        }
        // Tested before the conversion to int, which is undefined for a float outside the range of
        // int. 255.7 passes, rounds to 256 and is clamped below.
        if (v >= 256.0f) {
            out[i] = 255;
            continue;
        }
        const float whole = std::trunc(v);
        int r = static_cast<int>(whole);
        if (v - whole > 0.5f) ++r;
        out[i] = static_cast<unsigned char>(r > 255 ? 255 : r);
    }
    return 0;
}

char* strip_newline(char* text) {
    char* p = std::strchr(text, '\n');
    if (p) *p = '\0';
    return p;
}

int encode_6bit_lines(const unsigned char* bytes, int count, FILE* file) {
    int groups = 0;
    for (int i = 0; i < count; i += 3) {
        // The first byte is the lowest of a 24-bit value, whose lowest six bits are written first.
        // Bytes 1, 2, 3 make 197121, split into 1, 8, 48, 0.
        unsigned value = bytes[i];
        if (i + 1 < count) value += 256u * bytes[i + 1];
        if (i + 2 < count) value += 65536u * bytes[i + 2];
        char text[4];
        for (int g = 0; g < 4; ++g) text[g] = static_cast<char>(((value >> (6 * g)) & 0x3f) + six_bit_offset);
        std::fwrite(text, 1, sizeof text, file);
        if (++groups % encoded_line_groups == 0) std::fputc('\n', file);
    }
    return std::fputc('\n', file);
}

int decode_6bit_lines(unsigned char* out, int count, FILE* file) {
    int wanted = count;
    int held = 0;
    int bad_lines = 0;
    char line[encoded_line_buffer];
    while (wanted > 0) {
        // Characters past a short line's end read as string ends, never as
        // what an earlier line left behind.
        std::memset(line, 0, sizeof line);
        if (!std::fgets(line, sizeof line, file))
            throw qvex_error(QVEX_BAD_ENCODED_DATA, "s_util", 151, "file ended too soon");
        int n = static_cast<int>(std::strlen(line)) - 1;
        if (n < 0) n = 0;
        if (n % 4) {
            if (++bad_lines >= bad_line_limit)
                throw qvex_error(QVEX_BAD_ENCODED_DATA, "s_util", 157, "too many bad lines - rejecting file");
            std::fprintf(stderr, "encoded line has bad length: %s\n", line);
            // A line of bad length still counts as a full one of up to 48 bytes, so that the lines
            // after it keep their place in the output.
            n = 4 * encoded_line_groups;
        }
        int groups = n / 4;
        // Rounds up to include a partial last group: 10 wanted bytes need 4 groups. The byte loop
        // then stops at the tenth byte, and `wanted` ends at -2, which also ends the outer loop.
        if (groups > (wanted + 2) / 3) groups = (wanted + 2) / 3;
        for (int g = 0; g < groups; ++g) {
            unsigned value = 0;
            for (int c = 0; c < 4; ++c)
                value |= ((static_cast<unsigned char>(line[4 * g + c]) - six_bit_offset) & 0x3fu) << (6 * c);
            for (int b = 0; b < 3 && held < count; ++b) out[held++] = static_cast<unsigned char>(value >> (8 * b));
            wanted -= 3;
        }
    }
    return 0;
}

int read_binary_blocks(void* out, int count, FILE* file) {
    unsigned char* bytes = static_cast<unsigned char*>(out);
    unsigned char block[binary_block_size];
    int held = 0;
    while (held < count) {
        if (std::fread(block, 1, sizeof block, file) != sizeof block)
            throw qvex_error(QVEX_BAD_BINARY_DATA, "s_util", 202, "file ended too soon");
        // Going through `block` keeps the surplus out of the caller's buffer: a count of 300
        // consumes 512 bytes of the file, and the last copy takes 44.
        const int take = count - held < binary_block_size ? count - held : binary_block_size;
        std::memcpy(bytes + held, block, static_cast<std::size_t>(take));
        held += take;
    }
    return 0;
}
