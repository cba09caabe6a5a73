// Answers the processor's system-information names ("machdep.cpu.vendor",
// "machdep.cpu.brand_string", "machdep.cpu.family", "machdep.cpu.model",
// "machdep.cpu.stepping", "machdep.cpu.features") on systems that lack
// them, from the processor's own identification (CPUID on x86-64).
#ifndef QVX_APP_SYSTEM_INFO_H
#define QVX_APP_SYSTEM_INFO_H

#include <cstddef>

// Copies the text value of `name` into `out` (`size` bytes, always
// NUL-terminated when size > 0, cut to fit). Returns false, writing an
// empty text, for an unknown name or when the processor cannot tell.
bool system_info_text(const char* name, char* out, std::size_t size);

// Stores the integer value of `name` into `value`. Returns false, leaving
// `value` alone, for an unknown name or when the processor cannot tell.
bool system_info_int(const char* name, int& value);

#endif
