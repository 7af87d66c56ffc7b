#pragma once

#include "ModelParameters.h"
#include "WindowPort.h"

#include <array>
#include <string>
#include <string_view>
#include <variant>

namespace torvale {

inline constexpr std::string_view ConversionMessagePrefix = "Ongeldige waarde: ";

// Reads the seven boxes into params, in the order A, a1, a0, c1, c0, M, y0, reporting every
// fault with its own notice and moving the focus to the box at fault. A text that does not
// convert leaves its value as it was. Returns whether all seven are valid; a value beyond the
// 64-bit range throws the overflow failure.
bool ValidateParameters(ParameterBoxes& boxes, std::string_view decimalSeparator, ModelParameters& params);

// The same checks and notices for parameters given as texts or as numbers: a text is read as
// the boxes are, a number taken as it is (one that is not finite is refused as a text would be).
using ParameterInput = std::variant<std::string, double>;
bool ValidateParameters(const std::array<ParameterInput, 7>& inputs, ParameterBoxes& notices,
                        std::string_view decimalSeparator, ModelParameters& params);

} // namespace torvale
