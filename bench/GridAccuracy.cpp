// How well the likelihood's grid holds one reaction's end near level 0, against simulation:
// the tent masses of the rows from a start node (the default grid's, and a grid eight times as
// fine gathered into the same tents), and the density the likelihood reads, from a start on a
// node and from one half-way between two nodes.
//   grid_accuracy [REACTIONS]
#include "Likelihood.h"
#include "LikelihoodFit.h"
#include "ReactionRows.h"
#include "SimulateLike.h"
#include "Study.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace torvale;
using namespace torvale::fit;

namespace {

struct Regime {
    double k1, k0;
    int steps, cells, start; // the climb in steps of the grid's cells; the start node
};

// Parameters with these k1 and k0, a climb of exactly `steps` cells and y0 at `start` cells.
ModelParameters ParametersOf(const Regime& r, double start)
{
    ModelParameters p;
    p.M = 10;
    p.A = 3.75;
    p.a1 = static_cast<double>(r.steps) / r.cells * p.M / p.A;
    p.c1 = r.k1 * p.a1 / p.M;
    p.a0 = 0.28;
    p.c0 = r.k0 * p.a0;
    p.y0 = start / r.cells * p.M;
    return p;
}

// Each simulated reaction's end, in cells; pause-free ones left out.
std::vector<double> Ends(const Regime& r, double start, std::size_t reactions)
{
    const ModelParameters p = ParametersOf(r, start);
    const double S = QuantityOf(p, Quantity::S);
    const auto data = *SimulateLike(p, std::vector<std::size_t>(reactions, 1), 99, 1'000'000);
    std::vector<double> ends;
    for (const auto& series : data) {
        const double end = (p.y0 / p.M + p.a0 / p.M * (S - series[0])) * r.cells;
        if (std::fabs(end - (start + r.steps)) > 1e-6)
            ends.push_back(end);
    }
    return ends;
}

std::string Report(const Regime& r, std::size_t reactions)
{
    std::string out;
    char line[200];
    std::snprintf(line, sizeof line, "k1 %g, k0 %g, %d steps of %d cells per M, start node %d, %zu reactions\n", r.k1,
                  r.k0, r.steps, r.cells, r.start, reactions);
    out += line;
    const double rise = static_cast<double>(r.steps) / r.cells;
    auto rows = *ReactionRows::Make({r.k1, r.k0, rise, r.cells});
    constexpr int Fine = 8;
    auto fine = *ReactionRows::Make({r.k1, r.k0, rise, Fine * r.cells});
    constexpr int Shown = 6;
    std::vector<double> simulated(Shown + 1, 0.0), gathered(Shown + 1, 0.0);
    const auto share = [](std::vector<double>& into, double at, double weight) {
        const int below = static_cast<int>(std::floor(at));
        const double up = at - below;
        if (below >= 0 && below < static_cast<int>(into.size()))
            into[static_cast<std::size_t>(below)] += (1 - up) * weight;
        if (below + 1 >= 0 && below + 1 < static_cast<int>(into.size()))
            into[static_cast<std::size_t>(below + 1)] += up * weight;
    };
    const std::vector<double> ends = Ends(r, r.start, reactions);
    for (const double end : ends)
        share(simulated, end, 1.0 / static_cast<double>(reactions));
    const double* fineMasses = fine.Paused(Fine * r.start);
    for (int f = 0; f < fine.Ends(Fine * r.start); ++f)
        share(gathered, static_cast<double>(f) / Fine, fineMasses[f]);
    out += "  tent masses over the simulated ones: node, simulated (its standard error), default grid, 8x\n";
    for (int i = 0; i < Shown; ++i) {
        const double m = simulated[static_cast<std::size_t>(i)];
        if (m > 0)
            std::snprintf(line, sizeof line, "    %d  %.5f (%.5f)  %.4f  %.4f\n", i, m, std::sqrt(m / static_cast<double>(reactions)),
                          rows.Paused(r.start)[i] / m, gathered[static_cast<std::size_t>(i)] / m);
        else
            std::snprintf(line, sizeof line, "    %d  no simulated end there\n", i);
        out += line;
    }
    out += "  density the likelihood reads over the simulated one: the end's first cell by quarters, then by cells\n";
    for (const double start : {static_cast<double>(r.start), r.start + 0.5}) {
        const ModelParameters p = ParametersOf(r, start);
        const double S = QuantityOf(p, Quantity::S);
        const std::vector<double> simEnds = start == r.start ? ends : Ends(r, start, reactions);
        // The first cell by quarters, where the density falls to 0; then whole cells, up to the
        // last below the climb of a whole reaction.
        std::vector<std::pair<double, double>> bins = {{0, 0.25}, {0.25, 0.5}, {0.5, 0.75}, {0.75, 1}};
        for (int cell = 1; cell < static_cast<int>(start) + r.steps - 1; ++cell)
            bins.emplace_back(cell, cell + 1);
        LikelihoodSettings settings;
        settings.lapseShare = 1e-12;
        settings.cells = r.cells;
        RowCache cache; // one grid for every read from this start
        std::snprintf(line, sizeof line, "    from %4.1f:", start);
        out += line;
        for (const auto& [from, to] : bins) {
            double count = 0;
            for (const double end : simEnds)
                count += end >= from && end < to;
            constexpr int Reads = 8; // across the bin
            double read = 0;
            for (int k = 0; k < Reads; ++k) {
                const double end = (from + (to - from) * (k + 0.5) / Reads) / r.cells;
                const double t = S - (end - p.y0 / p.M) * p.M / p.a0;
                read += std::exp(LogLikelihood({{t}}, p, settings, &cache)) * p.M / p.a0 / r.cells * (to - from) / Reads;
            }
            if (count > 0)
                std::snprintf(line, sizeof line, " %.3f", read / (count / static_cast<double>(reactions)));
            else
                std::snprintf(line, sizeof line, " -"); // no simulated end there
            out += line;
        }
        out += "\n";
    }
    return out;
}

} // namespace

int main(int argc, char* argv[])
{
    const long wanted = argc > 1 ? std::atol(argv[1]) : 2'000'000;
    if (wanted < 1000) {
        std::fprintf(stderr, "grid_accuracy: give at least 1000 reactions\n");
        return 1;
    }
    const auto reactions = static_cast<std::size_t>(wanted);
    const std::vector<Regime> regimes = {
        {69.2, 0.288, 11, 208, 5}, {5, 1, 4, 100, 10}, {100, 0.5, 16, 300, 3}, {100, 2, 16, 300, 3}, {20, 0.1, 10, 100, 5}};
    std::vector<std::string> reports(regimes.size());
    study::OnEveryCore(regimes.size(), [&](std::size_t i) { reports[i] = Report(regimes[i], reactions); });
    for (const std::string& report : reports)
        std::fputs(report.c_str(), stdout);
}
