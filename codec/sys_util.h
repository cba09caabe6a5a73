// Small system utilities kept with the XML helpers.
#pragma once

#include <string>

// Suspends the calling thread for ms milliseconds.
void sleep_ms(int ms);

// The operating system's release string (uname's release field).
std::string os_release_string();

// Clears the first length characters of destination, then appends to it,
// in order, every ASCII letter or digit among the first length characters of
// source. The result is NUL-terminated unless all length characters were kept.
void copy_alnum(const char* source, char* destination, int length);
