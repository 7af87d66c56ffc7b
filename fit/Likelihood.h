#pragma once

#include "Gap.h"
#include "ModelParameters.h"
#include "ReactionRows.h"

#include <memory>
#include <vector>

namespace torvale::fit {

// The likelihood of series of reaction times. A reaction from level y ends at
//   Yend = y + a0 (S - RT),  S = A (1 + a1/a0),
// so each time tells how far the hidden level moved. The filter sums over where the level may
// be (ReactionRows' grid, in units of M): before each reaction a distribution over the nodes,
// after it the same moved by the transition and weighed by how well each move explains the
// time. A time is the model's time plus timing error: the clock's rounding (uniform over
// +-resolution/2) and, where noise > 0, a Gaussian error of that width. A share of reactions are
// lapses, whose times spread evenly over (0, span] and tell nothing of the level, which moves
// on unobserved.
struct LikelihoodSettings {
    double resolution = 0; // what the times were rounded to; 0: exact
    double noise = 0;      // the Gaussian timing error's standard deviation
    double lapseShare = 1e-3;
    double span = 0;       // of the lapses' times; 0: twice the slowest time
    int cells = 0;         // of the grid, per M; 0: chosen from k1
    int cellsTimes = 1;    // where chosen from k1, that many times as many
};

// The grids of recent evaluations, so that points that differ only in what the filter reads
// (S or A at the same climb, y0, the noise, the lapse share) build none again.
class RowCache {
public:
    RowCache();
    ~RowCache();
    RowCache(RowCache&&) noexcept;
    RowCache& operator=(RowCache&&) noexcept;
    ReactionRows* Find(const RowKey& key);
    int Built() const { return built_; }

private:
    std::vector<std::unique_ptr<ReactionRows>> rows_; // the most recent last
    int built_ = 0;
};

// The log-likelihood; -infinity for parameters outside their ranges or where the grid cannot
// be built (a climb of under a four-thousandth of M). The gaps, one a series where given, are
// trials without a time before each: the level moves through them unobserved.
double LogLikelihood(const std::vector<std::vector<double>>& series, const ModelParameters& p,
                     const LikelihoodSettings& settings = {}, RowCache* cache = nullptr,
                     const std::vector<Gap>& gaps = {});

} // namespace torvale::fit
