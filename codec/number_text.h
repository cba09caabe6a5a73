// Number text that does not depend on the process locale.
#pragma once

#include <cstddef>
#include <string>

// printf("%.<digits>g") in the classic locale: the shorter of fixed and
// exponent notation with the given number of significant digits.
std::string format_general(double value, int significant_digits);

// Digits used for floats in x-csv and x-xml-values text, and for reals
// elsewhere in schema text.
constexpr int csv_float_digits = 6;
constexpr int schema_real_digits = 14;

// Reads a number at p as stream extraction in the classic locale would:
// leading white space skipped, then the longest prefix that forms a number
// of type T (optional sign; for reals a decimal fraction and exponent).
// Never reads at or past end. On success stores the value, moves p past the
// number and returns true; otherwise leaves value and p unchanged and
// returns false. Integers that overflow saturate at the type's limits.
// T is one of: int, long, long long, float, double.
template <typename T>
bool read_number(const char*& p, const char* end, T& value);

template <> bool read_number<int>(const char*&, const char*, int&);
template <> bool read_number<long>(const char*&, const char*, long&);
template <> bool read_number<long long>(const char*&, const char*, long long&);
template <> bool read_number<float>(const char*&, const char*, float&);
template <> bool read_number<double>(const char*&, const char*, double&);

// A real as schema text gives it back: written with schema_real_digits and
// read again (what a record's column holds once its text is read).
double schema_real_as_written(double value);
