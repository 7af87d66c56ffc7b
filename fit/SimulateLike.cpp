#include "SimulateLike.h"

#include "BlockVariates.h"
#include "Failure.h"
#include "TrialKernel.h"
#include "Uniform.h"

namespace torvale::fit {
namespace {

std::uint32_t SeriesSeed(std::uint32_t seed, std::size_t place)
{
    return static_cast<std::uint32_t>(SplitMix64((std::uint64_t{seed} << 32) ^ place) >> 32);
}

// Counts passes for the checked trial and stops it at the limit.
struct PassLimit {
    std::int64_t maxPasses;
    double A;
    struct Reached {};
    void Point(Series, double, double) {}
    void WorkLine(const TrialState& s)
    {
        if (s.N >= maxPasses && s.asom < A)
            throw Reached{};
    }
    void DecayLine(const TrialState&) {}
};

} // namespace

std::optional<std::vector<std::vector<double>>> SimulateLike(const ModelParameters& params,
                                                             const std::vector<std::size_t>& lengths,
                                                             std::uint32_t seed, std::int64_t maxPasses)
{
    try {
        const TrialConstants constants = TrialConstants::From(params);
        std::vector<std::vector<double>> series;
        series.reserve(lengths.size());
        for (std::size_t place = 0; place < lengths.size(); ++place) {
            BlockVariates phases(SeriesSeed(seed, place), constants);
            TrialState state;
            auto& times = series.emplace_back();
            times.reserve(lengths[place]);
            for (std::size_t r = 1; r <= lengths[place]; ++r) {
                state.ReactionNumber = r == 1 ? 1 : 2;
                const double start = r == 1 ? params.y0 : state.YCarry;
                if (constants.FastPathFrom(start)) {
                    if (SimulateQuietly(params, constants, state, phases, maxPasses) != QuietOutcome::Done)
                        return std::nullopt;
                } else {
                    PassLimit limit{maxPasses, params.A};
                    SimulateTrialWith(params, constants, state, phases, limit);
                }
                times.push_back(state.Subtotal);
            }
        }
        return series;
    } catch (const Failure&) {
        return std::nullopt;
    } catch (const PassLimit::Reached&) {
        return std::nullopt;
    }
}

} // namespace torvale::fit
