// The field reader on arbitrary text: it either throws -112 or decodes,
// and never reads past the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codec/xml_field.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& doc : {text, "<data " + text}) {
    try {
      std::vector<unsigned char> out = xml_decode_field<unsigned char>(doc, "data");
      if (out.size() > 4 * doc.size() + 4) std::abort();
    } catch (int code) {
      if (code != -112) std::abort();
    }
  }
  return 0;
}
