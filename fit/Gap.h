#pragma once

#include <cstddef>

namespace torvale::fit {

// Trials without a time (an error, a removed outlier, a lost key press) just before a series of
// times: the level moved through them unobserved. Where the series follows the one before it,
// it goes on from the level that one left; otherwise it starts from y0, as every series does.
struct Gap {
    bool follows = false;
    std::size_t trials = 0;

    bool operator==(const Gap&) const = default;
};

} // namespace torvale::fit
