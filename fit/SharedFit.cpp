#include "SharedFit.h"

#include "LevelPath.h"
#include "NumberFormat.h"
#include "ParameterTable.h"
#include "TieTolerance.h"
#include "Ties.h"

#include <boost/math/distributions/chi_squared.hpp>
#include <nlopt.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace torvale::fit {
namespace {

// Each condition's own nuisances, after the model's parameters.
constexpr std::size_t Lapse = ParameterTable.size();
// Slot numbers from Lapse upwards are nuisances and lie outside ParameterTable, so they must be
// tested for before the table is indexed.
constexpr std::size_t Noise = ParameterTable.size() + 1;
// Shared by every condition.
constexpr int Every = -1;
// The gain in log-likelihood that a repeated search must exceed to earn a further round.
constexpr double RepeatTolerance = 0.1;

// One coordinate of the search: a parameter (or a nuisance) of one condition or of all.
struct Slot {
    // An index into ParameterTable, or Lapse or Noise.
    std::size_t what;
    // An index into the conditions, or Every.
    int condition;
};

class Joint {
public:
    Joint(const std::vector<const Participant*>& conditions, const std::vector<const LikelihoodEstimate*>& own,
          const LikelihoodSearchSettings& settings)
        : conditions_(conditions), own_(own), settings_(settings), caches_(conditions.size()),
          held_(conditions.size())
    {
        for (std::size_t c = 0; c < conditions.size(); ++c) {
            held_[c] = own[c]->estimate;
            const auto sorted = SortedTimes(conditions[c]->series);
            fastest_.push_back(sorted.front());
            median_.push_back(sorted[sorted.size() / 2]);
            floorAllowed_ = floorAllowed_ && own[c]->resolution == 0;
        }
    }

    // The parameters of condition c at point x. With exact times a y0 coordinate may hold the log
    // of the lowest level the whole paths of the conditions it is theirs reach (LowestFloorLevel
    // says why).
    ModelParameters Parameters(const std::vector<double>& x, std::size_t c) const
    {
        ModelParameters p = Unfloored(x, c);
        for (std::size_t k = 0; k < slots_.size() && floor_; ++k)
            if (slots_[k].what == PlaceY0 && Applies(slots_[k], c))
                p.y0 = p.M * Y0MFromLowestLevel(x[k], Lowest(x, k));
        return p;
    }

    // The best of a local search from x with y0 as it is and one with y0 through the lowest level
    // (with exact times); x, in the first coordinates, moves to it.
    double MaximiseBoth(std::vector<double>& x, int budget)
    {
        std::vector<double> y = x;
        double ll = Maximise(x, budget);
        if (!floorAllowed_)
            return ll;
        for (std::size_t k = 0; k < slots_.size(); ++k)
            if (slots_[k].what == PlaceY0)
                y[k] = LowestLevelCoordinate(y[k], Lowest(y, k));
        UseFloor(true);
        const double other = Maximise(y, budget);
        std::vector<double> z = y;
        for (std::size_t k = 0; k < slots_.size(); ++k)
            if (slots_[k].what == PlaceY0)
                for (std::size_t c = 0; c < conditions_.size(); ++c)
                    if (Applies(slots_[k], c)) {
                        z[k] = Parameters(y, c).y0 / held_[c].M;
                        break;
                    }
        UseFloor(false);
        if (other > ll) {
            x = z;
            ll = other;
        }
        return ll;
    }

    static bool Applies(const Slot& s, std::size_t c) { return s.condition == Every || static_cast<std::size_t>(s.condition) == c; }

    ModelParameters Unfloored(const std::vector<double>& x, std::size_t c) const
    {
        ModelParameters p = held_[c];
        std::optional<double> S;
        for (std::size_t k = 0; k < slots_.size(); ++k) {
            const Slot& s = slots_[k];
            if (s.what >= ParameterTable.size() || !Applies(s, c))
                continue;
            if (StandsForS(s))
                S = std::exp(x[k]);
            else
                p.*ParameterTable[s.what].value = s.what == PlaceY0 ? x[k] * p.M : std::exp(x[k]);
        }
        // A stays below the fastest time, which had a pause: beyond, the stationary mean follows A.
        if (S)
            p.A = std::clamp(*S / (1 + p.a1 / p.a0), 0.01 * fastest_[c], fastest_[c] * (1 - 2 * TieTolerance));
        return p;
    }

    // A condition's own A is searched as its stationary mean S = A (1 + a1/a0), A following from
    // the rest: the data pin S far more closely than A, and where no reaction ties the likelihood
    // is a ridge along which A and a1/a0 trade against each other at a fixed S, which a search in
    // A itself did not follow (on bench/shared_calibration's pairs without ties, joint fits
    // started from the truth found 15.3 more in all, 3.6 on one; now 10.5, 2.2 at most).
    static bool StandsForS(const Slot& s) { return s.what == PlaceA && s.condition != Every; }

    // The lowest level, in units of M from the start of their series, that the paths of the
    // conditions whose y0 is slot k's reach at x.
    double Lowest(const std::vector<double>& x, std::size_t k) const
    {
        double lowest = 0;
        for (std::size_t c = 0; c < conditions_.size(); ++c)
            if (Applies(slots_[k], c))
                lowest = std::min(lowest, LevelPathSpan(conditions_[c]->series, conditions_[c]->gaps, Unfloored(x, c)).low);
        return lowest;
    }

    void UseFloor(bool floor)
    {
        floor_ = floor;
        for (std::size_t k = 0; k < slots_.size(); ++k)
            if (slots_[k].what == PlaceY0) {
                lower_[k] = floor ? std::log(LowestFloorLevel) : 0;
                upper_[k] = floor ? 0 : 1;
            }
    }

    // Reads the nuisance from x if condition c has a slot for it, and otherwise falls back on the
    // condition's own fit.
    double Nuisance(const std::vector<double>& x, std::size_t c, std::size_t what) const
    {
        for (std::size_t k = 0; k < slots_.size(); ++k)
            if (slots_[k].what == what && slots_[k].condition == static_cast<int>(c))
                return std::exp(x[k]);
        return what == Lapse ? own_[c]->lapseShare : own_[c]->noise;
    }

    double LogLikelihoodAt(const std::vector<double>& x)
    {
        ++evaluations_;
        double total = 0;
        for (std::size_t c = 0; c < conditions_.size() && std::isfinite(total); ++c) {
            LikelihoodSettings settings;
            settings.resolution = own_[c]->resolution;
            settings.cellsTimes = own_[c]->cellsTimes; // the own fit's grid, so that the test compares like with like
            settings.noise = Nuisance(x, c, Noise);
            settings.lapseShare = Nuisance(x, c, Lapse);
            total += LogLikelihood(conditions_[c]->series, Parameters(x, c), settings, &caches_[c], conditions_[c]->gaps);
        }
        return total;
    }

    // The coordinate of a slot at condition c's own estimate.
    double Own(const Slot& s, std::size_t c) const
    {
        if (s.what == Lapse)
            return std::log(own_[c]->lapseShare);
        if (s.what == Noise)
            return std::log(std::max(own_[c]->noise, MinNoise * median_[c]));
        const ModelParameters& e = own_[c]->estimate;
        if (StandsForS(s))
            return std::log(QuantityOf(e, Quantity::S));
        const double v = e.*ParameterTable[s.what].value;
        return s.what == PlaceY0 ? v / e.M : std::log(v);
    }

    // x with each condition's stationary mean S = A (1 + a1/a0) put back at its own fit's, by the
    // first of A, a1 and a0 that is the condition's own: the data pin S far more closely than
    // anything else, so a start that moves it lies where the search cannot find its way back.
    void KeepStationaryMeans(std::vector<double>& x) const
    {
        for (std::size_t c = 0; c < conditions_.size(); ++c) {
            const ModelParameters p = Parameters(x, c);
            const ModelParameters& e = own_[c]->estimate;
            const double S = e.A * (1 + e.a1 / e.a0);
            for (std::size_t k = 0; k < slots_.size(); ++k) {
                const std::size_t what = slots_[k].what;
                if (slots_[k].condition != static_cast<int>(c) || (what != PlaceA && what != PlaceA1 && what != PlaceA0))
                    continue;
                if (StandsForS(slots_[k])) {
                    x[k] = std::clamp(std::log(S), lower_[k], upper_[k]);
                    break;
                }
                const double value = what == PlaceA ? S / (1 + p.a1 / p.a0)
                    : what == PlaceA1               ? p.a0 * (S / p.A - 1)
                                                    : p.a1 / (S / p.A - 1);
                if (value > 0 && std::isfinite(value)) {
                    x[k] = std::clamp(std::log(value), lower_[k], upper_[k]);
                    break;
                }
            }
        }
    }

    void AddSlot(const Slot& s)
    {
        double low = std::numeric_limits<double>::infinity(), high = -low, fastest = low, median = low;
        for (std::size_t c = 0; c < conditions_.size(); ++c)
            if (s.condition == Every || static_cast<std::size_t>(s.condition) == c) {
                low = std::min(low, Own(s, c));
                high = std::max(high, Own(s, c));
                fastest = std::min(fastest, fastest_[c]);
                median = std::min(median, median_[c]);
            }
        slots_.push_back(s);
        if (s.what == PlaceY0) {
            lower_.push_back(0);
            upper_.push_back(1);
        } else if (StandsForS(s)) {
            // Within half again of the condition's own.
            lower_.push_back(low - std::log(1.5));
            upper_.push_back(high + std::log(1.5));
        } else if (s.what == PlaceA) {
            // Below the fastest time, which had a pause.
            lower_.push_back(std::log(0.01 * fastest));
            upper_.push_back(std::log(fastest * (1 - 2 * TieTolerance)));
        } else if (s.what == Lapse) {
            lower_.push_back(std::log(MinLapseShare));
            upper_.push_back(std::log(MaxLapseShare));
        } else if (s.what == Noise) {
            lower_.push_back(std::log(MinNoise * median));
            upper_.push_back(std::log(MaxNoise * median));
        } else {
            // Three decades beyond what the conditions' own fits found.
            lower_.push_back(low - std::log(1000.0));
            upper_.push_back(high + std::log(1000.0));
        }
    }

    // x with each y0/M in turn at the best of a hundred and one points across [0, 1], and its
    // log-likelihood. With exact times the likelihood along y0/M is a narrow peak over a plateau
    // of reactions taken as lapses, which a local search on the plateau does not see; the
    // conditions' paths differ, so the whole range is tried.
    double ScanY0(std::vector<double>& x)
    {
        double top = LogLikelihoodAt(x);
        for (std::size_t k = 0; k < slots_.size(); ++k) {
            if (slots_[k].what != PlaceY0)
                continue;
            std::vector<double> y = x;
            for (int i = 0; i <= 100; ++i) {
                y[k] = lower_[k] + (upper_[k] - lower_[k]) * i / 100;
                if (const double ll = LogLikelihoodAt(y); ll > top) {
                    top = ll;
                    x = y;
                }
            }
        }
        return top;
    }

    double Maximise(std::vector<double>& x, int budget)
    {
        const auto objective = [](const std::vector<double>& v, std::vector<double>&, void* data) {
            auto& joint = *static_cast<Joint*>(data);
            if (joint.settings_.cancel && joint.settings_.cancel->load(std::memory_order_relaxed))
                return RuledOutPenalty;
            const double ll = joint.LogLikelihoodAt(v);
            return std::isfinite(ll) ? -ll : RuledOutPenalty;
        };
        nlopt::opt opt(nlopt::LN_BOBYQA, static_cast<unsigned>(x.size()));
        std::vector<double> step;
        for (std::size_t k = 0; k < x.size(); ++k) {
            x[k] = std::clamp(x[k], lower_[k], upper_[k]);
            step.push_back(slots_[k].what == PlaceY0 ? (floor_ ? 1.0 : 0.05) : slots_[k].what >= Lapse ? 0.5 : StandsForS(slots_[k]) ? 0.01 : 0.1);
        }
        opt.set_lower_bounds(lower_);
        opt.set_upper_bounds(upper_);
        opt.set_initial_step(step);
        opt.set_min_objective(objective, this);
        opt.set_maxeval(budget);
        opt.set_ftol_abs(1e-5);
        double value = RuledOutPenalty;
        try {
            opt.optimize(x, value);
        } catch (const nlopt::roundoff_limited&) {
        } catch (const std::runtime_error&) {
        }
        return value < RuledOutPenalty ? -value : -std::numeric_limits<double>::infinity();
    }

    std::vector<Slot> slots_;
    std::vector<double> lower_, upper_;
    const std::vector<const Participant*>& conditions_;
    const std::vector<const LikelihoodEstimate*>& own_;
    const LikelihoodSearchSettings& settings_;
    std::vector<RowCache> caches_;
    std::vector<ModelParameters> held_;
    std::vector<double> fastest_, median_;
    bool floorAllowed_ = settings_.noise && *settings_.noise == 0, floor_ = false;
    // Counts points tried, not likelihoods of single conditions.
    int evaluations_ = 0;
};

} // namespace

std::string SharedNames(const SharedParameters& shared)
{
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < ParameterTable.size(); ++i)
        if (shared[i] && i != PlaceM)
            names.push_back(ParameterTable[i].name);
    std::string text;
    // Gives "A", "A and a1" or "A, a1 and a0".
    for (std::size_t k = 0; k < names.size(); ++k)
        text.append(k == 0 ? "" : k + 1 == names.size() ? " and " : ", ").append(names[k]);
    return text;
}

// Reads names separated by commas and rejects the whole list if one is unknown or is M. Names are
// looked up exactly as they stand between commas, spaces included; a repeated name changes
// nothing.
std::optional<SharedParameters> ReadShared(std::string_view names)
{
    SharedParameters shared{};
    bool any = false;
    while (true) {
        const std::size_t comma = names.find(',');
        const std::string_view name = names.substr(0, comma);
        const auto index = ParameterIndex(name);
        if (!index || *index == PlaceM)
            return std::nullopt;
        shared[*index] = any = true;
        if (comma == std::string_view::npos)
            break;
        // Must come after the break: npos + 1 wraps to 0, so the last name would be read again
        // without end.
        names.remove_prefix(comma + 1);
    }
    if (!any)
        return std::nullopt;
    return shared;
}

SharedFit FitShared(const std::vector<const Participant*>& conditions,
                    const std::vector<const LikelihoodEstimate*>& own, const SharedParameters& shared,
                    const LikelihoodSearchSettings& settings)
{
    SharedFit result;
    const std::size_t n = conditions.size();
    if (n < 2 || own.size() != n) {
        result.outcome = Outcome::Failure("there is only one condition");
        return result;
    }
    for (std::size_t c = 0; c < n; ++c)
        if (!own[c] || !own[c]->outcome.Ok()) {
            result.outcome = Outcome::Failure("condition " + conditions[c]->condition + " has no fit of its own");
            return result;
        }
    Joint joint(conditions, own, settings);
    const auto heldOwn = [&](std::size_t i, std::size_t c) { return settings.fixed[i] || (i == PlaceA && own[c]->pinnedA); };
    const auto addOwn = [&](Joint& to, std::size_t i) {
        for (std::size_t c = 0; c < n; ++c)
            if (!heldOwn(i, c))
                to.AddSlot({i, static_cast<int>(c)});
    };
    const auto addNuisances = [&](Joint& to) {
        for (std::size_t c = 0; c < n; ++c) {
            if (!settings.lapseShare)
                to.AddSlot({Lapse, static_cast<int>(c)});
            if (!settings.noise)
                to.AddSlot({Noise, static_cast<int>(c)});
        }
    };
    for (std::size_t i = 0; i < ParameterTable.size(); ++i) {
        if (i == PlaceM || settings.fixed[i])
            continue;
        if (!shared[i]) {
            addOwn(joint, i);
            continue;
        }
        if (i == PlaceA && std::any_of(own.begin(), own.end(), [](const auto* e) { return e->pinnedA; })) {
            // Reactions free of pauses take A: where they tie in one condition, A is theirs, and
            // it can be shared only where the other conditions' ties (if any) are at it too.
            const auto pinned = std::find_if(own.begin(), own.end(), [](const auto* e) { return e->pinnedA; });
            const double A = (*pinned)->estimate.A;
            for (std::size_t c = 0; c < n; ++c) {
                // Rounded, each condition's A lies within half the clock's step of its tie.
                const double tie = std::max(own[c]->resolution, TieTolerance * A);
                if (own[c]->pinnedA && std::fabs(own[c]->estimate.A - A) > tie) {
                    result.outcome = Outcome::Failure("A cannot be shared: reactions tie at " + General(A) + " in condition "
                        + conditions[static_cast<std::size_t>(pinned - own.begin())]->condition + " and at "
                        + General(own[c]->estimate.A) + " in condition " + conditions[c]->condition);
                    return result;
                }
            }
            for (std::size_t c = 0; c < n; ++c)
                joint.held_[c].A = A;
            continue;
        }
        joint.AddSlot({i, Every});
    }
    addNuisances(joint);
    int ownFree = 0;
    for (const auto* e : own)
        ownFree += e->freeParameters;
    result.degrees = ownFree - static_cast<int>(joint.slots_.size());
    if (result.degrees <= 0) {
        result.outcome = Outcome::Failure("the conditions share nothing their own fits estimate");
        return result;
    }

    // Starts: the shared parameters at the mean of the conditions' own, and at each one's.
    const std::size_t dimension = joint.slots_.size();
    const int budget = static_cast<int>(std::min<std::size_t>(150 * dimension, 3000));
    std::vector<std::pair<double, std::vector<double>>> starts;
    for (std::size_t from = 0; from <= n; ++from) {
        std::vector<double> x;
        for (const Slot& s : joint.slots_) {
            if (s.condition != Every) {
                x.push_back(joint.Own(s, static_cast<std::size_t>(s.condition)));
            } else if (from < n) {
                x.push_back(joint.Own(s, from));
            } else {
                double sum = 0;
                for (std::size_t c = 0; c < n; ++c)
                    sum += joint.Own(s, c);
                x.push_back(sum / static_cast<double>(n));
            }
        }
        joint.KeepStationaryMeans(x);
        const double ll = joint.ScanY0(x);
        starts.emplace_back(ll, x);
    }
    // Searches from the best two.
    std::sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<double> best;
    double top = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < std::min<std::size_t>(2, starts.size()); ++k) {
        std::vector<double> x = starts[k].second;
        const double ll = joint.MaximiseBoth(x, budget);
        if (ll > top) {
            top = ll;
            best = x;
        }
    }
    for (int round = 0; round < 4 && std::isfinite(top); ++round) {
        std::vector<double> x = best;
        if (std::vector<double> y = best; joint.ScanY0(y) > top + RepeatTolerance)
            x = y;
        const double ll = joint.MaximiseBoth(x, budget);
        const bool better = ll > top + RepeatTolerance;
        if (ll > top) {
            top = ll;
            best = x;
        }
        if (!better)
            break;
    }
    if (!std::isfinite(top)) {
        result.evaluations = joint.evaluations_;
        result.outcome = Outcome::Failure("no parameters the search tried make these reaction times possible");
        return result;
    }
    for (std::size_t c = 0; c < n; ++c) {
        result.estimates.push_back(joint.Parameters(best, c));
        result.lapseShares.push_back(joint.Nuisance(best, c, Lapse));
        result.freeLogLikelihood += own[c]->logLikelihood;
    }
    // Every parameter each condition's own holds the joint fit as a special case, so its maximum
    // is at least the joint one's: a search from the joint estimate with nothing shared finds
    // where the conditions' own fits stopped short, which would make the test too lenient.
    Joint free(conditions, own, settings);
    for (std::size_t i = 0; i < ParameterTable.size(); ++i)
        if (i != PlaceM && !settings.fixed[i])
            addOwn(free, i);
    addNuisances(free);
    std::vector<double> x;
    for (const Slot& s : free.slots_) {
        const auto c = static_cast<std::size_t>(s.condition);
        const ModelParameters& p = result.estimates[c];
        const double v = s.what >= ParameterTable.size() ? joint.Nuisance(best, c, s.what)
            : Joint::StandsForS(s)                           ? QuantityOf(p, Quantity::S)
                                                             : p.*ParameterTable[s.what].value;
        x.push_back(s.what == PlaceY0 ? v / p.M : std::log(v));
    }
    result.freeLogLikelihood = std::max(result.freeLogLikelihood, free.MaximiseBoth(x, budget));
    result.evaluations = joint.evaluations_ + free.evaluations_;
    result.logLikelihood = top;
    result.exact = joint.floorAllowed_;
    // The conditions' own fits hold the joint one as a special case: a joint fit above their sum
    // means one of them missed its maximum, and the data then do not reject sharing.
    result.statistic = std::max(0.0, 2 * (result.freeLogLikelihood - result.logLikelihood));
    result.p = boost::math::cdf(boost::math::complement(boost::math::chi_squared(result.degrees), result.statistic));
    return result;
}

} // namespace torvale::fit
