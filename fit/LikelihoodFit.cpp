#include "LikelihoodFit.h"

#include "LevelPath.h"
#include "ParameterTable.h"
#include "ReactionRows.h"

#include <nlopt.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace torvale::fit {
namespace {

enum Coordinate : std::size_t { S, LogK1, LogK0, LogA0M, Y0M, AShare, LogLapse, LogNoise, CoordinateCount };

constexpr double RepeatTolerance = 0.1;
constexpr double StartLapseShare = 1e-3;
constexpr double StartNoise = 0.01;
// How far past 0 or M the path from y0 may reach (in units of M, a few cells) before the reaction
// that takes it there counts as a lapse.
constexpr double LapseMargin = 0.01;
// Where no reaction is free of pauses, A may lie far below the fastest time (at 0.31 of it in a set
// of the recovery study, whose fit ended on a hill with A at 0.95 of it): the screen tries A at
// this share of it too.
constexpr double LowAShare = 0.2;
// Guesses (fast lapses) may take the fastest times: where the fastest lies below GuessGap of the
// time that a GuessShare of the times lie below, A's range reaches up to that time instead.
// In the recovery study the fastest lay above 0.6 of that time in every set without guesses, and
// below 0.43 of it in every set with 1 % of them.
constexpr double GuessShare = 0.02;
constexpr double GuessGap = 0.5;
constexpr std::array<double, 5> ScreenedK1 = {0.3, 1.5, 6.0, 20.0, 80.0};
// The search's ranges of log k0 and log a0/M.
const std::pair<double, double> K0Range{std::log(0.01), std::log(200.0)};
const std::pair<double, double> A0MRange{std::log(1e-3), std::log(10.0)};

using Point = std::array<double, CoordinateCount>;



struct Visit {
    Point x;
    ModelParameters parameters;
    int map; // the Search's map from coordinates to parameters when visited
    double logLikelihood;
};

class Search {
public:
    Search(const Participant& participant, const LikelihoodSearchSettings& settings)
        : series_(participant.series), gaps_(participant.gaps), settings_(settings)
    {
        fastest_ = std::numeric_limits<double>::infinity();
        slowest_ = 0;
        double sum = 0, squares = 0;
        std::size_t count = 0;
        for (const auto& s : series_)
            for (const double t : s) {
                fastest_ = std::min(fastest_, t);
                slowest_ = std::max(slowest_, t);
                sum += t;
                squares += t * t;
                ++count;
            }
        mean_ = sum / static_cast<double>(count);
        const double sd = std::sqrt(std::max(0.0, squares / static_cast<double>(count) - mean_ * mean_));
        // The levels carry every reaction's deviation from S along the series, so the data pin S
        // far more closely than the error of their mean.
        stationaryStep_ = std::max(0.1 * sd / std::sqrt(static_cast<double>(count)), 1e-9 * mean_);
        reactions_ = count;
        M_ = *settings.fixed[PlaceM];
        likelihood_.resolution = settings.resolution ? *settings.resolution : fit::Resolution(series_);
        const auto& f = settings.fixed;
        // A held parameter takes the place of the coordinate it would come from.
        const std::array<bool, CoordinateCount> implied = {
            f[PlaceA1].has_value(), f[PlaceC1].has_value(), f[PlaceC0].has_value(), f[PlaceA0].has_value(),
            f[PlaceY0].has_value(), f[PlaceA].has_value(), settings.lapseShare.has_value(), settings.noise.has_value()};
        for (std::size_t c = 0; c < CoordinateCount; ++c)
            free_[c] = !implied[c];
        // Reactions free of pauses all take A. Where the times are exact, two that tie cannot
        // do so by chance: the fastest time several tie at is A (faster ones are stray). Where
        // they are rounded, times tie by chance too: a tie counts only with more reactions than
        // chance would put at that value, judged by how many lie close to it.
        const double tie = std::max(likelihood_.resolution / 2, TieTolerance * fastest_);
        const std::vector<double> sorted = SortedTimes(series_);
        if (free_[AShare] && settings.ties) {
            if (const auto tied = TiedTime(sorted, likelihood_.resolution)) {
                free_[AShare] = false;
                pinnedA_ = true;
                tiedAt_ = *tied;
            }
        }
        // Otherwise A lies below the fastest reaction, which had a pause (exact times), unless the
        // fastest times lie apart from the rest, as guesses do: then A may lie above them, which
        // the lapses take (a stray 1e-10 among 60 times put A at 6e-11).
        aScale_ = fastest_;
        bool guesses = false; // the fastest times lie apart from the rest
        if (!pinnedA_ && !sorted.empty()) {
            const double above = sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(GuessShare * static_cast<double>(sorted.size())))];
            if (fastest_ < GuessGap * above) {
                aScale_ = above;
                guesses = true;
            }
        }
        lower_ = {pinnedA_ ? tiedAt_ : fastest_, std::log(0.01), K0Range.first, A0MRange.first, 0, 0.05, std::log(MinLapseShare),
                  std::log(MinNoise)};
        upper_ = {slowest_, std::log(200.0), K0Range.second, A0MRange.second, 1, 1 - 2 * tie / aScale_, std::log(MaxLapseShare),
                  std::log(MaxNoise)};
        floorAllowed_ = Sharp() && free_[Y0M];
        a0FloorAllowed_ = Sharp() && likelihood_.resolution == 0 && !free_[Y0M] && free_[LogA0M];
        // Rounded, the tie says where A lies only to within the clock's step: A stays inside it
        // by more than the times' change of unit moves them, so that the tie holds in any unit.
        if (pinnedA_ && likelihood_.resolution > 0 && !f[PlaceA]) {
            const double half = likelihood_.resolution / 2 * (1 - 1e-5);
            free_[AShare] = true;
            lower_[AShare] = (tiedAt_ - half) / aScale_;
            upper_[AShare] = (tiedAt_ + half) / aScale_;
            lower_[S] = tiedAt_ - half;
        } else if (likelihood_.resolution > 0 && free_[AShare] && !guesses && FastestShared(likelihood_.resolution / 2)) {
            // Rounded times that share the fastest value may have had no pause, though they tie
            // no more than chance would: A lies anywhere below the top of their band. Below it
            // only, the truth of a set whose pause-free reactions lay among times as dense was
            // out of reach (138 below it, in one). A fastest time alone says nothing of A, and
            // a search that reaches into its band climbs a spike of that one reaction.
            const double half = likelihood_.resolution / 2 * (1 - 1e-5);
            upper_[AShare] = (fastest_ + half) / aScale_;
            lower_[S] = fastest_ + half;
        }
    }

    ModelParameters Parameters(const Point& x) const
    {
        if (!floorA0_)
            return Plain(x);
        // a0/M where the path's lowest level is the coordinate's: the path from the held y0 scales
        // with a0/M, and its lowest level falls as a0/M grows.
        const double target = std::exp(x[LogA0M]);
        const auto lowest = [&](double logA0M) {
            Point y = x;
            y[LogA0M] = logA0M;
            const ModelParameters p = Plain(y);
            const PathSpan span = LevelPathSpan(series_, gaps_, p, &prefix_);
            return p.y0 / M_ + span.low + Depth(p, span);
        };
        double low = A0MRange.first, high = A0MRange.second;
        Point y = x;
        if (const bool none = lowest(low) <= target; none || lowest(high) >= target) {
            y[LogA0M] = none ? low : high;
            return Plain(y);
        }
        for (int k = 0; k < 200 && high - low > 1e-14; ++k) {
            const double middle = (low + high) / 2;
            (lowest(middle) > target ? low : high) = middle;
        }
        y[LogA0M] = (low + high) / 2;
        return Plain(y);
    }

    // The parameters where x[LogA0M] is log a0/M itself.
    ModelParameters Plain(const Point& x) const
    {
        const auto& f = settings_.fixed;
        ModelParameters p{};
        p.M = M_;
        p.A = f[PlaceA] ? *f[PlaceA] : pinnedA_ && !free_[AShare] ? tiedAt_ : x[AShare] * aScale_;
        p.a0 = f[PlaceA0] ? *f[PlaceA0] : M_ * std::exp(x[LogA0M]);
        p.y0 = f[PlaceY0] ? *f[PlaceY0] : M_ * x[Y0M];
        p.a1 = f[PlaceA1] ? *f[PlaceA1] : p.a0 * (x[S] / p.A - 1);
        p.c1 = f[PlaceC1] ? *f[PlaceC1] : std::exp(x[LogK1]) * p.a1 / M_;
        p.c0 = f[PlaceC0] ? *f[PlaceC0] : ownC0_ ? M_ * std::exp(x[LogK0]) : std::exp(x[LogK0]) * p.a0;
        if (floor_) {
            const PathSpan span = LevelPathSpan(series_, gaps_, p, &prefix_);
            p.y0 = M_ * Y0MFromLowestLevel(x[Y0M], span.low, Depth(p, span));
        }
        return p;
    }

    // The coordinates of y0. With exact times they may be the log of the path's lowest level
    // (LowestFloorLevel says why): UseWholeFloor takes it over the whole path the times imply,
    // from 0 or, deep, from as far below it as rounded times' path may reach (Depth);
    // Anchor over each series up to its first lapse, as the fit at x (whose parameters, in the
    // coordinates x was found in, are p) has them, since after a lapse y0 no longer decides the
    // level. Each change makes a new map from coordinates to parameters; x moves to the new one.
    // Where y0 is held and the times are exact, the path's lowest level stands for a0/M instead:
    // the peak is then a ridge along which the path scales with a0/M and the other parameters
    // move with it, which a search in a0/M itself does not follow (with y0 held at its true value,
    // 23 of the recovery study's 100 exact sets ended 0.8 to 127 below the truth's
    // log-likelihood; 5 now).
    bool FloorAllowed() const { return floorAllowed_ || a0FloorAllowed_; }
    bool Floor() const { return floor_; }
    bool FloorA0() const { return floorA0_; }

    void UseLevels()
    {
        if (floorA0_) {
            floorA0_ = false;
            ++map_;
            lower_[LogA0M] = A0MRange.first;
            upper_[LogA0M] = A0MRange.second;
        }
        if (!floor_)
            return;
        floor_ = false;
        ++map_;
        lower_[Y0M] = 0;
        upper_[Y0M] = 1;
    }

    void UseWholeFloor(bool deep)
    {
        if (!FloorAllowed())
            return;
        prefix_.clear();
        for (const auto& s : series_)
            prefix_.push_back(s.size());
        UseFloor(deep);
    }

    void Anchor(Point& x, const ModelParameters& p)
    {
        if (!FloorAllowed())
            return;
        prefix_ = PathBeforeLapses(series_, gaps_, p, LapseMargin);
        // A path that dips below 0 before its first lapse (as rounded times' may, within their
        // band) has no lowest level above 0 to stand on, and the coordinate would move y0. Where
        // the clock's band is narrower than half a cell, the peak is as narrow as exact times',
        // and x stands on a deep floor; where wider, or deeper still, x stays with y0/M itself,
        // which climbs a broad peak better. Either way its log-likelihood stays that of p.
        const auto moved = [&] {
            return floorAllowed_ ? std::fabs(Parameters(x).y0 - p.y0) > 1e-9 * M_ : std::fabs(Parameters(x).a0 / p.a0 - 1) > 1e-9;
        };
        UseFloor(false);
        x = In(p, x);
        const double band = p.a0 / M_ * likelihood_.resolution * ReactionRows::CellsFor(QuantityOf(p, Quantity::k1));
        if (moved() && band > 0 && band < 0.5) {
            UseFloor(true);
            x = In(p, x);
        }
        if (moved()) {
            UseLevels();
            x = In(p, x);
        }
    }

    // The coordinate of k0 may stand for log c0/M instead, for c0/M's own profile: k0 and a0/M
    // trade against each other, and no profile over either reaches c0/M's ends.
    void UseOwnC0(bool own)
    {
        if (own == ownC0_ || !free_[LogK0])
            return;
        ownC0_ = own;
        ++map_;
        lower_[LogK0] = own ? K0Range.first + A0MRange.first : K0Range.first;
        upper_[LogK0] = own ? K0Range.second + A0MRange.second : K0Range.second;
    }

    // x, whose parameters are p, in the present coordinates.
    Point In(const ModelParameters& p, Point x) const
    {
        if (free_[LogK0])
            x[LogK0] = ownC0_ ? std::log(p.c0 / M_) : std::log(p.c0 / p.a0);
        if (free_[Y0M] && floor_) {
            const PathSpan span = LevelPathSpan(series_, gaps_, p, &prefix_);
            x[Y0M] = LowestLevelCoordinate(p.y0 / M_, span.low, Depth(p, span));
        } else if (free_[Y0M]) {
            x[Y0M] = p.y0 / M_;
        }
        if (floorA0_) {
            const PathSpan span = LevelPathSpan(series_, gaps_, p, &prefix_);
            x[LogA0M] = LowestLevelCoordinate(p.y0 / M_, span.low, Depth(p, span));
        } else if (a0FloorAllowed_) {
            x[LogA0M] = std::log(p.a0 / M_);
        }
        return x;
    }

    // A visit's point in the present coordinates.
    Point At(const Visit& v) const { return v.map == map_ ? v.x : In(v.parameters, v.x); }

    // Where an edge of the search's range holds the estimate: A at the fastest time is where it
    // must be, and no lapses or no noise at the lower end mean none.
    std::vector<std::string> AtBounds(const Point& x) const
    {
        constexpr std::array<const char*, CoordinateCount> Names = {"stationary mean", "k1", "k0", "a0/M", "y0/M", "A",
                                                                    "lapse share", "timing noise"};
        std::vector<std::string> names;
        for (std::size_t c = 0; c < CoordinateCount; ++c) {
            if (!free_[c])
                continue;
            // y0/M's range is [0, 1] and a0/M's A0MRange, whatever their coordinates.
            const bool y0 = floor_ && c == Y0M, a0 = floorA0_ && c == LogA0M;
            const double at = y0 ? Parameters(x).y0 / M_ : a0 ? std::log(Parameters(x).a0 / M_) : x[c];
            const double from = y0 ? 0.0 : a0 ? A0MRange.first : lower_[c];
            const double to = y0 ? 1.0 : a0 ? A0MRange.second : upper_[c];
            const double margin = EdgeMargin * (to - from);
            const bool low = at <= from + margin && c != LogLapse && c != LogNoise;
            const bool high = at >= to - margin && c != AShare;
            // A within the clock's step of a tie lies on that step's ends by chance.
            if (c == AShare && pinnedA_)
                continue;
            if (low || high)
                names.emplace_back(Names[c]);
        }
        return names;
    }

    double LapseShare(const Point& x) const { return free_[LogLapse] ? std::exp(x[LogLapse]) : *settings_.lapseShare; }
    double Noise(const Point& x) const { return free_[LogNoise] ? std::exp(x[LogNoise]) : *settings_.noise; }

    double LogLikelihoodAt(const Point& x)
    {
        ++evaluations_;
        const ModelParameters p = Parameters(x);
        likelihood_.lapseShare = LapseShare(x);
        likelihood_.noise = Noise(x);
        const double ll = p.a1 > 0 && std::isfinite(p.a1) ? LogLikelihood(series_, p, likelihood_, &cache_, gaps_)
                                                          : -std::numeric_limits<double>::infinity();
        if (std::isfinite(ll))
            visits_.push_back({x, p, map_, ll});
        return ll;
    }

    // The coordinates the search moves: free ones not held for a profile.
    std::vector<std::size_t> Moving(std::optional<std::size_t> held) const
    {
        std::vector<std::size_t> moving;
        for (std::size_t c = 0; c < CoordinateCount; ++c)
            if (free_[c] && c != held)
                moving.push_back(c);
        return moving;
    }

    // The best point near x with the coordinates in moving free, within budget evaluations.
    double Maximise(Point& x, const std::vector<std::size_t>& moving, int budget, bool fine = false)
    {
        const Point steps = fine && Sharp() ? FineSteps(x) : Point{};
        if (moving.empty())
            return LogLikelihoodAt(x);
        struct Context {
            Search* search;
            Point base;
            const std::vector<std::size_t>* moving;
        } context{this, x, &moving};
        const auto objective = [](const std::vector<double>& v, std::vector<double>&, void* data) {
            auto& c = *static_cast<Context*>(data);
            if (c.search->Cancelled())
                return RuledOutPenalty;
            Point point = c.base;
            for (std::size_t k = 0; k < v.size(); ++k)
                point[(*c.moving)[k]] = v[k];
            const double ll = c.search->LogLikelihoodAt(point);
            return std::isfinite(ll) ? -ll : RuledOutPenalty;
        };
        nlopt::opt opt(nlopt::LN_BOBYQA, static_cast<unsigned>(moving.size()));
        std::vector<double> v, lower, upper, step;
        for (const std::size_t c : moving) {
            v.push_back(std::clamp(x[c], lower_[c], upper_[c]));
            lower.push_back(lower_[c]);
            upper.push_back(upper_[c]);
            // The local search wants room for two steps between the bounds (A within a clock's step).
            step.push_back(std::min(fine && Sharp() ? steps[c] : InitialStep(c), 0.4 * (upper_[c] - lower_[c])));
        }
        opt.set_lower_bounds(lower);
        opt.set_upper_bounds(upper);
        opt.set_initial_step(step);
        opt.set_min_objective(objective, &context);
        opt.set_maxeval(budget);
        opt.set_ftol_abs(1e-4);
        double value = RuledOutPenalty;
        try {
            opt.optimize(v, value);
        } catch (const nlopt::roundoff_limited&) {
        } catch (const std::runtime_error&) {
        } catch (const std::invalid_argument&) { // bounds too close for its steps: no search
            return LogLikelihoodAt(x);
        }
        for (std::size_t k = 0; k < v.size(); ++k)
            x[moving[k]] = v[k];
        return value < RuledOutPenalty ? -value : -std::numeric_limits<double>::infinity();
    }

    double InitialStep(std::size_t c) const
    {
        switch (c) {
        case S: return stationaryStep_;
        case Y0M: return floor_ ? 1.0 : 0.05;
        case LogA0M: return floorA0_ ? 1.0 : 0.2;
        case AShare: return 0.05;
        case LogLapse: return 1.0;
        case LogNoise: return 1.0;
        default: return 0.2;
        }
    }

    // The level's path the times imply at x.
    PathSpan PathSpanAt(const Point& x) const
    {
        return LevelPathSpan(series_, gaps_, Parameters(x), floor_ || floorA0_ ? &prefix_ : nullptr);
    }

    // x with y0/M moved, where it is free and not held for a profile, so that the level's path
    // the times imply stays within [0, M] where it fits there: exact times make any reaction whose
    // level leaves it a lapse, a cliff that a local search started beyond does not climb back over.
    Point Reachable(Point x, std::size_t held) const
    {
        if (!Sharp() || !free_[Y0M] || held == Y0M)
            return x;
        const PathSpan span = PathSpanAt(x);
        if (span.high - span.low > 1)
            return x;
        if (floor_) {
            x[Y0M] = std::clamp(x[Y0M], lower_[Y0M], std::max(lower_[Y0M], std::log(1 - (span.high - span.low))));
            return x;
        }
        x[Y0M] = std::clamp(x[Y0M], -span.low, 1 - span.high);
        return x;
    }

    // x with a0/M lowered, where it is free, until the level's path the times imply spans no
    // more than 0.95 of M, then with y0/M moved to hold it there (Reachable): a start from which
    // no reaction is a lapse for want of room.
    Point Fitted(Point x) const
    {
        if (!Sharp() || !free_[LogA0M])
            return Reachable(x, CoordinateCount);
        for (int pass = 0; pass < 3; ++pass) {
            const PathSpan span = PathSpanAt(x);
            if (span.high - span.low <= 0.95)
                break;
            x[LogA0M] = std::max(lower_[LogA0M], x[LogA0M] - std::log((span.high - span.low) / 0.95));
        }
        return Reachable(x, CoordinateCount);
    }

    // The best of x with y0/M at points across the range where every reaction is reachable, and
    // its log-likelihood; x and -infinity where there is no such range. With exact times the
    // likelihood along y0/M is a narrow peak (often where the lowest levels touch 0) over a
    // plateau of reactions taken as lapses, which a local search on the plateau does not see.
    std::pair<Point, double> ScanY0(const Point& x)
    {
        std::pair<Point, double> found{x, -std::numeric_limits<double>::infinity()};
        if (!Sharp() || !free_[Y0M])
            return found;
        const PathSpan span = PathSpanAt(x);
        // The lowest level from a hundred-thousandth of M to where the highest reaches M.
        const double low = floor_ ? std::log(1e-5) : std::max(lower_[Y0M], -span.low);
        const double high = floor_ ? std::log(std::max(1e-5, 1 - (span.high - span.low))) : std::min(upper_[Y0M], 1 - span.high);
        if (!(high >= low))
            return found;
        constexpr int Points = 12;
        for (int i = 0; i < Points; ++i) {
            Point y = x;
            y[Y0M] = low + (high - low) * i / (Points - 1);
            if (const double ll = LogLikelihoodAt(y); ll > found.second)
                found = {y, ll};
        }
        return found;
    }

    // First steps near a maximum: in S, a0/M and y0/M those that move the level's path the times
    // imply by about half a cell of the grid. Larger ones push reactions out of [0, M], where
    // exact times make them lapses, and the search's model then takes those directions for
    // walls and leaves them where they were.
    Point FineSteps(const Point& x) const
    {
        Point steps{};
        for (std::size_t c = 0; c < CoordinateCount; ++c)
            steps[c] = InitialStep(c);
        const ModelParameters p = Parameters(x);
        const double a = p.a0 / p.M;
        const double halfCell = 0.5 / ReactionRows::CellsFor(QuantityOf(p, Quantity::k1));
        const PathSpan span = PathSpanAt(x);
        if (!(a > 0 && span.high > span.low && span.longest > 0))
            return steps;
        steps[Y0M] = floor_ ? std::min(steps[Y0M], halfCell / std::exp(x[Y0M])) : std::min(steps[Y0M], halfCell);
        steps[LogA0M] = floorA0_ ? std::min(steps[LogA0M], halfCell / std::exp(x[LogA0M]))
                                 : std::min(steps[LogA0M], halfCell / (span.high - span.low));
        steps[S] = std::min(steps[S], halfCell / (a * static_cast<double>(span.longest)));
        return steps;
    }

    // Times whose likelihood the level's walls make sharp, exact or rounded: the searches near the
    // top take their steps by the level's path (FineSteps, Reachable, the ridge and the
    // quadratic's top). Noisy times the grid's kernel smooths.
    bool Sharp() const { return settings_.noise && *settings_.noise == 0; }

    bool Cancelled() const { return settings_.cancel && settings_.cancel->load(std::memory_order_relaxed); }

    const std::vector<Visit>& Visits() const { return visits_; }
    int Evaluations() const { return evaluations_; }
    bool Free(std::size_t c) const { return free_[c]; }
    bool PinnedA() const { return pinnedA_; }
    double Lower(std::size_t c) const { return lower_[c]; }
    double Upper(std::size_t c) const { return upper_[c]; }
    double Fastest() const { return fastest_; }
    double Mean() const { return mean_; }
    double Resolution() const { return likelihood_.resolution; }
    std::size_t Reactions() const { return reactions_; }

private:
    // How far below 0 a deep floor starts, in units of M: where the level touches 0, rounded times'
    // path dips below it by the clock's errors summed since the series began, and the likelihood's
    // peak with it (0.6 % of M, 75 above the same path touching 0, in one study set). Four standard
    // deviations of that sum along the longest series.
    double Depth(const ModelParameters& p, const PathSpan& span) const
    {
        if (!deep_)
            return 0;
        return 4 * p.a0 / M_ * likelihood_.resolution * std::sqrt(static_cast<double>(span.longest) / 12);
    }

    // Whether another time lies within `tie` of the fastest.
    bool FastestShared(double tie) const
    {
        std::size_t near = 0;
        for (const auto& s : series_)
            near += static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [&](double t) { return t - fastest_ <= tie; }));
        return near >= 2;
    }

    // The floor of y0, or of a0/M where y0 is held.
    void UseFloor(bool deep)
    {
        deep_ = deep;
        ++map_;
        if (a0FloorAllowed_) {
            floorA0_ = true;
            lower_[LogA0M] = std::log(LowestFloorLevel);
            upper_[LogA0M] = 0;
            return;
        }
        floor_ = true;
        lower_[Y0M] = std::log(LowestFloorLevel);
        upper_[Y0M] = 0;
    }

    const std::vector<std::vector<double>>& series_;
    const std::vector<Gap>& gaps_;
    const LikelihoodSearchSettings& settings_;
    LikelihoodSettings likelihood_;
    RowCache cache_;
    double aScale_ = 0; // what A's coordinate is a share of: the fastest time, or the one above guesses
    double fastest_ = 0, slowest_ = 0, mean_ = 0, M_ = 10, stationaryStep_ = 0, tiedAt_ = 0;
    std::size_t reactions_ = 0;
    std::array<bool, CoordinateCount> free_{};
    bool pinnedA_ = false;
    bool floorAllowed_ = false, floor_ = false, deep_ = false;
    bool a0FloorAllowed_ = false, floorA0_ = false; // a0/M on the floor, where y0 is held
    bool ownC0_ = false;
    std::vector<std::size_t> prefix_; // of each series, the reactions before its first lapse
    int map_ = 0;
    Point lower_{}, upper_{};
    std::vector<Visit> visits_;
    int evaluations_ = 0;
};

// The likelihood near its top, as a quadratic fitted by least squares to the points the search
// visited within RidgeWindow of the top: a fit from many points smooths over the grid's small
// steps and the walls of reactions that exact times make lapses, which finite differences would
// read as curvature.
constexpr double RidgeWindow = 8;

std::vector<double> Solved(std::vector<std::vector<double>> a, std::vector<double> b)
{
    const std::size_t n = b.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::fabs(a[i][k]) > std::fabs(a[pivot][k]))
                pivot = i;
        if (!(std::fabs(a[pivot][k]) > 1e-12))
            return {};
        std::swap(a[k], a[pivot]);
        std::swap(b[k], b[pivot]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const double f = a[i][k] / a[k][k];
            for (std::size_t j = k; j < n; ++j)
                a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<double> x(n);
    for (std::size_t k = n; k-- > 0;) {
        double sum = b[k];
        for (std::size_t j = k + 1; j < n; ++j)
            sum -= a[k][j] * x[j];
        x[k] = sum / a[k][k];
    }
    return x;
}

// The quadratic fitted to the visits near the top: in steps of the coordinates from best, the
// gradient and the Hessian; none where too few points lie near the top or it cannot be solved.
struct Quadratic {
    std::vector<double> gradient;
    std::vector<std::vector<double>> hessian;
};

std::optional<Quadratic> FittedQuadratic(const Search& search, const Point& best, double top,
                                         const std::vector<std::size_t>& moving)
{
    const std::size_t d = moving.size();
    const std::size_t terms = 1 + d + d * (d + 1) / 2;
    std::vector<std::vector<double>> normal(terms, std::vector<double>(terms, 0.0));
    std::vector<double> right(terms, 0.0), row(terms);
    std::size_t used = 0;
    for (const Visit& v : search.Visits()) {
        if (!(v.logLikelihood > top - RidgeWindow))
            continue;
        const Point x = search.At(v);
        std::size_t k = 0;
        row[k++] = 1;
        std::vector<double> z(d);
        for (std::size_t i = 0; i < d; ++i)
            row[k++] = z[i] = (x[moving[i]] - best[moving[i]]) / search.InitialStep(moving[i]);
        for (std::size_t i = 0; i < d; ++i)
            for (std::size_t j = i; j < d; ++j)
                row[k++] = z[i] * z[j];
        for (std::size_t i = 0; i < terms; ++i) {
            right[i] += row[i] * v.logLikelihood;
            for (std::size_t j = 0; j < terms; ++j)
                normal[i][j] += row[i] * row[j];
        }
        ++used;
    }
    if (used < 2 * terms)
        return std::nullopt;
    const std::vector<double> q = Solved(normal, right);
    if (q.empty())
        return std::nullopt;
    Quadratic quadratic;
    quadratic.gradient.assign(q.begin() + 1, q.begin() + 1 + static_cast<std::ptrdiff_t>(d));
    quadratic.hessian.assign(d, std::vector<double>(d));
    std::size_t k = 1 + d;
    for (std::size_t i = 0; i < d; ++i)
        for (std::size_t j = i; j < d; ++j) {
            quadratic.hessian[i][j] = quadratic.hessian[j][i] = i == j ? 2 * q[k] : q[k];
            ++k;
        }
    return quadratic;
}

// The quadratic's stationary point, within the search's range and a few steps of best; none where
// the quadratic does not rise there above best (no maximum ahead) or could not be fitted.
std::optional<Point> QuadraticTop(const Search& search, const Point& best, double top, const std::vector<std::size_t>& moving)
{
    const auto quadratic = FittedQuadratic(search, best, top, moving);
    if (!quadratic)
        return std::nullopt;
    std::vector<double> minus(quadratic->gradient.size());
    for (std::size_t i = 0; i < minus.size(); ++i)
        minus[i] = -quadratic->gradient[i];
    const std::vector<double> z = Solved(quadratic->hessian, minus);
    if (z.empty())
        return std::nullopt;
    double rise = 0; // of the quadratic at its stationary point: positive at a maximum
    for (std::size_t i = 0; i < z.size(); ++i)
        rise += 0.5 * quadratic->gradient[i] * z[i];
    if (!(rise > 0))
        return std::nullopt;
    Point x = best;
    for (std::size_t i = 0; i < z.size(); ++i) {
        const std::size_t c = moving[i];
        x[c] = std::clamp(best[c] + std::clamp(z[i], -4.0, 4.0) * search.InitialStep(c), search.Lower(c), search.Upper(c));
    }
    return x;
}

// How the other coordinates follow each one along the ridge near the top: for each coordinate
// c the quadratic's maximum's move per unit of c, -H_oo^-1 H_oc; none where no quadratic could be
// fitted.
std::array<std::array<double, CoordinateCount>, CoordinateCount> RidgeSlopes(const Search& search, const Point& best,
                                                                            double top, const std::vector<std::size_t>& moving)
{
    std::array<std::array<double, CoordinateCount>, CoordinateCount> slopes{};
    const std::size_t d = moving.size();
    const auto quadratic = FittedQuadratic(search, best, top, moving);
    if (!quadratic)
        return slopes;
    const auto& H = quadratic->hessian;
    for (std::size_t c = 0; c < d; ++c) {
        std::vector<std::vector<double>> others;
        std::vector<double> coupling;
        for (std::size_t i = 0; i < d; ++i) {
            if (i == c)
                continue;
            std::vector<double> r;
            for (std::size_t j = 0; j < d; ++j)
                if (j != c)
                    r.push_back(H[i][j]);
            others.push_back(r);
            coupling.push_back(-H[i][c]);
        }
        const std::vector<double> move = Solved(others, coupling);
        if (move.empty())
            continue;
        for (std::size_t i = 0, m = 0; i < d; ++i) {
            if (i == c)
                continue;
            // Back from steps to coordinates; a slope beyond a few steps a step is no ridge to trust.
            const double slope = std::clamp(move[m++], -4.0, 4.0);
            slopes[moving[c]][moving[i]] = slope * search.InitialStep(moving[i]) / search.InitialStep(moving[c]);
        }
    }
    return slopes;
}

// Where the profile over one coordinate crosses the 95 % drop on one side of the estimate:
// steps outwards, each time maximising over the other coordinates from the point before, until
// the drop passes the threshold or the bound is reached.
struct Side {
    double end;
    bool open;
};

Side ProfileSide(Search& search, const Point& best, double top, std::size_t c, int direction,
                 const std::array<double, CoordinateCount>& ridge, std::vector<ProfileInterval::Point>& curve)
{
    const auto moving = search.Moving(c);
    const double bound = direction > 0 ? search.Upper(c) : search.Lower(c);
    double step = search.InitialStep(c);
    Point x = best;        // the maximum at the last value within the interval
    Point before = best;   // and at the one before it
    double inside = best[c]; // the last value within the interval
    double insideDrop = 0;
    for (int k = 0; k < 8 && !search.Cancelled(); ++k) {
        double value = inside + direction * step;
        const bool atBound = direction > 0 ? value >= bound : value <= bound;
        if (atBound)
            value = bound;
        // Along a ridge the other coordinates move with this one: start where the path so far
        // leads, so that a budgeted search does not take the ridge's side for a drop.
        Point start = x;
        const bool extrapolated = before[c] != x[c];
        if (extrapolated)
            for (const std::size_t m : moving)
                start[m] = x[m] + (x[m] - before[m]) * (value - x[c]) / (x[c] - before[c]);
        else
            for (const std::size_t m : moving)
                start[m] = std::clamp(x[m] + ridge[m] * (value - x[c]), search.Lower(m), search.Upper(m));
        const bool guided = extrapolated || std::any_of(moving.begin(), moving.end(), [&](std::size_t m) { return ridge[m] != 0; });
        start[c] = value;
        start = search.Reachable(start, c);
        double ll = search.Maximise(start, moving, 80, true);
        if (guided && !(top - ll < IntervalDrop)) {
            // A drop past the threshold ends the side: make sure of it from the last point too.
            Point again = x;
            again[c] = value;
            again = search.Reachable(again, c);
            const double other = search.Maximise(again, moving, 80, true);
            if (other > ll || !std::isfinite(ll)) {
                ll = other;
                start = again;
            }
        }
        const double drop = std::isfinite(ll) ? top - ll : std::numeric_limits<double>::infinity();
        if (std::isfinite(ll))
            curve.push_back({search.Parameters(start), ll});
        if (drop >= IntervalDrop) {
            // Between the last point inside and this one, where the square root of the drop
            // (about linear in the value) reaches the threshold's.
            if (!std::isfinite(drop))
                return {inside + (value - inside) / 2, false};
            const double a = std::sqrt(std::max(insideDrop, 0.0)), b = std::sqrt(drop), t = std::sqrt(IntervalDrop);
            return {inside + (value - inside) * (t - a) / (b - a), false};
        }
        if (atBound)
            return {bound, true};
        before = x;
        x = start;
        inside = value;
        insideDrop = std::max(drop, 0.0);
        // The drop grows about as the square of the distance: aim past the threshold.
        const double reached = std::fabs(inside - best[c]);
        step = insideDrop > 0.05 ? std::clamp(reached * (std::sqrt(IntervalDrop / insideDrop) * 1.15 - 1), 0.25 * step, 4 * step)
                                 : 3 * step;
    }
    return {inside, true};
}

// The quantity each coordinate's profile bounds; the lapse share's and the noise's are kept apart.
constexpr std::array<Quantity, CoordinateCount - 2> CoordinateQuantity = {Quantity::S, Quantity::k1, Quantity::k0,
                                                                          Quantity::a0M, Quantity::y0M, Quantity::A};

} // namespace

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

// The likelihood's settings at a fit's estimate: its clock, noise and lapse share.
LikelihoodSettings SettingsAt(const LikelihoodEstimate& result)
{
    LikelihoodSettings settings;
    settings.resolution = result.resolution;
    settings.noise = result.noise;
    settings.lapseShare = result.lapseShare;
    return settings;
}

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
    settings.cells = 2 * ReactionRows::CellsFor(QuantityOf(result.estimate, Quantity::k1));
    return LogLikelihood(participant.series, result.estimate, settings, nullptr, participant.gaps);
}

// With A held, a1/a0 = S/A - 1 exactly: its interval reaches S's over A less 1, whose ends lie
// between the points the profiles visited, not on them.
void RatioFromS(LikelihoodEstimate& result)
{
    auto& interval = result.intervals[static_cast<std::size_t>(Quantity::ratio)];
    const auto& A = result.intervals[static_cast<std::size_t>(Quantity::A)];
    const auto& S = result.intervals[static_cast<std::size_t>(Quantity::S)];
    if (A.computed || !S.computed || !interval.computed)
        return;
    interval.low = std::min(interval.low, S.low / result.estimate.A - 1);
    interval.high = std::max(interval.high, S.high / result.estimate.A - 1);
    interval.lowOpen = S.lowOpen;
    interval.highOpen = S.highOpen;
}

} // namespace

LikelihoodEstimate FitByLikelihood(const Participant& participant, const LikelihoodSearchSettings& settings)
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

namespace {

// A hill a local search reached: its top, and what the top means in the coordinates it was
// climbed in.
struct Climbed {
    double logLikelihood;
    Point x;
    ModelParameters parameters;
};

// The best point found so far.
struct Summit {
    double logLikelihood = -std::numeric_limits<double>::infinity();
    Point x{};
    ModelParameters parameters{};
    bool repeated = false; // a search again from it found no better one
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

// The profiles, into result's intervals; where one of them finds a point better than the maximum
// (by more than a small share of the interval's drop), the search had missed it: a local search
// and the profiles again from there, twice at most. Whether c0/M's interval came from its own
// profile.
bool Profiles(Search& search, const std::vector<std::size_t>& moving, int budget, Summit& summit, LikelihoodEstimate& result)
{
    Point& best = summit.x;
    double& top = summit.logLikelihood;
    bool ownC0 = false; // c0/M's interval comes from its own profile
    for (int pass = 0; pass < 3; ++pass) {
        const auto ridge = search.Sharp() ? RidgeSlopes(search, best, top, moving)
                                          : std::array<std::array<double, CoordinateCount>, CoordinateCount>{};
        for (std::size_t c = 0; c < CoordinateCount; ++c) {
            if (!search.Free(c))
                continue;
            const bool ownY0 = search.Floor() && c == Y0M, ownA0 = search.FloorA0() && c == LogA0M;
            if (ownY0 || ownA0) {
                // y0/M's or a0/M's own profile, where the coordinate is y0/M or log a0/M itself;
                // the range of the points visited within the drop widens it below.
                const ModelParameters at = search.Parameters(best);
                search.UseLevels();
                const Point own = search.In(at, best);
                const auto ownRidge = RidgeSlopes(search, own, top, moving);
                ProfileInterval& interval = result.intervals[static_cast<std::size_t>(ownY0 ? Quantity::y0M : Quantity::a0M)];
                interval.curve.clear();
                const Side low = ProfileSide(search, own, top, c, -1, ownRidge[c], interval.curve);
                const Side high = ProfileSide(search, own, top, c, +1, ownRidge[c], interval.curve);
                interval.curve.push_back({at, top});
                const auto key = [ownY0](const ModelParameters& p) { return ownY0 ? p.y0 : p.a0; };
                std::sort(interval.curve.begin(), interval.curve.end(),
                          [&key](const auto& a, const auto& b) { return key(a.parameters) < key(b.parameters); });
                interval.low = ownY0 ? low.end : std::exp(low.end);
                interval.high = ownY0 ? high.end : std::exp(high.end);
                interval.lowOpen = low.open;
                interval.highOpen = high.open;
                interval.computed = true;
                search.Anchor(best, at);
                continue;
            }
            // The lapse share's and the noise's profiles are drawn over no quantity of the model:
            // their points are not kept.
            const bool apart = c == LogLapse || c == LogNoise;
            ProfileInterval& interval = c == LogLapse ? result.lapseInterval
                : c == LogNoise                       ? result.noiseInterval
                                                      : result.intervals[static_cast<std::size_t>(CoordinateQuantity[c])];
            const auto reported = [&](const Point& x) {
                return c == LogLapse ? search.LapseShare(x)
                    : c == LogNoise  ? search.Noise(x)
                                     : QuantityOf(search.Parameters(x), CoordinateQuantity[c]);
            };
            interval.curve.clear();
            const Side low = ProfileSide(search, best, top, c, -1, ridge[c], interval.curve);
            const Side high = ProfileSide(search, best, top, c, +1, ridge[c], interval.curve);
            if (apart) {
                interval.curve.clear();
            } else {
                interval.curve.push_back({search.Parameters(best), top});
                const Quantity quantity = CoordinateQuantity[c];
                std::sort(interval.curve.begin(), interval.curve.end(), [quantity](const auto& a, const auto& b) {
                    return QuantityOf(a.parameters, quantity) < QuantityOf(b.parameters, quantity);
                });
            }
            // In the coordinate's own terms, then as what is reported.
            Point lowPoint = best, highPoint = best;
            lowPoint[c] = low.end;
            highPoint[c] = high.end;
            const double a = reported(lowPoint), b = reported(highPoint);
            interval.low = std::min(a, b);
            interval.high = std::max(a, b);
            // The clock's step about a tie bounds A: ends there are the data's, not the search's.
            interval.lowOpen = low.open && !(c == AShare && search.PinnedA());
            interval.highOpen = high.open && !(c == AShare && search.PinnedA());
            interval.computed = true;
        }
        if (search.Free(LogK0) && search.Free(LogA0M)) {
            const ModelParameters at = search.Parameters(best);
            search.UseOwnC0(true);
            const Point own = search.In(at, best);
            const auto ownRidge = search.Sharp() ? RidgeSlopes(search, own, top, moving)
                                                 : std::array<std::array<double, CoordinateCount>, CoordinateCount>{};
            ProfileInterval& interval = result.intervals[static_cast<std::size_t>(Quantity::c0M)];
            interval.curve.clear();
            const Side low = ProfileSide(search, own, top, LogK0, -1, ownRidge[LogK0], interval.curve);
            const Side high = ProfileSide(search, own, top, LogK0, +1, ownRidge[LogK0], interval.curve);
            search.UseOwnC0(false);
            interval.curve.push_back({at, top});
            std::sort(interval.curve.begin(), interval.curve.end(),
                      [](const auto& a, const auto& b) { return a.parameters.c0 < b.parameters.c0; });
            interval.low = std::exp(low.end);
            interval.high = std::exp(high.end);
            interval.lowOpen = low.open;
            interval.highOpen = high.open;
            ownC0 = true;
        }
        const double before = top;
        for (const Visit& v : search.Visits())
            if (v.logLikelihood > top + 1e-6) {
                top = v.logLikelihood;
                best = search.At(v);
                search.Anchor(best, v.parameters); // so that best's parameters are the visit's
                result.repeated = false;
            }
        if (top <= before + 0.1 * IntervalDrop)
            break;
        Point x = best;
        const double ll = search.Maximise(x, moving, budget, true);
        if (ll > top) {
            top = ll;
            best = x;
        }
    }
    return ownC0;
}

// The estimate's lapse share and noise, and every interval widened to the points visited within
// the threshold.
void WidenToVisits(const Search& search, const Point& best, bool profiles, bool ownC0, LikelihoodEstimate& result)
{
    const double top = result.logLikelihood;
    result.lapseShare = search.LapseShare(best);
    result.noise = search.Noise(best);
    const auto widen = [](ProfileInterval& interval, double at) {
        interval.low = std::min(interval.low, at);
        interval.high = std::max(interval.high, at);
    };
    for (std::size_t c = 0; c < CoordinateQuantity.size(); ++c) {
        ProfileInterval& interval = result.intervals[static_cast<std::size_t>(CoordinateQuantity[c])];
        if (!interval.computed)
            continue;
        widen(interval, QuantityOf(result.estimate, CoordinateQuantity[c]));
        for (const Visit& v : search.Visits())
            if (v.logLikelihood >= top - IntervalDrop)
                widen(interval, QuantityOf(v.parameters, CoordinateQuantity[c]));
    }
    for (auto [interval, at, c] : {std::tuple{&result.lapseInterval, result.lapseShare, LogLapse},
                                   std::tuple{&result.noiseInterval, result.noise, LogNoise}})
        if (interval->computed) {
            widen(*interval, at);
            for (const Visit& v : search.Visits())
                if (v.logLikelihood >= top - IntervalDrop)
                    widen(*interval, std::exp(v.x[c]));
        }
    if (profiles) {
        // Quantities made of several coordinates: their range over every point visited within
        // the threshold, which the profiles above explored to its edges.
        std::vector<Quantity> composite = {Quantity::c0M, Quantity::ratio, Quantity::c1};
        if (search.Floor())
            composite.push_back(Quantity::y0M);
        if (search.FloorA0())
            composite.push_back(Quantity::a0M);
        for (const Quantity q : composite) {
            ProfileInterval& interval = result.intervals[static_cast<std::size_t>(q)];
            const double at = QuantityOf(result.estimate, q);
            // Own profiles' ends stand; the others start from the estimate.
            if (q == Quantity::y0M || q == Quantity::a0M || (q == Quantity::c0M && ownC0))
                widen(interval, at);
            else
                interval.low = interval.high = at;
            for (const Visit& v : search.Visits())
                if (v.logLikelihood >= top - IntervalDrop)
                    widen(interval, QuantityOf(v.parameters, q));
            // Open where a coordinate it rests on reached its search bound within the threshold.
            interval.computed = true;
        }
        for (const Quantity q : composite) {
            ProfileInterval& interval = result.intervals[static_cast<std::size_t>(q)];
            if (q == Quantity::y0M || q == Quantity::a0M)
                continue;
            const auto& k0 = result.intervals[static_cast<std::size_t>(Quantity::k0)];
            const auto& a0 = result.intervals[static_cast<std::size_t>(Quantity::a0M)];
            const auto& A = result.intervals[static_cast<std::size_t>(Quantity::A)];
            const auto& k1 = result.intervals[static_cast<std::size_t>(Quantity::k1)];
            if (q == Quantity::c0M) {
                interval.lowOpen = (ownC0 && interval.lowOpen) || k0.lowOpen || a0.lowOpen;
                interval.highOpen = (ownC0 && interval.highOpen) || k0.highOpen || a0.highOpen;
            } else if (q == Quantity::ratio) {
                interval.lowOpen = A.highOpen;
                interval.highOpen = A.lowOpen;
                RatioFromS(result);
            } else {
                interval.lowOpen = A.highOpen || k1.lowOpen;
                interval.highOpen = A.lowOpen || k1.highOpen;
            }
        }
    }}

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
    // again from the best until its value repeats (to RepeatTolerance, a twentieth of the 1.92 that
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
