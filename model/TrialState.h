#pragma once

#include <cstdint>
#include <string>

namespace torvale {

struct TrialState {
    std::int32_t ReactionNumber = 0; // number of the next reaction of the series
    std::int64_t N = 0;              // work phases begun in this trial
    std::int32_t K = 0;              // phase just computed: 1 work, 2 decay
    double Y = 0;
    double YBegin = 0;
    double YEnd = 0;
    double WTerm = 0;
    double DTerm = 0;
    double Subtotal = 0; // elapsed trial time; the reaction time once the trial ends
    double YValue = 0;
    double asom = 0;     // accumulated work time
    double YCarry = 0;   // where the next reaction of the series starts
    double StationaryMean = 0;
    double RtAxisMax = 0;
    std::string LogLine;
};

inline constexpr int WorkPhase = 1;
inline constexpr int DecayPhase = 2;

} // namespace torvale
