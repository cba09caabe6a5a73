/*
 * Runs five byte-to-text codecs through one table-driven interface: a codec is a name with an
 * encode and a decode function pointer, and test rows point at these entries. The encode and
 * decode helpers turn std::string into pointer-and-length calls and back, so zero bytes count as
 * data like any other. Rows compare exact text, line breaks included, and exact decoded bytes,
 * including the zero padding that group-based decoders leave behind. The later tests call the
 * codec functions directly for length limits, character classes and elements wider than a byte.
 */
#include "codec/byte_codecs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

using codec_encode = std::string (*)(const unsigned char*, std::size_t);
using codec_decode = std::vector<unsigned char> (*)(const char*, std::size_t);

// Rows hold pointers to these objects, so the objects need to outlive the case tables; name only
// labels failure messages.
struct byte_codec {
  const char* name;
  codec_encode encode;
  codec_decode decode;
};

// Each decoder is a template, instantiated for unsigned char so that its address fits the
// codec_decode pointer type.
const byte_codec qp{"quoted-printable", quoted_printable_encode_bytes, quoted_printable_decode<unsigned char>};
const byte_codec b64{"base64", base64_encode_bytes, base64_decode<unsigned char>};
const byte_codec b85{"x-base85", base85_encode_bytes, base85_decode<unsigned char>};
const byte_codec qvx{"x-quorvex", x_quorvex_encode_bytes, x_quorvex_decode<unsigned char>};
const byte_codec hex{"x-hex", x_hex_encode_bytes, x_hex_decode<unsigned char>};

std::string encode(const byte_codec& c, const std::string& bytes) {
  return c.encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The decoder works on a buffer of exactly the text's size, so a read past the length leaves the
// buffer instead of landing on the NUL that std::string keeps after its characters.
std::string decode(const byte_codec& c, const std::string& text) {
  exact_buffer b(text);
  return text_of(c.decode(b.data(), b.size()));
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct encode_case {
  const byte_codec* codec;
  std::string bytes;
  std::string text;
};

TEST(ByteCodecs, EncodesTheWorkedExamples) {
  const std::string ff4("\xff\xff\xff\xff", 4);
  const std::string zero4(4, '\0');
  // A short last group is filled out differently by each codec: base64 adds "=", base85 adds "_",
  // and x-quorvex adds blanks, which are also its zero digits. Base85 shrinks a zero group to "z"
  // even when only two bytes are left, so the text alone cannot tell two zero bytes from four.
  const encode_case cases[] = {
      {&qp, "abc", "abc"},
      {&qp, "=\n", "=3D=0A"},
      {&qp, "", ""},
      {&b64, "abc", "YWJj\n\r"},
      {&b64, "ab", "YWI=\n\r"},
      {&b64, "a", "YQ==\n\r"},
      {&b64, "", "\n\r"},
      {&b85, "abc", "AXTd_"},
      {&b85, "abcd", "Vv8/e"},
      {&b85, zero4, "z"},
      {&b85, std::string(2, '\0'), "z"},
      {&b85, ff4, "_L@33"},
      {&b85, "", ""},
      {&qvx, "abc", "\nA)V8\n"},
      {&qvx, "ab", "\nA)& \n"},
      {&qvx, "", "\n\n"},
      {&hex, "abc", "616263"},
      {&hex, "\x0a\xff", "0aff"},
      {&hex, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(*c.codec, c.bytes), c.text) << c.codec->name << " of " << c.bytes.size() << " bytes";
  }
}

TEST(ByteCodecs, LineLayout) {
  const std::string a80(80, 'a');
  struct layout_case {
    const byte_codec* codec;
    std::string bytes;
    std::string text;
  };
  const std::string line57 = encode(b64, std::string(57, 'x'));
  // Most limits are tried at the boundary and one step beyond. For base64, 57 bytes fill 19
  // groups, or 76 characters, and that line's own break is followed by the closing one, hence two
  // breaks; the 58th byte starts a new line, "eA==", which ends in a single break. Hex breaks as
  // soon as 76 digits are written, even if nothing follows, while base85 waits until another group
  // needs the room.
  const layout_case cases[] = {
      // Quoted-printable: soft break once the line holds 74 characters.
      {&qp, a80, std::string(74, 'a') + "=\n\r" + std::string(6, 'a')},
      // An escape breaks the line once it holds 70 or more.
      {&qp, std::string(70, 'a') + "\n", std::string(70, 'a') + "=\n\r=0A"},
      {&qp, std::string(69, 'a') + "\n", std::string(69, 'a') + "=0A"},
      // base64: 19 groups on a line, and LF CR after the last line always.
      {&b64, std::string(57, 'x'), repeat("eHh4", 19) + "\n\r\n\r"},
      {&b64, std::string(58, 'x'), repeat("eHh4", 19) + "\n\reA==\n\r"},
      // x-quorvex: 16 groups on a line, LF before and after.
      {&qvx, std::string(48, '\0'), "\n" + std::string(64, ' ') + "\n\n"},
      // hex: 38 bytes on a line.
      {&hex, std::string(38, '\x11'), std::string(76, '1') + "\n"},
      {&hex, std::string(39, '\x11'), std::string(76, '1') + "\n11"},
      // base85: a break before a group once the line holds 75 characters.
      {&b85, repeat("abcd", 16), repeat("Vv8/e", 15) + "\n\rVv8/e"},
      {&b85, repeat(std::string(4, '\0'), 76), std::string(75, 'z') + "\n\rz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(*c.codec, c.bytes), c.text) << c.codec->name << " of " << c.bytes.size() << " bytes";
  }
}

// Text comes before bytes here, the reverse of encode_case, so a row cannot be moved between the
// two tables unchanged.
struct decode_case {
  const byte_codec* codec;
  std::string text;
  std::string bytes;
};

TEST(ByteCodecs, DecodesTheWorkedExamples) {
  // Group decoders return whole groups: "YWI=" gives three bytes and "AXTd_" four, with zeros
  // where no data was. The real length has to come from elsewhere, and the expected strings need
  // an explicit size to keep their trailing zeros.
  const decode_case cases[] = {
      {&qp, "a=\n\rb", "ab"},
      {&qp, "=41", "A"},
      {&qp, "=4a", "J"},
      {&qp, "line\nbreak", "line\nbreak"},
      {&b64, "YWJj\n\r", "abc"},
      {&b64, "YWI=\n\r", std::string("ab\0", 3)},
      {&b64, "\n\r", ""},
      {&b85, "AXTd_", std::string("abc\0", 4)},
      {&b85, "zVv8/e", std::string(4, '\0') + "abcd"},
      {&b85, "_L@33", "\xff\xff\xff\xff"},
      {&qvx, "\nA)V8\n", "abc"},
      {&qvx, "\nA)& \n", std::string("ab\0", 3)},
      {&qvx, "\n\n", ""},
      {&hex, "61 62\n63", "abc"},
      {&hex, "6A6b", "jk"},
      {&hex, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(*c.codec, c.text), c.bytes) << c.codec->name << " of \"" << c.text << "\"";
  }
}

TEST(ByteCodecs, DecodersStopAtTheGivenLength) {
  // The text after the length (an end tag, say) never reaches the bytes.
  const std::string hex_text = "616263";
  // Four of the six digits are offered, so two bytes come back and "63" is left alone.
  EXPECT_EQ(text_of(x_hex_decode<unsigned char>(hex_text.c_str(), 4)), "ab");
  const std::string b64_text = "YWJjZGVm";
  EXPECT_EQ(text_of(base64_decode<unsigned char>(b64_text.c_str(), 4)), "abc");
  const std::string qp_text = "ab=41";
  EXPECT_EQ(text_of(quoted_printable_decode<unsigned char>(qp_text.c_str(), 2)), "ab");
  for (const byte_codec* c : {&qp, &b64, &b85, &qvx, &hex}) {
    EXPECT_TRUE(c->decode("61zzzz", 0).empty()) << c->name;
  }
}

TEST(ByteCodecs, Base85ShortGroupsEndingInDigit84SurviveTheRoundTrip) {
  // A short group whose last kept digit is 84 would read as a pad; such
  // tails are written as full zero-padded groups.
  for (const std::string& tail : {std::string("\x54"), std::string("\xa9"), std::string("\xfe"),
                                 std::string("\x00\x54", 2), std::string("ab\x54")}) {
    // Four lead bytes fill one base85 group, so the tail is tested both as the first group and as
    // one that follows a full group.
    for (std::size_t lead : {0u, 4u}) {
      std::string bytes = std::string(lead, 'q') + tail;
      std::string text = encode(b85, bytes);
      std::string back = decode(b85, text);
      // The result may be longer because of zero padding, so the size is checked first and only
      // the leading bytes are compared.
      ASSERT_GE(back.size(), bytes.size()) << text;
      EXPECT_EQ(back.substr(0, bytes.size()), bytes) << "text " << text;
    }
  }
  // The one-byte tail 84 written the short way still reads back: at most
  // three pad characters are counted.
  EXPECT_EQ(decode(b85, "0____"), std::string("\x54\0\0\0", 4));
}

TEST(ByteCodecs, CharacterClasses) {
  for (char c : std::string("AZaz09+/=")) EXPECT_TRUE(is_base64_char(c)) << c;
  for (char c : std::string(" \n\r-_.*")) EXPECT_FALSE(is_base64_char(c)) << c;
  for (int i = 0; i < 85; ++i) EXPECT_TRUE(is_base85_char(base85_alphabet[i])) << base85_alphabet[i];
  // Counting over all 256 values catches a character that is accepted without being in the
  // alphabet, which the loop above cannot notice.
  int members = 0;
  for (int c = 0; c < 256; ++c) members += is_base85_char(static_cast<char>(c));
  EXPECT_EQ(members, 85);
  // Where char is signed these values turn negative, so a classifier that indexed a table with the
  // plain char would read before its start.
  for (int c = 128; c < 256; ++c) {
    EXPECT_FALSE(is_base64_char(static_cast<char>(c)));
    EXPECT_FALSE(is_base85_char(static_cast<char>(c)));
  }
}

TEST(ByteCodecs, EncodersSeeTheBytesOfWiderElements) {
  const float f[2] = {1.0f, -2.5f};
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(f);
  // The typed encoders take a count of elements, the byte versions a count of bytes: 2 floats
  // against 8 bytes.
  EXPECT_EQ(x_hex_encode(f, 2), x_hex_encode_bytes(raw, sizeof f));
  EXPECT_EQ(base64_encode(f, 2), base64_encode_bytes(raw, sizeof f));
  const long l[1] = {0x0102030405060708L};
  // Bytes are written in memory order, so this expected text holds for a little-endian machine
  // with an 8-byte long.
  EXPECT_EQ(x_hex_encode(l, 1), "0807060504030201");
}

}  // namespace
