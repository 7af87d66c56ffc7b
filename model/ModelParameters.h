#pragma once

namespace torvale {

struct ModelParameters {
    double A = 0;  // critical amount of work time
    double a1 = 0; // rise rate of inhibition during work
    double a0 = 0; // fall rate of inhibition during a pause
    double c1 = 0; // shape of the work-phase variate
    double c0 = 0; // shape of the decay-phase variate
    double M = 0;  // ceiling of inhibition
    double y0 = 0; // inhibition at the start of a series
};

} // namespace torvale
