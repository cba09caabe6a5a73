// Every encoding over byte arrays of many lengths and contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codec/sqlblob.h"
#include "codec/xml_field.h"
#include "fake_record.h"
#include "test_util.h"

namespace {

// The generator has a fixed seed, so each run tests the same arrays and a failure can be repeated.
std::vector<std::vector<unsigned char>> sample_arrays() {
  std::vector<std::vector<unsigned char>> out;
  std::mt19937 rng(12345);
  // Lengths go up one at a time to 80, covering the group remainders and the first line breaks,
  // then in steps of 7 up to 297.
  for (std::size_t n = 0; n <= 300; n += (n < 80 ? 1 : 7)) {
    std::vector<unsigned char> r(n);
    for (auto& b : r) b = static_cast<unsigned char>(rng());
    out.push_back(r);
  }
  // Edge bytes: every value, runs of zeros and 0xff, the codecs' own
  // special characters, and base85 tails that end in digit 84.
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  out.push_back(all);
  // Nine lengths reach every remainder of 3-byte and 4-byte groups, both with and without full
  // groups in front.
  for (std::size_t n = 1; n <= 9; ++n) {
    out.push_back(std::vector<unsigned char>(n, 0));
    out.push_back(std::vector<unsigned char>(n, 0xff));
    out.push_back(std::vector<unsigned char>(n, 84));
    out.push_back(std::vector<unsigned char>(n, '='));
    out.push_back(std::vector<unsigned char>(n, '&'));
    out.push_back(std::vector<unsigned char>(n, ']'));
  }
  out.push_back(bytes_of("]]>]]]>&&endcdt;&&#10;&lt;=\n\r"));
  // Long enough to wrap: quoted-printable, for one, breaks after 74 and again after 148
  // characters.
  out.push_back(bytes_of(std::string(200, 'a')));
  return out;
}

// The decoders may pad (base64 and x-quorvex to 3, base85 to 4 bytes), and
// the padding must be zeros.
void expect_same_bytes(const std::vector<unsigned char>& want, const std::vector<unsigned char>& got,
                       const std::string& what) {
  // This check has to come before std::equal, which reads want.size() elements of got without
  // knowing where got ends. A failed ASSERT leaves only this helper, so the calling test goes on
  // with its next array.
  ASSERT_GE(got.size(), want.size()) << what;
  ASSERT_LT(got.size(), want.size() + 4) << what;
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << what;
  for (std::size_t i = want.size(); i < got.size(); ++i) EXPECT_EQ(got[i], 0) << what << " pad " << i;
}

TEST(RoundTrip, EveryByteEncodingThroughTheFieldReader) {
  const auto arrays = sample_arrays();
  // A nonzero level shows whether encoding or decoding disturbs this global; it is checked after
  // the loops and then put back to 0 for the tests that follow.
  xml_indent_level = 6;
  for (int e = 0; e < xml_encoding_count; ++e) {
    if (e == x_uuencode) continue;
    const char* kw = xml_encoding_keyword(e);
    for (const auto& bytes : arrays) {
      // x-xml-values cannot carry blanks or ","; it is for readable lists.
      if (e == x_xml_values) {
        bool plain = true;
        for (unsigned char b : bytes) plain = plain && b > ' ' && b != ',';
        if (!plain) continue;
      }
      // Two "&" in a row pass the CDATA encoder unchanged and then read as
      // one of its escapes: that text form cannot carry them.
      if (e == x_xml_cdata && std::search_n(bytes.begin(), bytes.end(), 2, '&') != bytes.end()) continue;
      const std::string what = std::string(kw) + ", " + std::to_string(bytes.size()) + " bytes";
      const std::string text = xml_encode_string(bytes.data(), bytes.size(), e);
      exact_buffer buf(text);
      expect_same_bytes(bytes, xml_decode_string<unsigned char>(buf.data(), buf.size(), kw), what);
      // The length attribute counts characters of encoded text, not decoded bytes. Elements stand
      // on both sides, so the reader has to find the right one and stop in time: the digits in the
      // tail would decode as extra hex bytes if it ran on.
      const std::string doc = "<head>x</head>\n<data length=" + std::to_string(text.size()) + " encoding=\"" + kw +
                              "\">" + text + "</data>\n<tail>616263</tail>";
      expect_same_bytes(bytes, xml_decode_field<unsigned char>(doc, "data"), what + " in a field");
    }
  }
  EXPECT_EQ(xml_indent_level, 6);
  xml_indent_level = 0;
}

TEST(RoundTrip, NumberListsInEveryEncoding) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> uf(-1e6f, 1e6f);
  for (std::size_t n : {1u, 2u, 3u, 7u, 40u}) {
    std::vector<float> f(n);
    std::vector<double> d(n);
    std::vector<long> l(n);
    for (std::size_t i = 0; i < n; ++i) {
      f[i] = uf(rng);
      // Dividing in double fills low bits that a float could not hold, so a decoder that passed
      // through float would be noticed.
      d[i] = static_cast<double>(uf(rng)) / 7.0;
      // The product stays below about 4.3e15, which fits a 64-bit long but not 32 bits; odd
      // positions are negative.
      l[i] = static_cast<long>(rng()) * (i % 2 ? -1 : 1) * 1000003L;
    }
    for (int e = 0; e < xml_encoding_count; ++e) {
      if (e == x_uuencode) continue;
      const char* kw = xml_encoding_keyword(e);
      const std::string what = std::string(kw) + ", " + std::to_string(n) + " values";
      // Padding must not turn into extra numbers. One 8-byte long takes three base64 groups, which
      // decode to 9 bytes, yet exactly one value is expected back. Longs have to match exactly in
      // the decimal encodings too.
      std::string lt = xml_encode_string(l.data(), n, e);
      EXPECT_EQ(xml_decode_numbers<long>(lt.c_str(), lt.size(), kw), l) << what;
      std::string dt = xml_encode_string(d.data(), n, e);
      std::vector<double> dback = xml_decode_numbers<double>(dt.c_str(), dt.size(), kw);
      std::string ft = xml_encode_string(f.data(), n, e);
      std::vector<float> fback = xml_decode_numbers<float>(ft.c_str(), ft.size(), kw);
      // The sizes are asserted first because the loops below index both results up to n.
      ASSERT_EQ(dback.size(), n) << what;
      ASSERT_EQ(fback.size(), n) << what;
      if (e == x_csv || e == x_xml_values) {
        // Decimal text keeps 6 significant digits.
        for (std::size_t i = 0; i < n; ++i) {
          // The tolerance is relative: 123456.7 written with six digits becomes 123457, off by
          // 0.3, where about 1.23 is allowed.
          EXPECT_NEAR(dback[i], d[i], std::abs(d[i]) * 1e-5) << what;
          EXPECT_NEAR(fback[i], f[i], std::abs(f[i]) * 1e-5) << what;
        }
      } else {
        // These encodings carry the bytes of the values themselves, so nothing is rounded and
        // exact equality is right even for floating point.
        EXPECT_EQ(dback, d) << what;
        EXPECT_EQ(fback, f) << what;
      }
    }
  }
}

TEST(RoundTrip, BlobsThroughTheStreamReader) {
  // The stream reader turns white space into blanks, so only encodings
  // whose text survives that are expected back.
  const auto arrays = sample_arrays();
  for (int e : {x_csv, x_hex, x_xml_values, x_xml_entity}) {
    for (const auto& bytes : arrays) {
      if (e == x_xml_values) {
        bool plain = true;
        for (unsigned char b : bytes) plain = plain && b > ' ' && b != ',';
        if (!plain) continue;
      }
      if (e == x_xml_entity) {
        // Entity text keeps every byte printable, but blanks are data.
        bool no_blank = true;
        for (unsigned char b : bytes) no_blank = no_blank && b != ' ';
        if (!no_blank) continue;
      }
      std::string text = xml_encode_string(bytes.data(), bytes.size(), e);
      std::istringstream in("<pot length=" + std::to_string(text.size()) + " encoding=\"" + xml_encoding_keyword(e) +
                            "\">" + text + "</pot");
      // The blob starts out as x_hex, so for the other three encodings the check below shows that
      // the keyword in the stream replaced the constructor's choice.
      sqlblob<unsigned char> blob(x_hex);
      in >> blob;
      EXPECT_EQ(blob.encoding, e);
      // Equality is exact here, unlike in expect_same_bytes, because none of these four encodings
      // pads its result.
      EXPECT_EQ(*blob.bytes, bytes) << xml_encoding_keyword(e) << ", " << bytes.size() << " bytes";
    }
  }
}

TEST(RoundTrip, RecordListsInByteEncodingsWriteNoAddresses) {
  const point_rec recs[2] = {point_rec(1.25, 3), point_rec(-8, 4)};
  for (int e : {x_hex, base64, x_base85, x_quorvex, quoted_printable, x_xml_entity, x_xml_cdata, eight_bit, binary}) {
    std::string text = xml_encode_string(recs, 2, e);
    std::vector<unsigned char> back = xml_decode_string<unsigned char>(text.c_str(), text.size(), xml_encoding_keyword(e));
    // Padding may follow the two record images, so only a lower bound holds.
    ASSERT_GE(back.size(), sizeof recs) << e;
    for (int r = 0; r < 2; ++r) {
      const unsigned char* img = back.data() + r * sizeof(point_rec);
      // self_ref is the first member, so its bytes open each image. They must read as zero
      // although the live records hold real addresses there; otherwise the output would change
      // from run to run.
      for (std::size_t k = 0; k < sizeof(void*); ++k) EXPECT_EQ(img[k], 0) << "encoding " << e << " record " << r;
      double x;
      long n;
      // The image is a plain byte array with no promised alignment for a double or a long, so the
      // fields are copied out rather than read through a cast pointer.
      std::memcpy(&x, img + offsetof(point_rec, x), sizeof x);
      std::memcpy(&n, img + offsetof(point_rec, n), sizeof n);
      EXPECT_EQ(x, recs[r].x);
      EXPECT_EQ(n, recs[r].n);
    }
  }
}

}  // namespace
