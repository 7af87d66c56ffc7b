#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvale {

// printf's "%6d": right-aligned in six characters, wider when the number needs it.
std::string FormatInt6(std::int64_t value);

// Three decimals, at most ten significant digits, rounded half away from zero, never "-0.000";
// exponent form ("1.23456789E10") once the rounded magnitude reaches 1E10.
std::string FormatFixed(double value, std::string_view decimalSeparator);

// Shortest general notation with at most precision digits, whatever the locale.
inline std::string General(double value, int precision = 6)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    return std::string(buffer, result.ptr);
}

} // namespace torvale
