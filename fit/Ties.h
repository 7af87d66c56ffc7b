#pragma once

// What the times' values say before any model: the clock they were read with, and whether the
// fastest tie, as reactions free of pauses do, at A.

#include <cstddef>
#include <optional>
#include <vector>

namespace torvale::fit {

// The coarsest unit of 5, 2 or 1 times a power of ten (1e-9 to 5e3) that every time is a whole
// multiple of: what the times were rounded to; 0 when they are not so rounded.
double Resolution(const std::vector<std::vector<double>>& series);

// How many of so many reactions may be faster than A, guesses: one in twenty, at least two.
std::size_t StrayAllowance(std::size_t reactions);

// Whether the times sorted[first, last) of a sorted list, all one value to within the rounding,
// could tie by chance: never where the times are exact (resolution 0). Where they are rounded:
// fewer than three, or as many with a probability above 1e-2 shared among the values of the
// fastest times (up to StrayAllowance past the first), when as many fall on it as on the values
// around it that hold its eight nearest other times, on average, times as much more as the clock
// puts on any one of its values where the times are dense. A clock that skips or favours values
// so gathers clusters everywhere, and its clusters near the fastest are not taken for a tie.
bool TiesByChance(const std::vector<double>& sorted, std::size_t first, std::size_t last, double resolution);

// Every time of the series, in ascending order.
std::vector<double> SortedTimes(const std::vector<std::vector<double>>& series);

// The fastest time several reactions tie at beyond chance (TiesByChance), in a sorted list of
// times, with no more than StrayAllowance faster; nothing when none do.
// Reactions free of pauses all take A, so this is A, and faster times are stray ones.
std::optional<double> TiedTime(const std::vector<double>& sorted, double resolution);

} // namespace torvale::fit
