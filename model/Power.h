#pragma once

#include "Failure.h"

#include <cmath>

namespace torvale {

// u^e for variates 0 <= u < 1: 1 when e is 0, 0 when u is 0 and e is positive.
inline double Power(double u, double e)
{
    if (e == 0)
        return 1.0;
    if (u == 0 && e < 0) [[unlikely]]
        Fail(failure_text::DivisionByZero);
    return std::pow(u, e);
}

} // namespace torvale
