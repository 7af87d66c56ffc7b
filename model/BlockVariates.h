#pragma once

#include "Power.h"
#include "TrialKernel.h"
#include "Uniform.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace torvale {

// The powered variates of a series, drawn from the generator ahead of use and powered by the
// vector kernel: the same numbers, in the same order, as drawing them one by one, since every
// pass takes exactly one work and then one decay variate. Two blocks take turns: while one is
// used, the next is made a small chunk at a time, one chunk every few passes, so that making
// them overlaps the passes (which wait on each other's results) instead of stopping them.
class BlockVariates {
public:
    BlockVariates(std::uint32_t seed, const TrialConstants& c)
        : generator_(seed), workExponent_(c.workExponent), decayExponent_(c.decayExponent)
    {
        for (std::size_t chunk = 0; chunk < Chunks; ++chunk)
            Make(0, chunk);
    }

    double Work()
    {
        if (next_ % Chunk == 0) [[unlikely]]
            MakeWork();
        return work_[current_][next_];
    }
    double Decay()
    {
        if (next_ % Chunk == Chunk / 2) [[unlikely]]
            MakeDecay();
        return decay_[current_][next_++];
    }

private:
    static constexpr std::size_t Chunk = PowerBlockLanes; // passes
    static constexpr std::size_t Chunks = 8;
    static constexpr std::size_t Block = Chunk * Chunks;

    // At the start of each chunk of the block in use, the same chunk of the other block: its
    // uniforms and work powers, and half way through the chunk its decay powers.
    void MakeWork()
    {
        if (next_ == Block) {
            current_ ^= 1;
            next_ = 0;
        }
        const std::size_t at = next_;
        Draw(current_ ^ 1, at);
        PowerBlock(&work_[current_ ^ 1][at], workExponent_, &work_[current_ ^ 1][at], Chunk);
    }
    void MakeDecay()
    {
        const std::size_t at = next_ - Chunk / 2;
        PowerBlock(&decay_[current_ ^ 1][at], decayExponent_, &decay_[current_ ^ 1][at], Chunk);
    }

    void Draw(std::size_t block, std::size_t at)
    {
        std::array<double, 2 * Chunk> u;
        generator_.NextMany<2 * Chunk>(u.data());
        for (std::size_t i = 0; i < Chunk; ++i) {
            work_[block][at + i] = u[2 * i];
            decay_[block][at + i] = u[2 * i + 1];
        }
    }

    void Make(std::size_t block, std::size_t chunk)
    {
        const std::size_t at = chunk * Chunk;
        Draw(block, at);
        PowerBlock(&work_[block][at], workExponent_, &work_[block][at], Chunk);
        PowerBlock(&decay_[block][at], decayExponent_, &decay_[block][at], Chunk);
    }

    Lcg32 generator_;
    double workExponent_;
    double decayExponent_;
    std::size_t current_ = 0;
    std::size_t next_ = 0;
    alignas(64) std::array<std::array<double, Block>, 2> work_{};
    alignas(64) std::array<std::array<double, Block>, 2> decay_{};
};

} // namespace torvale
