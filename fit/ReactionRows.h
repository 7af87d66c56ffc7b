#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace torvale::fit {

// What the level's transition over one reaction depends on, in units of M: the pause hazard's
// k1 = c1 M / a1, the decay's k0 = c0 / a0, the climb of a reaction rise = a1 A / M, and the
// grid's cells per M.
struct RowKey {
    double k1 = 0;
    double k0 = 0;
    double rise = 0;
    int cells = 0;
    bool operator==(const RowKey&) const = default;
};

// The level's transition over one reaction for every start node of a grid, in units of M.
// Nodes u_i = i h with h = rise / K, K whole steps, so a reaction from a node ends on a node.
// In rise units the level climbs at slope 1, a pause comes with hazard k1 / (1 - u) and
// multiplies the level by V ~ Beta(k0, 1). One step from node j: no pause with probability
// ((1 - u_j - h) / (1 - u_j))^k1 exactly; paused mass lands at V (u_j + h/2) + h/2 and is shared
// between nodes as a tent; mass that landed may pause once more over the rest of its step (a
// second pass), which keeps the error small where pauses come many to a cell. The pause-free
// share is exact and kept apart: it lands on node x + K.
// Starts are worked out in blocks, each when first asked for.
class ReactionRows {
public:
    // Nothing where the grid would need more nodes than it may have (a climb of under a
    // MaxNodes-th of M) or the key is out of range.
    static std::optional<ReactionRows> Make(const RowKey& key);

    const RowKey& Key() const { return key_; }
    int Nodes() const { return nodes_; }
    int Steps() const { return steps_; }
    double Step() const { return h_; }
    // How many end nodes, from 0, Paused(x) holds; mass lies on none above x + Steps().
    int Ends(int x) const { return std::min(nodes_, (x / BlockWidth + 1) * BlockWidth + steps_); }
    // The paused mass at each end node of a reaction from start node x (Ends(x) values).
    const double* Paused(int x)
    {
        const Block& b = BlockOf(x);
        return &b.paused[static_cast<std::size_t>(x % BlockWidth) * static_cast<std::size_t>(b.rows)];
    }
    // The same read as a density (times the cell) at each end node up to x + Steps(). A node's
    // mass is its tent's average of the density, h f + h^3 f''/12, so a twelfth of its second
    // difference comes off; without this the error of the likelihood of exact times was first
    // order in the cell, tens at large k1. The nodes at the ends of the range the mass can reach
    // (level 0, and the climb of a whole reaction, which no paused reaction passes) hold half a
    // tent: twice their mass. The second difference takes the masses as they are, half tents
    // too, which the likelihood's convergence over finer grids favoured. Worked out with the
    // block, since the filter reads each many times.
    const double* Densities(int x)
    {
        const Block& b = BlockOf(x);
        return &b.density[static_cast<std::size_t>(x % BlockWidth) * static_cast<std::size_t>(b.rows)];
    }
    // The probability that a reaction from node x has no pause; it ends on node x + Steps().
    double PauseFree(int x) { return BlockOf(x).free[static_cast<std::size_t>(x % BlockWidth)]; }

    // Cells per M that keep the grid's error small for this k1.
    static int CellsFor(double k1);
    static constexpr int MaxNodes = 4000;

private:
    static constexpr int BlockWidth = 64;
    struct Block {
        int rows = 0;
        std::vector<double> paused; // [start * rows + end]
        std::vector<double> density; // the same read as densities
        std::vector<double> free;
    };

    explicit ReactionRows(const RowKey& key);
    // Inline, since the filter asks for a block with every read; built out of line.
    const Block& BlockOf(int x)
    {
        Block& block = blocks_[static_cast<std::size_t>(x / BlockWidth)];
        if (block.paused.empty()) [[unlikely]]
            Build(x / BlockWidth * BlockWidth, block);
        return block;
    }
    void Build(int x0, Block& block) const;

    RowKey key_;
    int nodes_ = 0;
    int steps_ = 0;
    double h_ = 0;
    std::vector<double> survive_, again_, rho_, landing_, remainder_, fromTop_;
    std::vector<Block> blocks_;
};

} // namespace torvale::fit
