// Conversions of computed doubles to integers that stay defined for every
// input: a work unit's parameters can make a quotient infinite, not a number
// or too large for the target type, and a plain conversion of such a value
// is undefined behaviour. In range they truncate toward zero like a cast.
#ifndef QVX_SEARCH_KERNELS_FLOAT_TO_INTEGER_H
#define QVX_SEARCH_KERNELS_FLOAT_TO_INTEGER_H

#include <cmath>
#include <cstdint>
#include <limits>

// Not a number gives 0; values beyond the type's range give its nearest end.
template <typename Integer>
Integer saturating_cast(double value) {
    static_assert(std::numeric_limits<Integer>::is_integer, "an integer type");
    if (std::isnan(value)) return 0;
    // Both ends are powers of two (or 0), so they are exact as doubles.
    const double low = static_cast<double>(std::numeric_limits<Integer>::min());
    const double high_bound = 2.0 * (static_cast<double>(std::numeric_limits<Integer>::max() / 2 + 1));
    if (value <= low) return std::numeric_limits<Integer>::min();
    if (value >= high_bound) return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(value);
}

#endif
