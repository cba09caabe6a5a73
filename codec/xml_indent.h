// Process-wide XML indentation shared by every XML writer.
#pragma once

#include <string>

// Current indentation level in blanks; 0 at start-up, never below 0 after
// a call of xml_indent. May exceed the widest indentation so that matched
// decreases bring it back exactly.
extern int xml_indent_level;

// No line is indented by more than this many blanks.
constexpr int xml_max_indent = 40;

// Adds delta to xml_indent_level (clamping at 0) and returns
// min(level, xml_max_indent) blanks. A delta of 0 only reads.
std::string xml_indent(int delta = 0);
