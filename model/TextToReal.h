#pragma once

#include "CheckedReal.h"

#include <optional>
#include <string_view>

namespace torvale {

// Reads a parameter box's text: spaces, an optional sign, digits with at most one decimal
// separator, an optional exponent, spaces. The value is extended-precision; no value is
// returned when the text does not convert. Independent of the C library's locale.
std::optional<Extended> TextToReal(std::string_view text, std::string_view decimalSeparator);

} // namespace torvale
