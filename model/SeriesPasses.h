#pragma once

#include "ModelParameters.h"
#include "Power.h"
#include "PowerExponent.h"
#include "TrialKernel.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace torvale {

// The quiet passes of one long series, a block at a time, with no branch on where a reaction
// ends: the end of every reaction would otherwise be a mispredicted branch, and throw away the
// work the processor does ahead. That work is drawing and powering the variates of the next
// block, which goes on while this block's passes run. The passes are QuietTrial::Pass, operation
// for operation, so the numbers are the same bits. Only for series whose every reaction stays on
// the fast path (SeriesEngine::StaysQuiet).
class SeriesPasses {
public:
    static constexpr std::size_t Block = PoweredPasses;

    struct Constants {
        double A, a1, a0, M, workScale, decayScale;
        double workExponent, decayExponent; // of 0: every power is 1
        power::Exponent work, decay;        // the same, prepared for the vector power

        static Constants From(const ModelParameters& p, const TrialConstants& c);
    };

    // The reactions that ended in the last block, in order.
    struct Ends {
        alignas(64) std::array<double, Block> time;
        alignas(64) std::array<double, Block> carry;
        alignas(64) std::array<std::int64_t, Block> passes;
        std::size_t count = 0;
    };

    // The variates of the last passes of a block drawn ahead, halfway to their powers: each
    // variate u with t = e log2 u as high + low.
    struct Halfway {
        static constexpr std::size_t Passes = 8;
        alignas(64) std::array<double, Passes> work, workHigh, workLow;
        alignas(64) std::array<double, Passes> decay, decayHigh, decayLow;
        bool pending = false;
    };

    // What the blocks carry from one to the next.
    struct State {
        double y = 0, asom = 0, subtotal = 0; // of the reaction under way
        std::int64_t passes = 0;
        std::uint32_t generator = 0; // where the next block's variates come from
        // Each pass's (1 - b) workScale and (1 - v) decayScale, of this block (the one numbered
        // current) and of the next.
        alignas(64) std::array<std::array<double, Block>, 2> work{};
        alignas(64) std::array<std::array<double, Block>, 2> decay{};
        std::size_t current = 0;
        Halfway halfway;
        Ends ends;
    };

    SeriesPasses(const Constants& k, std::uint32_t seed, double start);

    // Runs the next block of passes.
    const Ends& Run();
    // Passes of the reaction under way, not yet ended.
    std::int64_t PassesUnderWay() const { return state_.passes; }

private:
    Constants k_;
    State state_;
};

} // namespace torvale
