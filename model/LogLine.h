#pragma once

#include "TrialState.h"

#include <string>
#include <string_view>

namespace torvale {

// The log line of the phase just computed (state.K tells work from decay).
std::string ComposeLogLine(const TrialState& state, std::string_view decimalSeparator);

} // namespace torvale
