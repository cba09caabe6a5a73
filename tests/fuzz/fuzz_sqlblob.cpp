// The blob's stream reader on arbitrary element text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "codec/sqlblob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  sqlblob<unsigned char> blob;
  in >> blob;
  (void)blob.print_hex();
  return 0;
}
