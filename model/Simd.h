#pragma once

#include <optional>
#include <string>
#include <string_view>

// Which vector instructions the vectorised code runs on. Results are the same on all of them;
// forcing one is for tests and speed comparisons.
namespace torvale::simd {

// "avx512", "avx2" or "scalar".
std::string ActivePath();

// Forces the named path; an empty name goes back to the best the processor has. Returns why
// it was not done, when the name is unknown or the processor lacks the instructions.
std::optional<std::string> Force(std::string_view name);

// Forces the path named by the environment variable TORVALE_SIMD, when it is set.
std::optional<std::string> ForceFromEnvironment();

} // namespace torvale::simd
