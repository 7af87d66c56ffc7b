#pragma once

#include "Failure.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Arithmetic faults are trapped instead of turning into infinities or NaNs: a value is checked
// when it is stored as a 64-bit real. What extreme parameters could push out of range on the
// way (their quotients and products) is worked out in the extended type first.
namespace torvale {

using Extended = long double;

inline double Store(double value)
{
    if (!std::isfinite(value)) [[unlikely]] {
        Fail(std::isnan(value) ? failure_text::InvalidOperation : failure_text::Overflow);
    }
    return value;
}

inline double Store(Extended value)
{
    return Store(static_cast<double>(value));
}

inline Extended Divide(Extended dividend, Extended divisor)
{
    if (divisor == 0) [[unlikely]] {
        Fail(dividend == 0 ? failure_text::InvalidOperation : failure_text::DivisionByZero);
    }
    return dividend / divisor;
}

// An exponent worked out in the wider type, narrowed for std::pow without losing its sign:
// 0^e must stay 0 for any positive e, however small.
inline double NarrowExponent(Extended e)
{
    constexpr Extended widest = std::numeric_limits<double>::max();
    constexpr double smallest = std::numeric_limits<double>::denorm_min();
    if (e > 0)
        return e > widest ? std::numeric_limits<double>::max() : std::max(static_cast<double>(e), smallest);
    return e < -widest ? -std::numeric_limits<double>::max() : std::min(static_cast<double>(e), -0.0);
}

} // namespace torvale
