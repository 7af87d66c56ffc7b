#include "LikelihoodFit.h"
#include "LikelihoodProfiles.h"
#include "LikelihoodSearch.h"
#include "Ties.h"
#include "TopQuadratic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torvale::fit {

using namespace detail;

double QuantityOf(const ModelParameters& p, Quantity q)
{
    switch (q) {
    case Quantity::S: return p.A + p.a1 / p.a0 * p.A;
    case Quantity::k1: return p.c1 * p.M / p.a1;
    case Quantity::k0: return p.c0 / p.a0;
    case Quantity::a0M: return p.a0 / p.M;
    case Quantity::c0M: return p.c0 / p.M;
    case Quantity::y0M: return p.y0 / p.M;
    case Quantity::A: return p.A;
    case Quantity::ratio: return p.a1 / p.a0;
    case Quantity::c1: return p.c1;
    }
    return 0;
}

ModelParameters InTimeUnit(ModelParameters p, double unit)
{
    p.A /= unit;
    p.a1 *= unit;
    p.a0 *= unit;
    p.c1 *= unit;
    p.c0 *= unit;
    return p;
}

std::array<std::optional<double>, 7> HeldInTimeUnit(const std::array<std::optional<double>, 7>& held, double unit)
{
    ModelParameters values{};
    for (std::size_t i = 0; i < 7; ++i)
        values.*ParameterTable[i].value = held[i].value_or(1.0);
    values = InTimeUnit(values, unit);
    std::array<std::optional<double>, 7> scaled{};
    for (std::size_t i = 0; i < 7; ++i)
        if (held[i])
            scaled[i] = values.*ParameterTable[i].value;
    return scaled;
}

namespace {

LikelihoodEstimate FitScaled(const Participant& participant, const LikelihoodSearchSettings& settings);

// Exact times put the search's best point on a wall, the path's lowest level a hair above 0; back
// in the data's unit, the times' last bits can put it a hair below, where reactions turn lapses
// (on a set of the recovery study the estimate had 15.8 less than the fit reported). y0 is moved
// off the wall by the least that gives the estimate its log-likelihood back; where none does, the
// estimate's own is reported.
void KeepOffTheWall(const Participant& participant, bool y0Held, LikelihoodEstimate& result)
{
    const LikelihoodSettings settings = SettingsAt(result);
    RowCache cache;
    const auto at = [&](const ModelParameters& p) { return LogLikelihood(participant.series, p, settings, &cache, participant.gaps); };
    constexpr double Agreement = 1e-3;
    const double own = at(result.estimate);
    if (!(own < result.logLikelihood - Agreement))
        return;
    for (const double move : {1e-9, 1e-8, 1e-7})
        for (const double direction : {1.0, -1.0}) {
            ModelParameters p = result.estimate;
            p.y0 = std::clamp(p.y0 + direction * move * p.M, 0.0, p.M);
            if (!y0Held && at(p) >= result.logLikelihood - Agreement) {
                result.estimate = p;
                return;
            }
        }
    result.logLikelihood = own;
    if (!std::isfinite(own))
        result.outcome = Outcome::Failure("the estimate makes these reaction times impossible in their own unit");
}

// The log-likelihood at the estimate, in the data's unit, on a grid with twice the cells.
double AtFinerGrid(const Participant& participant, const LikelihoodEstimate& result)
{
    LikelihoodSettings settings = SettingsAt(result);
    settings.cells = 2 * result.cellsTimes * ReactionRows::CellsFor(QuantityOf(result.estimate, Quantity::k1));
    return LogLikelihood(participant.series, result.estimate, settings, nullptr, participant.gaps);
}

// The fit on the grid settings ask for, in the data's unit.
LikelihoodEstimate FitInDataUnit(const Participant& participant, const LikelihoodSearchSettings& settings)
{
    // The search works on times in units of their median, so that its boxes and steps mean the
    // same whatever unit the times came in.
    std::vector<double> sorted = SortedTimes(participant.series);
    if (sorted.empty())
        return FitScaled(participant, settings);
    const double unit = sorted[sorted.size() / 2];
    // The same times in another unit differ here in their last bits, and a search on a likelihood
    // this sharp takes another path for them: kept to 31 significant bits (a billionth, far finer
    // than any clock), they are the same numbers whatever the unit, and so is the fit.
    const auto alike = [](double x) {
        int exponent = 0;
        const double mantissa = std::frexp(x, &exponent);
        return std::ldexp(std::round(std::ldexp(mantissa, 31)), exponent - 31);
    };
    Participant scaled = participant;
    for (auto& s : scaled.series)
        for (double& t : s)
            t = alike(t / unit);
    LikelihoodSearchSettings inUnits = settings;
    inUnits.resolution = alike((settings.resolution ? *settings.resolution : Resolution(participant.series)) / unit);
    if (settings.noise)
        inUnits.noise = alike(*settings.noise / unit);
    inUnits.fixed = HeldInTimeUnit(settings.fixed, unit);
    LikelihoodEstimate result = FitScaled(scaled, inUnits);
    // Rounded times tie by chance too, and a tie with times faster than it takes those for strays:
    // where the search without it finds more, the tie was chance (on a set of the recovery study,
    // 266 more, with 48 faster times taken for lapses).
    if (result.pinnedA && result.outcome.Ok() && *inUnits.resolution > 0) {
        const double tie = result.estimate.A - *inUnits.resolution / 2;
        if (std::any_of(scaled.series.begin(), scaled.series.end(),
                        [tie](const auto& s) { return std::any_of(s.begin(), s.end(), [tie](double t) { return t < tie; }); })) {
            LikelihoodSearchSettings untied = inUnits;
            untied.ties = false;
            LikelihoodEstimate other = FitScaled(scaled, untied);
            other.evaluations += result.evaluations;
            if (other.outcome.Ok() && other.logLikelihood > result.logLikelihood)
                result = std::move(other);
            else
                result.evaluations = other.evaluations;
        }
    }
    result.cellsTimes = settings.cellsTimes;
    const double back = 1 / unit;
    // Densities of times in the scaled unit are unit times those in the data's own; a reaction
    // free of pauses among exact times has a probability, which no unit changes.
    std::size_t densities = sorted.size();
    if (*inUnits.resolution == 0 && result.outcome.Ok())
        densities -= static_cast<std::size_t>(std::count_if(sorted.begin(), sorted.end(), [&](double t) {
            return std::fabs(t - result.estimate.A * unit) <= TieTolerance * result.estimate.A * unit;
        }));
    const double shift = static_cast<double>(densities) * std::log(unit);
    result.logLikelihood -= shift;
    result.estimate = InTimeUnit(result.estimate, back);
    result.resolution = settings.resolution ? *settings.resolution : Resolution(participant.series);
    for (std::size_t q = 0; q < QuantityCount; ++q) {
        ProfileInterval& interval = result.intervals[q];
        for (auto& point : interval.curve) {
            point.parameters = InTimeUnit(point.parameters, back);
            point.logLikelihood -= shift;
        }
        // Times scale with the unit, rates against it.
        const auto quantity = static_cast<Quantity>(q);
        const double factor = quantity == Quantity::S || quantity == Quantity::A ? unit
            : quantity == Quantity::a0M || quantity == Quantity::c0M || quantity == Quantity::c1 ? back
                                                                                                 : 1.0;
        interval.low *= factor;
        interval.high *= factor;
    }
    result.noise *= unit;
    result.noiseInterval.low *= unit;
    result.noiseInterval.high *= unit;
    // A held value comes back as it was given, not through two roundings; so does held noise,
    // and A taken from ties is the time they tie at.
    for (std::size_t i = 0; i < 7; ++i)
        if (settings.fixed[i])
            result.estimate.*ParameterTable[i].value = *settings.fixed[i];
    if (settings.noise)
        result.noise = *settings.noise;
    if (result.pinnedA && result.outcome.Ok() && *inUnits.resolution == 0) {
        const auto tied = std::min_element(sorted.begin(), sorted.end(), [&](double a, double b) {
            return std::fabs(a - result.estimate.A) < std::fabs(b - result.estimate.A);
        });
        result.estimate.A = *tied;
        RatioFromS(result);
    }
    if (result.outcome.Ok()) {
        KeepOffTheWall(participant, settings.fixed[PlaceY0].has_value(), result);
        result.finerGrid = AtFinerGrid(participant, result);
    }
    return result;
}

} // namespace

LikelihoodEstimate FitByLikelihood(const Participant& participant, const LikelihoodSearchSettings& settings)
{
    LikelihoodEstimate result = FitInDataUnit(participant, settings);
    // An estimate that rests on the grid's error (where reactions tie at large k1 the grid reads
    // an end within a fraction of a cell of level 0 as too likely) is fitted again on twice the
    // cells, whatever its log-likelihood there, since the finer grid's is the truer. In the
    // recovery study with lapses, such fits' intervals held the truth in 77 and 74 % of two draws
    // of 100 sets, and fitted again in 88 and 90 %, at two to six times the time.
    if (result.outcome.Ok() && RestsOnTheGrid(result) && settings.cellsTimes == 1) {
        LikelihoodSearchSettings finer = settings;
        finer.cellsTimes = 2;
        LikelihoodEstimate again = FitInDataUnit(participant, finer);
        if (again.outcome.Ok()) {
            again.evaluations += result.evaluations;
            again.coarserBy = result.logLikelihood - result.finerGrid;
            return again;
        }
        result.evaluations += again.evaluations;
    }
    return result;
}

namespace {

// A hill a local search reached: its top, and what the top means in the coordinates it was
// climbed in.
struct Climbed {
    double logLikelihood;
    Point x;
    ModelParameters parameters;
};

// A screen of starting points over what moves the likelihood most, S at the mean, best first;
// where none makes the times possible, what a local search from there finds, or nothing.
std::vector<std::pair<double, Point>> Screened(Search& search, int budget)
{
    const Point start{search.Mean(), std::log(1.0), std::log(1.0), std::log(0.1), 0.5, 0.9, std::log(StartLapseShare),
                      std::log(StartNoise)};
    std::vector<std::pair<double, Point>> screened;
    const std::vector<double> shares = !search.Free(AShare) ? std::vector<double>{0.9}
        : search.PinnedA() ? std::vector<double>{(search.Lower(AShare) + search.Upper(AShare)) / 2}
                           : std::vector<double>{LowAShare, 0.5, 0.9};
    const std::vector<double> levels = search.Free(Y0M) ? std::vector<double>{0.25, 0.5, 0.75} : std::vector<double>{0.5};
    for (const double k1 : ScreenedK1)
        for (const double k0 : {0.3, 1.0, 3.0})
            for (const double a0M : {0.02, 0.08, 0.3})
                for (const bool filling : {false, true}) {
                    // Exact times also try a0/M as a share of what fills M with the path.
                    if (filling && !(search.Sharp() && search.Free(LogA0M)))
                        continue;
                    for (const double share : shares)
                        for (const double level : levels) {
                            Point x = start;
                            x[LogK1] = std::log(k1);
                            x[LogK0] = std::log(k0);
                            x[AShare] = share;
                            x[Y0M] = level;
                            if (filling) {
                                x[LogA0M] = std::log(1.0);
                                x = search.Fitted(x);
                                x[LogA0M] = std::max(search.Lower(LogA0M), x[LogA0M] + std::log(a0M / 0.3));
                                x = search.Reachable(x, CoordinateCount);
                            } else {
                                x[LogA0M] = std::log(a0M);
                                x = search.Fitted(x);
                            }
                            if (std::any_of(screened.begin(), screened.end(), [&](const auto& s) { return s.second == x; }))
                                continue;
                            const double ll = search.LogLikelihoodAt(x);
                            if (std::isfinite(ll))
                                screened.emplace_back(ll, x);
                        }
                }
    if (screened.empty()) {
        // S at the mean may leave the levels nowhere to go: let the search find S first.
        Point x = start;
        const double ll = search.Maximise(x, search.Moving(std::nullopt), budget);
        if (std::isfinite(ll))
            screened.emplace_back(ll, x);
    }
    std::sort(screened.begin(), screened.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return screened;
}

// The local searches' starts, from the screen, and apart from them those with A at a low share
// of the fastest time.
std::pair<std::vector<Point>, std::vector<Point>> StartsFrom(const Search& search,
                                                             const std::vector<std::pair<double, Point>>& screened)
{
    // The best four, and the best of each k1 screened: the likelihood has a ridge along which
    // k1 grows as the levels shrink, and a local search seldom travels along it.
    const auto low = [&](const auto& s) { return !search.PinnedA() && s.second[AShare] == LowAShare; };
    std::vector<Point> starts, lowStarts;
    for (auto s = screened.begin(); s != screened.end() && starts.size() < 4; ++s)
        if (!low(*s))
            starts.push_back(s->second);
    for (const double k1 : ScreenedK1) {
        const auto found = std::find_if(screened.begin(), screened.end(), [&](const auto& s) {
            return !low(s) && std::fabs(s.second[LogK1] - std::log(k1)) < 1e-12;
        });
        if (found != screened.end()
            && std::none_of(starts.begin(), starts.end(), [&](const Point& x) { return x == found->second; }))
            starts.push_back(found->second);
    }
    // And the best four with A at the low share, kept apart (see below).
    for (auto s = screened.begin(); s != screened.end() && lowStarts.size() < 4; ++s)
        if (low(*s))
            lowStarts.push_back(s->second);
    return {starts, lowStarts};
}

// The best `keep` of local searches from the starts. With exact times each start is climbed in
// both coordinates of y0 (Search::UseWholeFloor; of a0/M where y0 is held): the lowest level
// of the whole path climbs along the peak, but where lapses cut the path it is the wrong
// level, and y0/M itself climbs better there. Rounded times climb from a deep floor too: their
// peak may lie where the path dips below 0, which the floor from 0 misses.
std::vector<Climbed> Climbs(Search& search, const std::vector<Point>& from, std::size_t keep,
                            const std::vector<std::size_t>& moving, int budget)
{
    const int maps = !search.FloorAllowed() ? 1 : search.Resolution() > 0 ? 3 : 2;
    std::vector<Climbed> climbed;
    for (const Point& start : from) {
        search.UseLevels(); // the screen's points have y0/M itself
        const ModelParameters parameters = search.Parameters(start);
        for (int map = 0; map < maps; ++map) {
            if (map == 0)
                search.UseLevels();
            else
                search.UseWholeFloor(map == 2);
            Point x = search.In(parameters, start);
            const double ll = search.Maximise(x, moving, budget * 3 / 4);
            if (std::isfinite(ll))
                climbed.push_back({ll, x, search.Parameters(x)});
        }
    }
    std::sort(climbed.begin(), climbed.end(), [](const auto& a, const auto& b) { return a.logLikelihood > b.logLikelihood; });
    climbed.resize(std::min(climbed.size(), keep));
    return climbed;
}

// A hill climbed again until its value repeats; where it ends above the summit, it is the summit.
void ClimbAgain(Search& search, Climbed climbed, const std::vector<std::size_t>& moving, int budget, Summit& summit)
{
    auto& [hill, at, parameters] = climbed;
    search.Anchor(at, parameters);
    bool repeated = false;
    for (int round = 0; round < 8; ++round) {
        Point x = at;
        // From the best y0/M where every reaction is reachable, where that is clearly better.
        if (const auto [y, ll] = search.ScanY0(at); ll > hill + RepeatTolerance)
            x = y;
        double ll = search.Maximise(x, moving, budget, true);
        // And from the top of the quadratic the points near the best describe: where walls and
        // the grid's steps stop a local search short, it lies past them.
        if (auto y = search.Sharp() ? QuadraticTop(search, at, hill, moving) : std::nullopt) {
            const double other = search.Maximise(*y, moving, budget, true);
            if (other > ll) {
                ll = other;
                x = *y;
            }
        }
        const bool again = ll > hill + RepeatTolerance;
        if (ll > hill) {
            hill = ll;
            at = x;
        }
        if (!again) {
            repeated = true;
            break;
        }
    }
    if (hill > summit.logLikelihood)
        summit = {hill, at, search.Parameters(at), repeated};
}

LikelihoodEstimate FitScaled(const Participant& participant, const LikelihoodSearchSettings& settings)
{
    LikelihoodEstimate result;
    if (!settings.fixed[PlaceM]) {
        result.outcome = Outcome::Failure("the likelihood needs M held, since scaling the levels changes no reaction time");
        return result;
    }
    Search search(participant, settings);
    result.resolution = search.Resolution();
    result.pinnedA = search.PinnedA();
    const std::vector<std::pair<double, Point>> screened = Screened(search, settings.localEvaluations);
    if (screened.empty()) {
        result.outcome = Outcome::Failure("no parameters the search tried make these reaction times possible");
        result.evaluations = search.Evaluations();
        return result;
    }

    // Local searches from the best four, since the likelihood may have more than one hill; then
    // again from the best until its value repeats (to RepeatTolerance, small beside the drop that
    // decides an interval). With exact times the hills are many (each a set of reactions taken as
    // lapses), so the best three of the local searches are each climbed again so.
    const auto moving = search.Moving(std::nullopt);
    const auto [starts, lowStarts] = StartsFrom(search, screened);
    Summit summit{-std::numeric_limits<double>::infinity(), screened.front().second, search.Parameters(screened.front().second)};
    for (const Climbed& hill : Climbs(search, starts, search.Sharp() ? 3 : 1, moving, settings.localEvaluations))
        ClimbAgain(search, hill, moving, settings.localEvaluations, summit);
    // Then the best hill from the best four with A at a low share of the fastest time, after the
    // others: among them its hills crowded out starts that reached the top.
    for (const Climbed& hill : Climbs(search, lowStarts, 1, moving, settings.localEvaluations))
        ClimbAgain(search, hill, moving, settings.localEvaluations, summit);
    if (!std::isfinite(summit.logLikelihood)) {
        result.outcome = Outcome::Failure("no parameters the search tried make these reaction times possible");
        result.evaluations = search.Evaluations();
        return result;
    }
    result.repeated = summit.repeated;
    search.Anchor(summit.x, summit.parameters);
    result.estimate = search.Parameters(summit.x);
    result.logLikelihood = summit.logLikelihood;
    result.atBounds = search.AtBounds(summit.x);
    // A from ties counts as one estimated parameter, within the clock's step too.
    result.freeParameters = static_cast<int>(moving.size()) - (search.PinnedA() && search.Free(AShare) ? 1 : 0);

    const bool ownC0 = settings.profiles && Profiles(search, moving, settings.localEvaluations, summit, result);
    result.estimate = search.Parameters(summit.x);
    result.logLikelihood = summit.logLikelihood;
    // A better point found by the last profiles lies within every interval, which were drawn
    // around the point before; so does any point visited within the threshold, since the
    // profile there is at least as high: a profile's budgeted searches may miss a ridge that
    // the climbs had travelled.
    WidenToVisits(search, summit.x, settings.profiles, ownC0, result);
    result.evaluations = search.Evaluations();
    return result;
}

} // namespace

} // namespace torvale::fit
