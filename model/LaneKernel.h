#pragma once

#include "ModelParameters.h"
#include "TrialKernel.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace torvale {

// Eight series of quiet trials side by side in the lanes of a vector, for batch runs that keep
// only the reaction times. Each lane draws from its own generator, powers its variates and runs
// its passes exactly as the quiet trial does for one series alone, so the numbers are the same
// bits. Only for parameters whose every trial stays on the fast path.
class SeriesLanes {
public:
    static constexpr std::size_t Count = 8;
    static constexpr std::size_t Rounds = 64; // passes of every lane held until they are taken

    struct Constants {
        double A, a1, a0, M, workScale, decayScale, workExponent, decayExponent;
        double maxPasses;

        static Constants From(const ModelParameters& p, const TrialConstants& c, std::int64_t maxPasses);
    };

    explicit SeriesLanes(const Constants& k) : k_(k) {}

    // Starts a series in a lane: its generator seed, its start level and how many reactions.
    void Start(std::size_t lane, std::uint32_t seed, double start, std::int64_t reactions);
    void Stop(std::size_t lane);
    bool Active(std::size_t lane) const { return state_.active[lane] != 0; }
    bool AnyActive() const;

    // Runs passes in every active lane, at most Rounds of them, until a lane has finished all
    // its reactions or reached the pass limit without finishing.
    void Run();

    // The reaction times a lane finished in the last run, in order, into out (room for Rounds);
    // returns how many.
    std::size_t Collect(std::size_t lane, double* out) const
    {
        std::size_t n = 0;
        for (std::size_t round = 0; round < state_.rounds; ++round) {
            out[n] = state_.times[round * Count + lane]; // kept only where the lane finished
            n += state_.finished[round * Count + lane] != 0;
        }
        return n;
    }
    bool AtPassLimit(std::size_t lane) const
    {
        return state_.passes[lane] >= k_.maxPasses && state_.asom[lane] < k_.A;
    }

    // What the lanes' vectors hold between runs; counts as doubles, so that they live in the
    // same vectors as the levels.
    struct State {
        alignas(64) std::array<std::uint64_t, Count> generator{};
        alignas(64) std::array<double, Count> y{};
        alignas(64) std::array<double, Count> asom{};
        alignas(64) std::array<double, Count> subtotal{};
        alignas(64) std::array<double, Count> carry{};
        alignas(64) std::array<double, Count> passes{};
        alignas(64) std::array<double, Count> remaining{}; // reactions still to finish
        alignas(64) std::array<double, Count> active{};    // 1 for a lane with a series, else 0
        // Round by round, every lane's elapsed time and whether it ended a reaction.
        alignas(64) std::array<double, Count * Rounds> times{};
        alignas(64) std::array<double, Count * Rounds> finished{};
        std::size_t rounds = 0;
    };

private:
    Constants k_;
    State state_;
};

} // namespace torvale
