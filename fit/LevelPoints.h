#pragma once

#include "GridMoves.h"
#include "ReactionRows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace torvale::fit::detail {

// A point of exact times' level at least this share of the mass keeps its level when many are
// merged: the level as the times put it, not what lapses left.
constexpr double HeavyPoint = 1e-2;

// Where the times are exact they fix the level's path: from a known level a time says where the
// reaction ended. So the level is carried as weighted points, each moved exactly by every time:
// one from y0, and where a lapse or a trial without a time left the level uncertain, one at each
// node the unobserved move reached. Shared between nodes on a grid instead, a known level blurs
// with every reaction (by about a sixth of a cell's square in variance), which smooths away what
// the times tell. A node's point stands for the levels of its cell, spread evenly: the walls at 0
// and M, which the times' path meets, cut off the share of the cell beyond them. Cut all or
// nothing, what lapses left lost or kept whole cells as the path pinned the level down, and on
// series with 3 % lapses the likelihood at the default grid lay up to 27 below that of a grid
// eight times as fine.
class Points {
public:
    explicit Points(ReactionRows& rows) : rows_(rows), alpha_(static_cast<std::size_t>(rows.Nodes())),
                                             moved_(static_cast<std::size_t>(rows.Nodes())) {}

    void Start(double level)
    {
        points_.assign(1, {level, 1.0, 0.0});
    }

    bool Empty() const { return points_.empty(); }

    // The density per unit level (a probability, where tied) that a reaction ends after the move,
    // each point's weighted; each point's share is kept for Observe.
    double Density(double move, bool tied)
    {
        weights_.resize(points_.size());
        cut_.resize(points_.size());
        double mass = 0;
        for (std::size_t i = 0; i < points_.size(); ++i) {
            const Point& point = points_[i];
            if (point.half == 0) {
                cut_[i] = point;
                mass += weights_[i] = point.weight * PointDensity(point.level, move, tied);
                continue;
            }
            // The levels of the point's cell from which the move stays within [0, 1], read at
            // their middle.
            const double low = std::max(point.level - point.half, -move), high = std::min(point.level + point.half, 1 - move);
            if (!(high > low)) {
                cut_[i] = point;
                weights_[i] = 0;
                continue;
            }
            cut_[i] = {(low + high) / 2, point.weight * (high - low) / (2 * point.half), (high - low) / 2};
            mass += weights_[i] = cut_[i].weight * PointDensity(cut_[i].level, move, tied);
        }
        return mass;
    }

    // After a reaction: the points moved by it, weighed by what it said (their shares, shared out
    // as observed), and what the unobserved move of the points before it left, as unobserved
    // (its share). False where nothing is left.
    bool Observe(double move, double observed, double unobserved)
    {
        const std::vector<double>& weights = weights_;
        const double movedMass = unobserved > 0 ? MovedOnGrid() : 0.0; // from the points before it
        std::size_t kept = 0;
        for (std::size_t i = 0; i < points_.size(); ++i) {
            const double w = weights[i] * observed;
            if (w >= Negligible)
                points_[kept++] = {cut_[i].level + move, w, cut_[i].half};
        }
        points_.resize(kept);
        if (movedMass > 0)
            for (std::size_t y = 0; y < moved_.size(); ++y)
                if (const double w = moved_[y] / movedMass * unobserved; w >= Negligible)
                    points_.push_back(AtNode(y, w));
        // Lapses one after another would add a node's worth of points each: past a quarter of
        // the nodes, the light ones (what lapses left) are shared between their nodes and go on
        // from there, while the heavy ones keep their levels exactly.
        if (points_.size() > alpha_.size() / 4) {
            // Apart in their order, into a buffer kept from one reaction to the next.
            light_.clear();
            std::size_t heavy = 0;
            for (const Point& point : points_)
                if (point.weight < HeavyPoint)
                    light_.push_back(point);
                else
                    points_[heavy++] = point;
            points_.resize(heavy);
            Spread(light_);
            for (std::size_t y = 0; y < alpha_.size(); ++y)
                if (alpha_[y] >= Negligible)
                    points_.push_back(AtNode(y, alpha_[y]));
        }
        return Normalise();
    }

    // A trial without a time: the level moved unobserved.
    bool MoveUnobserved()
    {
        const double mass = MovedOnGrid();
        points_.clear();
        if (!(mass > 0))
            return false;
        for (std::size_t y = 0; y < moved_.size(); ++y)
            if (const double w = moved_[y] / mass; w >= Negligible)
                points_.push_back(AtNode(y, w));
        return Normalise();
    }

private:
    struct Point {
        double level; // in units of M
        double weight;
        double half; // of the width of the levels it stands for, spread evenly about it
    };

    // A node's point: its cell, within [0, 1].
    Point AtNode(std::size_t y, double weight) const
    {
        const double h = rows_.Step();
        const double low = std::max(0.0, (static_cast<double>(y) - 0.5) * h), high = std::min(1.0, (static_cast<double>(y) + 0.5) * h);
        return {(low + high) / 2, weight, (high - low) / 2};
    }

    // The points shared between their nodes, into alpha_; the nodes [lo, hi] that hold mass.
    std::pair<int, int> Spread(const std::vector<Point>& points)
    {
        return ShareBetweenNodes(rows_, alpha_, [&points](auto&& share) {
            for (const Point& point : points)
                share(point.level, point.weight);
        });
    }

    // The points moved over one reaction whose time is not observed, into moved_; its mass.
    double MovedOnGrid()
    {
        const auto [lo, hi] = Spread(points_);
        return hi >= 0 ? detail::MoveUnobserved(rows_, alpha_, lo, hi, moved_) : 0.0;
    }

    bool Normalise()
    {
        double total = 0;
        for (const Point& point : points_)
            total += point.weight;
        if (!(total > 0)) {
            points_.clear();
            return false;
        }
        for (Point& point : points_)
            point.weight /= total;
        return true;
    }

    // From one point: each of its two nodes read along its own diagonal, the end between nodes
    // read linearly. Where start and end are read alike, the pause-free edge at a climb of a whole
    // reaction stays sharp.
    double PointDensity(double level, double move, bool tied)
    {
        const int N = rows_.Nodes(), K = rows_.Steps();
        const double h = rows_.Step();
        if (!(level >= 0 && level <= 1 && level + move >= 0 && level + move <= 1))
            return 0.0;
        const auto [at, below, up] = Around(level, rows_);
        double density = 0;
        for (int x = below; x <= below + 1 && x < N; ++x) {
            const double w = x == below ? 1 - up : up;
            if (w == 0)
                continue;
            if (tied) {
                if (x + K < N)
                    density += w * rows_.PauseFree(x);
                continue;
            }
            const double end = x + move / h;
            const int y = static_cast<int>(std::floor(end));
            const double above = end - y;
            const EndRow row = EndsFrom(rows_, x);
            density += w * ((1 - above) * row.Density(y) + above * row.Density(y + 1)) / h;
        }
        return density;
    }

    ReactionRows& rows_;
    std::vector<Point> points_;
    std::vector<Point> light_; // what lapses left, while it is shared between nodes
    std::vector<double> weights_;
    std::vector<Point> cut_; // each point's cell within the walls, at the last Density
    std::vector<double> alpha_, moved_;
};

} // namespace torvale::fit::detail
