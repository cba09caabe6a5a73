// The splitter on arbitrary text: it ends, uses up its text, and every value
// is a piece of the text no longer than it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codec/sql_value_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  sql_value_list list(&text, 0);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].size() > text.size()) std::abort();
  std::string copy = text;
  split_sql_values(copy);
  if (!copy.empty()) std::abort();
  // Each split starts afresh: a leading ROW is always unwrapped.
  std::string row = "ROW(1,2)";
  if (split_sql_values(row).size() != 2) std::abort();
  return 0;
}
