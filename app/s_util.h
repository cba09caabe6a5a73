// Sample codecs: unpacking of 2-, 4-, 8- and 16-bit complex samples, the
// byte conversion of the Gaussian power-over-time values, and the 6-bit
// line code and block reader of older work-unit forms.
#ifndef QVX_APP_S_UTIL_H
#define QVX_APP_S_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The bit depths bits_to_floats unpacks.
bool is_supported_bit_depth(int depth);

// Bytes that `count` samples of `depth` bits take (count / 4 for 2 bits,
// count / 2 for 4, count for 8, 2 * count for 16); 0 for other depths.
std::uint64_t packed_sample_bytes(std::uint64_t count, int depth);

// Unpacks `count` samples of `depth` bits into complex floats. Bytes are
// read in swapped pairs: byte k of the layout is stored byte k XOR 1, so
// `bytes` must hold packed_sample_bytes(count, depth) rounded up to even.
// For 2 and 4 bits the samples past the last whole byte are set to 0.
// Returns 0, or -7 after a message for an unsupported depth.
int bits_to_floats(const unsigned char* bytes, float samples[][2], int count, int depth);

// value / scale rounded (a fraction above one half rounds up, one half
// itself down) and clamped to 0 .. 255; NaN gives 0. Returns 0.
int float_to_uchar(const float* values, unsigned char* out, long count, float scale);

// Replaces the first line feed of `text` with a string end; returns where
// it stood, or null when there is none.
char* strip_newline(char* text);

// Characters per line of the 6-bit code (16 groups of 4).
constexpr int encoded_line_groups = 16;

// Writes `count` bytes in the 6-bit line code: three bytes to four
// characters between " " and "_", a line feed after every 16th group and
// one more at the end. A last group of fewer than three bytes is filled
// with zero bytes. Returns the result of writing the final line feed.
int encode_6bit_lines(const unsigned char* bytes, int count, FILE* file);

// Reads `count` bytes of the 6-bit line code from `file` into `out`, which
// receives exactly `count` bytes. Returns 0; raises code 7 when the file
// ends too soon or after too many lines of bad length.
int decode_6bit_lines(unsigned char* out, int count, FILE* file);

// Size of the blocks read_binary_blocks reads.
constexpr int binary_block_size = 256;

// Reads whole 256-byte blocks until `count` bytes are held; `out` receives
// exactly `count` bytes. Returns 0; raises code 8 when a block cannot be
// read whole.
int read_binary_blocks(void* out, int count, FILE* file);

#endif
