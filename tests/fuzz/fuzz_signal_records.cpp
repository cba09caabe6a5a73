// The signal records read from arbitrary XML, as the state file restores
// them, then written and read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/xml_indent.h"
#include "schema/signals.h"

namespace {

template <typename R>
void read_and_write(const std::string& text, const char* tag) {
  R rec;
  rec.parse_xml(text, tag);
  const std::string out = rec.print_xml(0, 0, 1, tag);
  R again;
  again.parse_xml(out, tag);
  (void)again.print(0, 1, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  read_and_write<spike>(text, "spike");
  read_and_write<autocorr>(text, "autocorr");
  read_and_write<gaussian>(text, "gaussian");
  read_and_write<pulse>(text, "pulse");
  read_and_write<triplet>(text, "triplet");
  if (xml_indent_level != 0) __builtin_trap();
  return 0;
}
