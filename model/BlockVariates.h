#pragma once

#include "Power.h"
#include "TrialKernel.h"
#include "Uniform.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace torvale {

// The powered variates of a series, drawn from the generator ahead of use and powered by the
// vector kernel a block at a time: the same numbers, in the same order, as drawing them one by
// one, since every pass takes exactly one work and then one decay variate.
class BlockVariates {
public:
    BlockVariates(std::uint32_t seed, const TrialConstants& c)
        : generator_(seed), workExponent_(c.workExponent), decayExponent_(c.decayExponent)
    {
    }

    double Work()
    {
        if (next_ == Block) [[unlikely]] {
            DrawPowered(generator_, workExponent_, decayExponent_, work_.data(), decay_.data());
            next_ = 0;
        }
        return work_[next_];
    }
    double Decay() { return decay_[next_++]; }

private:
    static constexpr std::size_t Block = PoweredPasses;

    Lcg32 generator_;
    double workExponent_;
    double decayExponent_;
    std::size_t next_ = Block;
    alignas(64) std::array<double, Block> work_{};
    alignas(64) std::array<double, Block> decay_{};
};

} // namespace torvale
