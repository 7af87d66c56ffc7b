#pragma once

#include "Power.h"
#include "TrialKernel.h"
#include "Uniform.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace torvale {

// The powered variates of a series, drawn from the generator ahead of use and powered a block
// at a time by the vector kernel: the same numbers, in the same order, as drawing them one by
// one, since every pass takes exactly one work and then one decay variate.
class BlockVariates {
public:
    BlockVariates(std::uint32_t seed, const TrialConstants& c)
        : generator_(seed), workExponent_(c.workExponent), decayExponent_(c.decayExponent)
    {
    }

    double Work()
    {
        if (next_ == Block) [[unlikely]]
            Refill();
        return work_[next_];
    }
    double Decay() { return decay_[next_++]; }

private:
    static constexpr std::size_t Block = 32 * PowerBlockLanes;
    // Four steps of x := a x + 1 at once: x := a^4 x + (a^3 + a^2 + a + 1), modulo 2^32.
    static constexpr std::size_t Stride = 4;
    static constexpr std::uint32_t Multiplier = Lcg32::Multiplier;
    static constexpr std::uint32_t StrideMultiplier = Multiplier * Multiplier * Multiplier * Multiplier;
    static constexpr std::uint32_t StrideIncrement = Multiplier * Multiplier * Multiplier + Multiplier * Multiplier + Multiplier + 1u;

    void Refill()
    {
        // Four interleaved strides of the generator, so that its steps need not wait on each other.
        std::array<std::uint32_t, 2 * Block> x;
        for (std::size_t i = 0; i < Stride; ++i) {
            generator_.Next();
            x[i] = generator_.State();
        }
        for (std::size_t i = Stride; i < x.size(); ++i)
            x[i] = StrideMultiplier * x[i - Stride] + StrideIncrement;
        generator_.Seed(x.back());
        for (std::size_t i = 0; i < Block; ++i) {
            work_[i] = x[2 * i] * 0x1p-32;
            decay_[i] = x[2 * i + 1] * 0x1p-32;
        }
        PowerBlock(work_.data(), workExponent_, work_.data(), Block);
        PowerBlock(decay_.data(), decayExponent_, decay_.data(), Block);
        next_ = 0;
    }

    Lcg32 generator_;
    double workExponent_;
    double decayExponent_;
    std::size_t next_ = Block;
    alignas(64) std::array<double, Block> work_{};
    alignas(64) std::array<double, Block> decay_{};
};

} // namespace torvale
