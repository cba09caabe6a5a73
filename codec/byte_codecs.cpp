/*
 * Turns byte buffers into five text encodings (quoted-printable, base64, base85, x-quorvex and
 * hex) and back. The encoders build a string and count characters or groups to wrap its lines. The
 * base64, base85 and x-quorvex decoders skip to the first usable character, then take groups up to
 * the end of that line, so a group never spans two lines. Those three emit whole groups, so their
 * output can end in up to two (base85: three) extra zero bytes, and a caller that needs the exact
 * length must know it separately. Malformed input raises no error: unknown characters are skipped
 * or given a value.
 */
#include "codec/byte_codecs.h"

#include <cstdint>

#include "codec/char_class.h"

const char base64_alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Order matters at the end: "z" is digit 83 and "_" is digit 84, and both double as markers, "z"
// for a zero group and "_" for a pad.
const char base85_alphabet[86] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxy!#$()*+,-./:;=?@^`{|}~z_";

namespace {

// Line layout of the encoders.
constexpr char line_sep[] = "\n\r";
constexpr int qp_line_chars = 74;          // literals before a soft break
// With 70 characters on the line an escape would end at 73 and so moves to the next line; with 69
// it ends at 72 and stays.
constexpr int qp_escape_break = 73;        // an escape ending at or past this breaks first
constexpr int base64_groups_per_line = 19; // 76 characters
constexpr std::size_t base85_line_chars = 75;
constexpr int quorvex_groups_per_line = 16; // 64 characters
constexpr int hex_bytes_per_line = 38;      // 76 characters

constexpr char hex_lower[] = "0123456789abcdef";
constexpr char hex_upper[] = "0123456789ABCDEF";

// Reverse tables: value of each character in the alphabet, or -1.
struct reverse_table {
  signed char v[256];
  reverse_table(const char* alphabet, int n) {
    for (int i = 0; i < 256; ++i) v[i] = -1;
    // The cast keeps characters above 127 from giving a negative index.
    for (int i = 0; i < n; ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  }
};
// "=" is not in this table although is_base64_char accepts it; the decoder turns its -1 into 0.
const reverse_table base64_values(base64_alphabet, 64);
const reverse_table base85_values(base85_alphabet, 85);

inline bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// End of the line that starts at p: the first LF or CR, or the end.
std::size_t line_end(const char* text, std::size_t p, std::size_t length) {
  while (p < length && !is_line_end(text[p])) ++p;
  return p;
}

// base85 digit weights: the last digit has radix 84.
constexpr std::uint64_t w3 = 84, w2 = 85 * 84, w1 = 85 * 85 * 84, w0 = 85ull * 85 * 85 * 84;

// Splits v into digits of radix 85, 85, 85, 85 and 84, most significant first. These cover 85^4 *
// 84 = 4384852500 values, enough for 32 bits, and leave the last digit at 83 or less, so a full
// group never ends in "_".
void base85_digits(std::uint64_t v, int d[5]) {
  d[4] = static_cast<int>(v % 84);
  d[3] = static_cast<int>((v / w3) % 85);
  d[2] = static_cast<int>((v / w2) % 85);
  d[1] = static_cast<int>((v / w1) % 85);
  d[0] = static_cast<int>((v / w0) % 85);
}

void append_base85_full(std::string& out, std::uint32_t v) {
  int d[5];
  base85_digits(v, d);
  // A leading "z" would read as a zero group, so a first digit of 83 is written "_". That is
  // unambiguous, because the first digit of a 32-bit value is at most 4294967295 / 51586500 = 83.
  out += d[0] == 83 ? '_' : base85_alphabet[d[0]];
  for (int k = 1; k < 5; ++k) out += base85_alphabet[d[k]];
}

}  // namespace

bool is_base64_char(char c) {
  unsigned char u = qvx_ascii::byte(c);
  return qvx_ascii::is_alnum(u) || u == '+' || u == '/' || u == '=';
}

bool is_base85_char(char c) { return base85_values.v[qvx_ascii::byte(c)] >= 0; }

// ---- quoted-printable ----------------------------------------------------------

std::string quoted_printable_encode_bytes(const unsigned char* bytes, std::size_t n) {
  // c counts the characters on the current output line, without the "=" of a soft break. The break
  // goes in before the literal or escape that would not fit, so an escape is never split.
  std::string out;
  out.reserve(n + n / 24 + 4);
  int c = 0;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char b = bytes[i];
    if (qvx_ascii::is_print(b) && b != '=') {
      if (c >= qp_line_chars) {
        out += '=';
        out += line_sep;
        c = 1;
      } else {
        ++c;
      }
      out += static_cast<char>(b);
    } else {
      c += 3;
      if (c >= qp_escape_break) {
        out += '=';
        out += line_sep;
        c = 3;
      }
      out += '=';
      out += hex_upper[b >> 4];
      out += hex_upper[b & 15];
    }
  }
  return out;
}

// Works in one pass over the field, line ends included: a bare LF or CR is kept as data, and only
// "=" followed by LF and CR, in the encoder's order, is dropped as a soft break.
template <>
std::vector<unsigned char> quoted_printable_decode<unsigned char>(const char* text, std::size_t length) {
  std::vector<unsigned char> out;
  out.reserve(length);
  std::size_t p = 0;
  while (p < length) {
    char c = text[p];
    // Fewer than three characters left cannot hold an escape, so the "=" is then kept as a
    // literal.
    if (c == '=' && length - p >= 3) {
      if (text[p + 1] != '\n' || text[p + 2] != '\r') {
        // An escape takes its three characters; a malformed pair gives the
        // value of its leading hex digits (0 for none).
        int hi = qvx_ascii::xdigit_value(qvx_ascii::byte(text[p + 1]));
        int lo = qvx_ascii::xdigit_value(qvx_ascii::byte(text[p + 2]));
        int value = hi < 0 ? 0 : lo < 0 ? hi : hi * 16 + lo;
        out.push_back(static_cast<unsigned char>(value));
      }
      p += 3;  // the escape, or a soft break
      continue;
    }
    // A literal, or an "=" cut off by the end of the field.
    out.push_back(static_cast<unsigned char>(c));
    ++p;
  }
  return out;
}

// ---- base64 ----------------------------------------------------------------------

std::string base64_encode_bytes(const unsigned char* bytes, std::size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4 + (n / 57 + 2) * 2);
  int groups = 0;
  for (std::size_t i = 0; i < n; i += 3) {
    std::size_t left = n - i;
    unsigned b0 = bytes[i];
    unsigned b1 = left > 1 ? bytes[i + 1] : 0;
    unsigned b2 = left > 2 ? bytes[i + 2] : 0;
    // Three bytes become four 6-bit values, high bits first. A single byte 77 gives 19, 16 and two
    // pads, "TQ==".
    out += base64_alphabet[b0 >> 2];
    out += base64_alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += left > 1 ? base64_alphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    out += left > 2 ? base64_alphabet[b2 & 63] : '=';
    if (++groups == base64_groups_per_line) {
      out += line_sep;
      groups = 0;
    }
  }
  // Written even after a full last line: 57 bytes end in two separators, and empty input gives one
  // separator alone.
  out += line_sep;
  return out;
}

// Each group yields three bytes, pads included: "TQ==" decodes to 77, 0, 0. A NUL stops the
// decoding only where the search for the next line's first character meets it.
template <>
std::vector<unsigned char> base64_decode<unsigned char>(const char* text, std::size_t length) {
  std::vector<unsigned char> out;
  out.reserve(length / 4 * 3 + 3);
  std::size_t p = 0;
  while (p < length) {
    while (p < length && text[p] != '\0' && !is_base64_char(text[p])) ++p;
    if (p >= length || text[p] == '\0') break;
    const std::size_t end = line_end(text, p, length);
    // Two characters carry 12 bits, enough for a byte, so a short group at the line's end is still
    // decoded with zeros for the rest.
    while (end - p >= 2) {
      unsigned s[4];
      for (int k = 0; k < 4; ++k) {
        std::size_t q = p + static_cast<std::size_t>(k);
        // Pads and foreign characters inside a line count as 0 instead of being skipped, so the
        // characters after them keep their places in the group.
        int v = q < end ? base64_values.v[qvx_ascii::byte(text[q])] : 0;
        s[k] = v < 0 ? 0u : static_cast<unsigned>(v);
      }
      out.push_back(static_cast<unsigned char>((s[0] << 2) | (s[1] >> 4)));
      out.push_back(static_cast<unsigned char>((s[1] << 4) | (s[2] >> 2)));
      out.push_back(static_cast<unsigned char>((s[2] << 6) | s[3]));
      // Stopping at end matters: end - p is unsigned and would wrap if p passed it.
      p = end - p >= 4 ? p + 4 : end;
    }
    p = end;  // a lone last character yields nothing
  }
  return out;
}

// ---- base85 ----------------------------------------------------------------------

std::string base85_encode_bytes(const unsigned char* bytes, std::size_t n) {
  std::string out;
  out.reserve((n + 3) / 4 * 5 + (n / 57 + 1) * 2);
  std::size_t on_line = 0;
  for (std::size_t i = 0; i < n; i += 4) {
    std::size_t j = n - i < 4 ? n - i : 4;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < j; ++k) v = (v << 8) | bytes[i + k];
    // Tested only between groups, so a group stays whole; as "z" takes one column, a line can
    // reach 74 + 5 = 79 characters.
    if (on_line >= base85_line_chars) {
      out += line_sep;
      on_line = 0;
    }
    // A short tail of zeros also becomes "z", which decodes to four zero bytes.
    if (v == 0) {
      out += 'z';
      on_line += 1;
      continue;
    }
    if (j == 4) {
      append_base85_full(out, v);
      on_line += 5;
      continue;
    }
    // The weight moves a tail of j bytes to the top of the digit array, so that d[0] to d[j] are
    // its value in base 85. For the single byte 10, 10 * w1 gives digits 0 and 10, written
    // "0A___".
    static const std::uint64_t weight[4] = {0, w1, w2, w3};
    int d[5];
    base85_digits(static_cast<std::uint64_t>(v) * weight[j], d);
    // The byte 84 is such a case: its digits are 0 and 84, and "0____" would show four pads
    // instead of three.
    if (d[j] == 84) {
      // A kept last digit of 84 would read as a pad: write the zero-padded
      // full group instead, which decodes to the same leading bytes.
      append_base85_full(out, v << (8 * (4 - j)));
    } else {
      out += d[0] == 83 ? '_' : base85_alphabet[d[0]];
      for (std::size_t k = 1; k <= j; ++k) out += base85_alphabet[d[k]];
      for (std::size_t k = j; k < 4; ++k) out += '_';
    }
    on_line += 5;
  }
  return out;
}

// Reverses the encoder group by group, and each group gives four bytes. "0A___" has three pads, so
// two digits give the value 10, which is shifted left by 24 bits to yield 10, 0, 0, 0.
template <>
std::vector<unsigned char> base85_decode<unsigned char>(const char* text, std::size_t length) {
  constexpr int max_pads = 3;  // a short group keeps at least one byte
  std::vector<unsigned char> out;
  out.reserve(length / 5 * 4 + 4);
  std::size_t p = 0;
  while (p < length) {
    while (p < length && text[p] != '\0' && !is_base85_char(text[p])) ++p;
    if (p >= length || text[p] == '\0') break;
    const std::size_t end = line_end(text, p, length);
    while (p < end) {
      // Only at the start of a group does "z" mean four zero bytes; later in a group it is the
      // digit 83.
      if (text[p] == 'z') {
        for (int k = 0; k < 4; ++k) out.push_back(0);
        ++p;
        continue;
      }
      const std::size_t left = end - p;
      if (left == 1) {
        p = end;  // a lone character yields nothing
        break;
      }
      const std::size_t have = left < 5 ? left : 5;
      // Missing characters at the end of the line count as pads, then the
      // "_" run before them.
      int pads = static_cast<int>(5 - have);
      for (std::size_t k = have; k-- > 0 && text[p + k] == '_';) ++pads;
      // With the limit, at least two characters are read as digits, so "_" in the second place is
      // then the digit 84.
      if (pads > max_pads) pads = max_pads;
      std::size_t digits = static_cast<std::size_t>(5 - pads);
      if (digits > have) digits = have;
      std::uint64_t value = 0;
      for (std::size_t k = 0; k < digits; ++k) {
        char c = text[p + k];
        int d = (k == 0 && c == '_') ? 83 : base85_values.v[qvx_ascii::byte(c)];
        if (d < 0) d = 0;
        value = value * (k == 4 ? 84 : 85) + static_cast<std::uint64_t>(d);
      }
      // The shift puts the bytes kept by a short group at the top of the word; the mask drops
      // whatever a malformed group carries beyond 32 bits.
      std::uint32_t word = static_cast<std::uint32_t>((value << (8 * pads)) & 0xffffffffu);
      out.push_back(static_cast<unsigned char>(word >> 24));
      out.push_back(static_cast<unsigned char>(word >> 16));
      out.push_back(static_cast<unsigned char>(word >> 8));
      out.push_back(static_cast<unsigned char>(word));
      p += have;
    }
    p = end;
  }
  return out;
}

// ---- x-quorvex ---------------------------------------------------------------------

std::string x_quorvex_encode_bytes(const unsigned char* bytes, std::size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4 + n / 48 + 3);
  out += '\n';
  int groups = 0;
  for (std::size_t i = 0; i < n; i += 3) {
    std::size_t left = n - i;
    unsigned b0 = bytes[i];
    unsigned b1 = left > 1 ? bytes[i + 1] : 0;
    unsigned b2 = left > 2 ? bytes[i + 2] : 0;
    // Packs low bits first, unlike base64, and adds 32 to each 6-bit value, giving characters 32
    // to 95. The bytes 255, 0, 0 become the values 63, 3, 0, 0, written "_#" and two blanks. No
    // pad marks a short tail.
    out += static_cast<char>((b0 & 63) + 32);
    out += static_cast<char>(((b0 >> 6) | ((b1 << 2) & 60)) + 32);
    out += static_cast<char>(((b1 >> 4) | ((b2 << 4) & 48)) + 32);
    out += static_cast<char>((b2 >> 2) + 32);
    if (++groups == quorvex_groups_per_line) {
      out += '\n';
      groups = 0;
    }
  }
  out += '\n';
  return out;
}

// Blanks are data here (value 0), so only characters outside 32 to 96 are skipped before a line. A
// NUL is among those skipped and does not end the decoding.
template <>
std::vector<unsigned char> x_quorvex_decode<unsigned char>(const char* text, std::size_t length) {
  std::vector<unsigned char> out;
  out.reserve(length / 4 * 3 + 3);
  std::size_t p = 0;
  while (p < length) {
    while (p < length && (qvx_ascii::byte(text[p]) < 32 || qvx_ascii::byte(text[p]) > 96)) ++p;
    if (p >= length) break;
    const std::size_t end = line_end(text, p, length);
    while (end - p >= 2) {
      std::uint32_t s[4];
      for (int k = 0; k < 4; ++k) {
        std::size_t q = p + static_cast<std::size_t>(k);
        // A missing character reads as the blank, value 0.
        s[k] = q < end ? static_cast<std::uint32_t>(qvx_ascii::byte(text[q])) - 32u : 0u;
      }
      // The casts keep the low eight bits, which cuts off the part of each value that belongs to
      // the next byte.
      out.push_back(static_cast<unsigned char>((s[0] & 63) | (s[1] << 6)));
      out.push_back(static_cast<unsigned char>((s[1] >> 2) | (s[2] << 4)));
      out.push_back(static_cast<unsigned char>((s[2] >> 4) | (s[3] << 2)));
      p = end - p >= 4 ? p + 4 : end;
    }
    p = end;
  }
  return out;
}

// ---- hex -----------------------------------------------------------------------------

std::string x_hex_encode_bytes(const unsigned char* bytes, std::size_t n) {
  std::string out;
  out.reserve(2 * n + n / hex_bytes_per_line + 1);
  for (std::size_t i = 0; i < n; ++i) {
    out += hex_lower[bytes[i] >> 4];
    out += hex_lower[bytes[i] & 15];
    // Only full lines get a line feed, so a shorter last line ends without one.
    if ((i + 1) % hex_bytes_per_line == 0) out += '\n';
  }
  return out;
}

// Pairs are formed from the first hex digit found, wherever it stands, so line feeds between pairs
// do no harm.
template <>
std::vector<unsigned char> x_hex_decode<unsigned char>(const char* text, std::size_t length) {
  std::vector<unsigned char> out;
  out.reserve(length / 2 + 1);
  std::size_t p = 0;
  while (p < length) {
    int hi = qvx_ascii::xdigit_value(qvx_ascii::byte(text[p]));
    if (hi < 0) {
      ++p;
      continue;
    }
    int lo = p + 1 < length ? qvx_ascii::xdigit_value(qvx_ascii::byte(text[p + 1])) : -1;
    // A digit without a partner gives its own value, and the character after it is consumed too:
    // "a", a line feed and "b" decode to 10 and 11.
    out.push_back(static_cast<unsigned char>(lo < 0 ? hi : hi * 16 + lo));
    p += 2;
  }
  return out;
}
