// Shared body of the per-decoder fuzz targets: decode the input as it
// stands (libFuzzer's buffer has no NUL after it, so the sanitizer catches
// any read past the length), then check that the decoded bytes survive
// their own round trip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/xml_field.h"

inline void fuzz_one_decoder(int encoding, const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const char* kw = xml_encoding_keyword(encoding);
  std::vector<unsigned char> out = xml_decode_string<unsigned char>(text, size, kw);
  if (out.size() > 4 * size + 4) std::abort();

  // x-xml-values cannot carry blanks or commas, and CDATA cannot carry "&&".
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (encoding == x_xml_values && (out[i] <= ' ' || out[i] == ',')) return;
    if (encoding == x_xml_cdata && out[i] == '&' && i + 1 < out.size() && out[i + 1] == '&') return;
  }
  std::string again = xml_encode_string(out.data(), out.size(), encoding);
  std::vector<unsigned char> back = xml_decode_string<unsigned char>(again.data(), again.size(), kw);
  if (back.size() < out.size() || back.size() > out.size() + 3) std::abort();
  for (std::size_t i = 0; i < back.size(); ++i)
    if (back[i] != (i < out.size() ? out[i] : 0)) std::abort();
}
