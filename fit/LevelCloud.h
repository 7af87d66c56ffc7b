#pragma once

#include "GridMoves.h"
#include "ReactionRows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace torvale::fit::detail {

// Rounded times leave each move uncertain within the clock's band (half-width w, in units of M):
// from a known level a time puts the end anywhere in it. So the level is carried as a cloud of
// weights on a lattice a third of the band apart, moved with the path, each reaction spreading
// every point over the band's cells: the level spreads by the rounding alone. Shared between the
// grid's nodes instead, it blurred by a sixth of a cell's square with every reaction, at a clock
// of a thousandth of M many times what the rounding does, and the likelihood at the grid's
// default cells lay tens of units from that of finer grids. What a lapse or a trial without a
// time leaves is known only to a node: it goes on as points at the nodes, moved as the times say
// and read through the band, without the lattice's spread.
class Cloud {
public:
    Cloud(ReactionRows& rows, double band)
        : rows_(rows), w_(band), spacing_(std::max(2 * band / BandCells, rows.Step() / 64)),
          alpha_(static_cast<std::size_t>(rows.Nodes())), moved_(static_cast<std::size_t>(rows.Nodes()))
    {
        const int reach = static_cast<int>(std::ceil(w_ / spacing_ - 0.5));
        for (int i = -reach; i <= reach; ++i) {
            const double low = std::max(-w_, (i - 0.5) * spacing_), high = std::min(w_, (i + 0.5) * spacing_);
            if (high > low)
                cells_.push_back({i, low, high});
        }
    }

    void Start(double level)
    {
        origin_ = level;
        first_ = 0;
        weights_.assign(1, 1.0);
        strays_.clear();
    }

    bool Empty() const { return weights_.empty() && strays_.empty(); }

    // The density per unit level, averaged over the band, that a reaction ends after the move;
    // where it may end, with each end's share, kept for Observe. free: whether the time may be
    // A's, a reaction free of pauses, which climbs exactly the rise.
    double Density(double move, bool free)
    {
        const int N = rows_.Nodes(), K = rows_.Steps();
        const double h = rows_.Step();
        const int reach = cells_.back().offset;
        const double rise = K * h;
        // The pause-free end, between two lattice points, shared between them as a tent so
        // that the likelihood moves smoothly with the parameters.
        const bool atAtom = free && std::fabs(rise - move) <= w_ * (1 + 1e-9);
        const double atomAt = atAtom ? (rise - move) / spacing_ : 0.0;
        const long atom = static_cast<long>(std::floor(atomAt));
        const double atomUp = atomAt - static_cast<double>(atom);
        const long spread = std::max<long>(reach, std::max(std::labs(atom), std::labs(atom + 1)));
        endsFirst_ = first_ - spread;
        ends_.assign(weights_.empty() ? 0 : weights_.size() + 2 * static_cast<std::size_t>(spread), 0.0);
        // Each start node's band cells, along its diagonal, shared by every point it reads. The
        // cells' ends in nodes are worked out once a reaction: the reads come many to a node.
        const std::size_t C = cells_.size();
        cellEnds_.resize(2 * C);
        for (std::size_t c = 0; c < C; ++c) {
            cellEnds_[2 * c] = (move + cells_[c].low) / h;
            cellEnds_[2 * c + 1] = (move + cells_[c].high) / h;
        }
        int x0 = -1;
        const auto cellsOf = [&](int x) -> const double* {
            const auto k = static_cast<std::size_t>(x - x0);
            if (!known_[k]) {
                const EndRow row = EndsFrom(rows_, x);
                for (std::size_t c = 0; c < C; ++c)
                    band_[k * C + c] = row.Integral(x + cellEnds_[2 * c], x + cellEnds_[2 * c + 1], -1.0);
                known_[k] = 1;
            }
            return &band_[k * C];
        };
        double mass = 0;
        for (std::size_t j = 0; j < weights_.size(); ++j) {
            const double a = weights_[j];
            if (a == 0)
                continue;
            // A point whose cell reached past 0 or M lies at its centre, which may be outside.
            const double level = std::clamp(Level(j), 0.0, 1.0);
            if (std::fabs(level - Level(j)) > spacing_)
                continue;
            const auto [at, below, up] = Around(level, rows_);
            if (x0 < 0) {
                x0 = below;
                const double last = std::min(1.0, Level(weights_.size() - 1));
                const auto width = static_cast<std::size_t>(std::max(1, std::min(N, static_cast<int>(std::ceil(last / h)) + 2) - x0));
                band_.assign(width * C, 0.0);
                known_.assign(width, 0);
            }
            double* end = &ends_[j + static_cast<std::size_t>(spread - reach)];
            const double scale = a / (2 * w_);
            const bool above = up > 0 && below + 1 < N;
            if (level + move + cells_.front().low < 0) {
                // Level 0 lies within the band: read from where it lies along each diagonal.
                for (int x = below; x <= below + above; ++x) {
                    const double share = (x == below ? 1 - up : up) * scale;
                    const EndRow row = EndsFrom(rows_, x);
                    for (std::size_t c = 0; c < C; ++c)
                        end[c] += share * row.Integral(x + cellEnds_[2 * c], x + cellEnds_[2 * c + 1], x - at);
                }
            } else if (above) {
                const double* low = cellsOf(below);
                const double* high = cellsOf(below + 1);
                const double lowShare = (1 - up) * scale, highShare = up * scale;
                for (std::size_t c = 0; c < C; ++c)
                    end[c] += lowShare * low[c] + highShare * high[c];
            } else {
                const double* low = cellsOf(below);
                for (std::size_t c = 0; c < C; ++c)
                    end[c] += scale * low[c];
            }
            if (atAtom) {
                const double p = a * PauseFree(level, rise) / (2 * w_);
                ends_[j + static_cast<std::size_t>(spread + atom)] += p * (1 - atomUp);
                ends_[j + static_cast<std::size_t>(spread + atom + 1)] += p * atomUp;
            }
        }
        for (const double v : ends_)
            mass += v;
        strayEnds_.resize(strays_.size());
        if (!strays_.empty()) {
            // Each node's band is read once a reaction: a reaction's stamp marks those read.
            strayBand_.resize(static_cast<std::size_t>(N));
            strayRead_.resize(static_cast<std::size_t>(N), 0);
            if (++reading_ == 0) {
                std::fill(strayRead_.begin(), strayRead_.end(), 0);
                reading_ = 1;
            }
            const double bandLow = (move - w_) / h, bandHigh = (move + w_) / h;
            for (std::size_t k = 0; k < strays_.size(); ++k) {
                Point point = strays_[k];
                // Its band may have reached past 0 or M: on the edge, as the lattice's points.
                if (std::fabs(point.level - std::clamp(point.level, 0.0, 1.0)) <= w_)
                    point.level = std::clamp(point.level, 0.0, 1.0);
                double v = atAtom ? PauseFree(point.level, rise) : 0.0;
                if (point.level >= 0 && point.level <= 1) {
                    const auto [at, below, up] = Around(point.level, rows_);
                    const bool floor = point.level + move - w_ < 0;
                    for (int x = below; x <= below + 1 && x < N; ++x) {
                        double& band = strayBand_[static_cast<std::size_t>(x)];
                        unsigned& read = strayRead_[static_cast<std::size_t>(x)];
                        if (floor || read != reading_) {
                            const EndRow row = EndsFrom(rows_, x);
                            const double integral = row.Integral(x + bandLow, x + bandHigh, floor ? x - at : -1.0);
                            if (floor) {
                                v += (x == below ? 1 - up : up) * integral;
                                continue;
                            }
                            band = integral;
                            read = reading_;
                        }
                        v += (x == below ? 1 - up : up) * band;
                    }
                }
                mass += strayEnds_[k] = point.weight * v / (2 * w_);
            }
        }
        return mass;
    }

    // After a reaction: the ends Density found, weighed by what it said (shared out as
    // observed), and what the unobserved move of the level before it left, as unobserved (its
    // share). False where nothing is left.
    bool Observe(double move, double observed, double unobserved)
    {
        const double movedMass = unobserved > 0 ? MovedOnGrid() : 0.0;
        origin_ += move;
        first_ = endsFirst_;
        weights_.swap(ends_);
        for (double& v : weights_)
            v *= observed;
        for (std::size_t k = 0; k < strays_.size(); ++k)
            strays_[k] = {strays_[k].level + move, strayEnds_[k] * observed};
        if (movedMass > 0)
            AddNodes(unobserved / movedMass);
        return Trim();
    }

    // A trial without a time: the level moved unobserved.
    bool MoveUnobserved()
    {
        const double mass = MovedOnGrid();
        weights_.clear();
        strays_.clear();
        if (!(mass > 0))
            return false;
        AddNodes(1 / mass);
        return Trim();
    }

private:
    static constexpr int BandCells = 3;
    struct Cell {
        int offset;       // in lattice steps
        double low, high; // of the band
    };
    struct Point {
        double level;
        double weight;
    };

    double Level(std::size_t j) const { return origin_ + (first_ + static_cast<double>(j)) * spacing_; }

    double PauseFree(double level, double rise)
    {
        if (!(level >= 0 && level + rise <= 1))
            return 0.0;
        const int N = rows_.Nodes(), K = rows_.Steps();
        const auto [at, below, up] = Around(level, rows_);
        double p = 0;
        for (int x = below; x <= below + 1 && x < N; ++x)
            if (x + K < N)
                p += (x == below ? 1 - up : up) * rows_.PauseFree(x);
        return p;
    }

    // The level moved over one reaction whose time is not observed, into moved_; its mass.
    double MovedOnGrid()
    {
        const auto [lo, hi] = ShareBetweenNodes(rows_, alpha_, [this](auto&& share) {
            for (std::size_t j = 0; j < weights_.size(); ++j)
                if (weights_[j] > 0)
                    share(Level(j), weights_[j]);
            for (const Point& point : strays_)
                share(point.level, point.weight);
        });
        return hi >= 0 ? detail::MoveUnobserved(rows_, alpha_, lo, hi, moved_) : 0.0;
    }

    // The nodes' moved mass, times `scale`, as points. Past half the nodes the points (what
    // lapses one after another left) are shared between their nodes and go on from there.
    void AddNodes(double scale)
    {
        for (std::size_t y = 0; y < moved_.size(); ++y)
            if (const double v = moved_[y] * scale; v >= Negligible)
                strays_.push_back({static_cast<double>(y) * rows_.Step(), v});
        if (strays_.size() > moved_.size() / 2) {
            ShareBetweenNodes(rows_, alpha_, [this](auto&& share) {
                for (const Point& point : strays_)
                    share(point.level, point.weight);
            });
            strays_.clear();
            for (std::size_t y = 0; y < alpha_.size(); ++y)
                if (alpha_[y] >= Negligible)
                    strays_.push_back({static_cast<double>(y) * rows_.Step(), alpha_[y]});
        }
    }

    // Negligible weights dropped, the lattice's ends trimmed, the rest normalised; false where
    // nothing is left.
    bool Trim()
    {
        double total = 0;
        std::size_t lo = weights_.size(), hi = 0;
        for (std::size_t j = 0; j < weights_.size(); ++j) {
            if (weights_[j] < Negligible) {
                weights_[j] = 0;
                continue;
            }
            total += weights_[j];
            lo = std::min(lo, j);
            hi = j;
        }
        if (lo < weights_.size()) {
            weights_.erase(weights_.begin() + static_cast<std::ptrdiff_t>(hi + 1), weights_.end());
            weights_.erase(weights_.begin(), weights_.begin() + static_cast<std::ptrdiff_t>(lo));
            first_ += static_cast<long>(lo);
        } else {
            weights_.clear();
        }
        std::erase_if(strays_, [](const Point& point) { return point.weight < Negligible; });
        for (const Point& point : strays_)
            total += point.weight;
        if (!(total > 0)) {
            weights_.clear();
            strays_.clear();
            return false;
        }
        for (double& v : weights_)
            v /= total;
        for (Point& point : strays_)
            point.weight /= total;
        return true;
    }

    ReactionRows& rows_;
    const double w_;
    const double spacing_;
    std::vector<Cell> cells_;
    double origin_ = 0; // the level of lattice point 0
    long first_ = 0;    // the lattice point weights_[0] is at
    std::vector<double> weights_, ends_;
    long endsFirst_ = 0;
    std::vector<Point> strays_;
    std::vector<double> strayEnds_;
    std::vector<double> strayBand_; // each start node's band, read by the points
    std::vector<unsigned> strayRead_; // the reaction whose stamp each node's band holds
    unsigned reading_ = 0;
    std::vector<double> cellEnds_;  // of each band cell, in nodes along a start's diagonal
    std::vector<double> band_;
    std::vector<char> known_;
    std::vector<double> alpha_, moved_;
};

} // namespace torvale::fit::detail
