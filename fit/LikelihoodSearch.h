#pragma once

// The likelihood fit's search, apart from how the fit uses it: its coordinates, the ranges and
// maps from coordinates to parameters, and the local searches with the points they visited.
// Shared by the fit's parts (LikelihoodFit.cpp, TopQuadratic.cpp, LikelihoodProfiles.cpp).

#include "LevelPath.h"
#include "Likelihood.h"
#include "LikelihoodFit.h"
#include "ParameterTable.h"
#include "ReactionRows.h"
#include "TieTolerance.h"
#include "Ties.h"

#include <nlopt.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvale::fit::detail {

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
inline const std::pair<double, double> K0Range{std::log(0.01), std::log(200.0)};
inline const std::pair<double, double> A0MRange{std::log(1e-3), std::log(10.0)};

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
        likelihood_.cellsTimes = settings.cellsTimes;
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
        const double band = p.a0 / M_ * likelihood_.resolution * Cells(p);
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

    // Whether p's k0 lies within the search's range. c0/M's own coordinate is not held to it: its
    // profile may visit k0 far outside, where a point above the estimate is no estimate (on a
    // real participant, k0 545 on the grid's error at level 0).
    bool WithinK0Range(const ModelParameters& p) const
    {
        if (!free_[LogK0])
            return true;
        const double k0 = std::log(p.c0 / p.a0);
        constexpr double Slack = 1e-9;
        return k0 >= K0Range.first - Slack && k0 <= K0Range.second + Slack;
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
        const double halfCell = 0.5 / Cells(p);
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

    // The grid's cells per M at p.
    int Cells(const ModelParameters& p) const { return likelihood_.cellsTimes * ReactionRows::CellsFor(QuantityOf(p, Quantity::k1)); }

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

// The best point found so far.
struct Summit {
    double logLikelihood = -std::numeric_limits<double>::infinity();
    Point x{};
    ModelParameters parameters{};
    bool repeated = false; // a search again from it found no better one
};

} // namespace torvale::fit::detail
