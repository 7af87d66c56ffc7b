/*
 * Ties three path names to Highway target bits and reads or overrides the set of targets Highway
 * reports as supported. Force and ActivePath meet only in that process-wide set, so a forced path
 * is what ActivePath reports next.
 */
#include "Simd.h"

#include <hwy/targets.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace torvale::simd {
namespace {

struct Path {
    std::string_view name;
    std::int64_t target;
};

// Best first; the last one runs anywhere.
// The last one is whichever plain x86-64 form this compiler builds.
constexpr std::array<Path, 3> Paths{{{"avx512", HWY_AVX3}, {"avx2", HWY_AVX2}, {"scalar", HWY_STATIC_TARGET}}};

} // namespace

std::string ActivePath()
{
    const std::int64_t supported = hwy::SupportedTargets();
    for (const Path& path : Paths)
        if (supported & path.target)
            return std::string(path.name);
    return std::string(Paths.back().name);
}

std::optional<std::string> Force(std::string_view name)
{
    // Must precede the support check, since an earlier override would hide targets from it. An
    // unknown or unsupported name therefore also undoes that override.
    hwy::SetSupportedTargetsForTest(0); // what the processor really has
    if (name.empty())
        return std::nullopt;
    for (const Path& path : Paths) {
        if (path.name != name)
            continue;
        if (!(hwy::SupportedTargets() & path.target))
            return "this processor has no " + std::string(name) + " instructions; using " + ActivePath();
        // Leaves one bit set: with avx2 forced, ActivePath passes over avx512 and returns avx2.
        hwy::SetSupportedTargetsForTest(path.target);
        return std::nullopt;
    }
    return "unknown vector path '" + std::string(name) + "' (avx512, avx2 or scalar); using " + ActivePath();
}

std::optional<std::string> ForceFromEnvironment()
{
    const char* name = std::getenv("TORVALE_SIMD");
    if (!name)
        return std::nullopt;
    // Set but empty, the variable clears an override; unset, it leaves one alone.
    if (auto error = Force(name))
        return "TORVALE_SIMD: " + *error;
    return std::nullopt;
}

} // namespace torvale::simd
