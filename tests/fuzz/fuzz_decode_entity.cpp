/*
 * Passes each fuzzer input to the shared decoder harness with the x_xml_entity encoding.
 */
#include "tests/codec/fuzz_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_one_decoder(x_xml_entity, data, size);
  return 0;
}
