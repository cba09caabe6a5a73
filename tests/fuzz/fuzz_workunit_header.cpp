// The work-unit header built from arbitrary text, as XML or as SQL value
// text, then written back in both forms.
#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/xml_indent.h"
#include "schema/workunit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  workunit_header header(text, "workunit_header");
  (void)header.print_xml(1, 0, 0, "workunit_header");
  (void)header.print(1, 1, 0);
  workunit_header copy(header);
  copy = header;
  if (xml_indent_level != 0) __builtin_trap();  // every writer restores the level
  return 0;
}
