"""The standard distributions every fit sets beside the model agree with SciPy's
maximum-likelihood fits of them: an independent implementation of the same densities."""
import numpy as np
import pandas as pd
from scipy import optimize, stats

import torvale

# Each with SciPy's parameters (shape, loc, scale): ex-Gaussian mu 0.4, sigma 0.05, tau 0.15;
# lognormal shift 0.25, log mean -1.5, log sd 0.5; Wald shift 0.2, mean 0.3, shape 0.9.
DISTRIBUTIONS = {
    "exgauss": (stats.exponnorm, (3.0, 0.4, 0.05)),
    "lognormal": (stats.lognorm, (0.5, 0.25, np.exp(-1.5))),
    "wald": (stats.invgauss, (0.3 / 0.9, 0.2, 0.9)),
}


def scipy_maximum(distribution, times, starts):
    """The best log-likelihood SciPy's Nelder-Mead reaches from any of the starts."""
    def negative(p):
        if p[0] <= 0 or p[2] <= 0:
            return np.inf
        return -np.sum(distribution.logpdf(times, *p))
    best = -np.inf
    for start in starts:
        found = optimize.minimize(negative, start, method="Nelder-Mead",
                                  options={"xatol": 1e-10, "fatol": 1e-10, "maxiter": 20000, "maxfev": 20000})
        best = max(best, -found.fun)
    return best


def test_standard_fits_agree_with_scipy():
    rng = np.random.default_rng(2026)
    data = {name: distribution.rvs(*parameters, size=500, random_state=rng)
            for name, (distribution, parameters) in DISTRIBUTIONS.items()}
    data["model"] = torvale.simulate(a1=3, reactions=100, series=5, seed=3)["reaction_time"].to_numpy()
    frame = pd.concat([pd.DataFrame({"participant": name, "reaction_time": times}) for name, times in data.items()])
    estimates = torvale.fit(frame, seed=1, threads=2).estimates.set_index("participant")
    assert list(torvale.STANDARD_COLUMNS) == ["loglik_exgauss", "aic_exgauss", "loglik_lognormal", "aic_lognormal",
                                              "loglik_wald", "aic_wald"]
    for participant, times in data.items():
        row = estimates.loc[participant]
        for name, (distribution, parameters) in DISTRIBUTIONS.items():
            ours = row[f"loglik_{name}"]
            assert row[f"aic_{name}"] == 6 - 2 * ours
            starts = [distribution.fit(times)] + ([parameters] if name == participant else [])
            theirs = scipy_maximum(distribution, times, starts)
            assert ours >= theirs - 0.5, (participant, name, ours, theirs)
            if name == participant:  # there SciPy reaches the maximum from the truth
                assert ours <= theirs + 0.5, (participant, name, ours, theirs)
