#pragma once

#include "ModelParameters.h"
#include "WindowPort.h"

#include <string_view>

namespace torvale {

inline constexpr std::string_view ConversionMessagePrefix = "Ongeldige waarde: ";

// Reads the seven boxes into params, in the order A, a1, a0, c1, c0, M, y0, reporting every
// fault with its own notice and moving the focus to the box at fault. A text that does not
// convert leaves its value as it was. Returns whether all seven are valid; a value beyond the
// 64-bit range throws the overflow failure.
bool ValidateParameters(ParameterBoxes& boxes, std::string_view decimalSeparator, ModelParameters& params);

} // namespace torvale
