#pragma once

#include "ModelParameters.h"

#include <vector>

namespace torvale::fit {

// Times in a unit `unit` times smaller: each time multiplied by it.
inline std::vector<std::vector<double>> TimesIn(std::vector<std::vector<double>> series, double unit)
{
    for (auto& s : series)
        for (double& t : s)
            t *= unit;
    return series;
}

// The same model in that unit: A with the times, the rates against them.
inline ModelParameters ParametersIn(ModelParameters p, double unit)
{
    p.A *= unit;
    for (double ModelParameters::*rate : {&ModelParameters::a1, &ModelParameters::a0, &ModelParameters::c1, &ModelParameters::c0})
        p.*rate /= unit;
    return p;
}

} // namespace torvale::fit
