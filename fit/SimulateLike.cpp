/*
 * Runs one engine over the requested lengths in turn, each series under its own seed, and drops
 * the whole batch at the first that does not complete, so a caller gets all the series or none.
 */
#include "SimulateLike.h"

#include "SeriesEngine.h"

namespace torvale::fit {

std::optional<std::vector<std::vector<double>>> SimulateLike(const ModelParameters& params,
                                                             const std::vector<std::size_t>& lengths,
                                                             std::uint32_t seed, std::int64_t maxPasses,
                                                             std::string* failure)
{
    // The engine's construction is inside too, so a Failure thrown there also ends as nullopt;
    // other exceptions, such as bad_alloc, pass through.
    try {
        const SeriesEngine engine(params);
        std::vector<std::vector<double>> series;
        series.reserve(lengths.size());
        for (std::size_t place = 0; place < lengths.size(); ++place) {
            auto& times = series.emplace_back();
            times.reserve(lengths[place]);
            // The seed depends on the place alone: with lengths {40, 25} the second series takes
            // number 2, however long the first is.
            const SeriesInputs in{SeriesSeed(seed, static_cast<std::int64_t>(place) + 1), params.y0,
                                  static_cast<std::int64_t>(lengths[place]), maxPasses, nullptr};
            const auto take = [&times](const Reaction& r) {
                times.push_back(r.time);
                return true;
            };
            const SeriesStatus status = engine.Run(in, take);
            if (!status.Whole()) {
                // Counted from 1 to match the seed's number: place 2 reads "series 3, ".
                if (failure)
                    *failure = "series " + std::to_string(place + 1) + ", " + status.Text(maxPasses, {});
                return std::nullopt;
            }
        }
        return series;
    } catch (const Failure& e) {
        if (failure)
            *failure = e.what();
        return std::nullopt;
    }
}

} // namespace torvale::fit
