#pragma once

#include "Failure.h"

#include <cmath>
#include <limits>

// Arithmetic faults are trapped instead of turning into infinities or NaNs. Expressions are
// evaluated in the extended type, and a value is checked when it is stored as a 64-bit real.
namespace torvale {

using Extended = long double;

inline double Store(Extended value)
{
    const double stored = static_cast<double>(value);
    if (!std::isfinite(stored)) [[unlikely]] {
        Fail(std::isnan(stored) ? failure_text::InvalidOperation : failure_text::Overflow);
    }
    return stored;
}

inline Extended Divide(Extended dividend, Extended divisor)
{
    if (divisor == 0) [[unlikely]] {
        Fail(dividend == 0 ? failure_text::InvalidOperation : failure_text::DivisionByZero);
    }
    return dividend / divisor;
}

// u^e for variates 0 <= u < 1 and exponents e >= 0. 0^e is 0 for any positive e, however
// small, so the exponent's sign is decided before it is narrowed for std::pow.
inline double Power(double u, Extended e)
{
    if (e == 0)
        return 1.0;
    if (u == 0)
        return e > 0 ? 0.0 : Store(Divide(1, 0));
    constexpr Extended widest = std::numeric_limits<double>::max();
    const double exponent = static_cast<double>(e > widest ? widest : e < -widest ? -widest : e);
    return Store(std::pow(u, exponent));
}

} // namespace torvale
