#include "codec/xml_indent.h"

#include <algorithm>

int xml_indent_level = 0;

std::string xml_indent(int delta) {
  if (delta != 0) {
    long long level = static_cast<long long>(xml_indent_level) + delta;
    // Keep the level inside int range even for absurd deltas.
    if (level > 0x7fffffffLL) level = 0x7fffffffLL;
    xml_indent_level = static_cast<int>(level);
  }
  if (xml_indent_level < 0) xml_indent_level = 0;
  return std::string(static_cast<std::size_t>(std::min(xml_indent_level, xml_max_indent)), ' ');
}
