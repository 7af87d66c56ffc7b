// The likelihood-ratio test of parameters shared between conditions, on data where they are:
// two conditions that differ in A alone (5 and 4; a1 = 1 in the even sets, so reactions tie at
// A, and 3 in the odd ones, so none can), 4 series of 100 reactions each, fitted per condition
// (without profiles) and together with a1, a0, c1, c0 and y0 in common. A 5 % test should reject
// about one set in twenty; the recovered A values are printed beside it.
// Usage: shared_calibration [sets (40)] [threads (every core)]
#include "ParameterTable.h"
#include "SharedFit.h"
#include "SimulateLike.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    using namespace torvale::fit;
    const int sets = argc > 1 ? std::atoi(argv[1]) : 40;
    const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : std::max(1u, std::thread::hardware_concurrency());
    LikelihoodSearchSettings settings;
    settings.fixed[*torvale::ParameterIndex("M")] = 10.0;
    settings.profiles = false;
    const SharedParameters shared = *ReadShared("a1,a0,c1,c0,y0");
    std::vector<SharedFit> fits(static_cast<std::size_t>(sets));
    std::atomic<int> next{0};
    std::mutex print;
    const auto work = [&] {
        for (int s = next++; s < sets; s = next++) {
            const double a1 = s % 2 == 0 ? 1.0 : 3.0;
            std::vector<Participant> data;
            std::vector<LikelihoodEstimate> own;
            for (const double A : {5.0, 4.0}) {
                const torvale::ModelParameters truth{A, a1, 1, 0.5 * a1, 0.5, 10, 5};
                const auto seed = static_cast<std::uint32_t>(1000 * s + static_cast<int>(A));
                data.push_back({"p", *SimulateLike(truth, std::vector<std::size_t>(4, 100), seed, 1'000'000)});
                own.push_back(FitByLikelihood(data.back(), settings));
            }
            const SharedFit fit = FitShared({&data[0], &data[1]}, {&own[0], &own[1]}, shared, settings);
            const std::lock_guard lock(print);
            if (!fit.outcome.Ok())
                std::printf("set %d: %s\n", s, fit.outcome.Why().c_str());
            else
                std::printf("set %d (%s): A %.4g and %.4g, chi-square %.3g, p %.3g\n", s, s % 2 == 0 ? "ties" : "no ties",
                            fit.estimates[0].A, fit.estimates[1].A, fit.statistic, fit.p);
            std::fflush(stdout);
            fits[static_cast<std::size_t>(s)] = fit;
        }
    };
    std::vector<std::jthread> others;
    for (unsigned t = 1; t < threads; ++t)
        others.emplace_back(work);
    work();
    others.clear();
    for (const int kind : {0, 1}) {
        int rejected = 0, fitted = 0;
        for (int s = kind; s < sets; s += 2)
            if (fits[static_cast<std::size_t>(s)].outcome.Ok()) {
                ++fitted;
                rejected += fits[static_cast<std::size_t>(s)].p < 0.05;
            }
        std::printf("%s: rejected at 5 %% in %d of %d sets\n", kind == 0 ? "ties" : "no ties", rejected, fitted);
    }
}
