"""Torvale: the stochastic inhibition model of reaction times.

Inhibition rises toward a ceiling M while one works and falls toward 0 during involuntary pauses;
a reaction ends once the time spent working reaches A. The functions here run the same C++ code
as the Torvale window, ``torvale-sim`` and ``torvale-fit``, and give the same numbers for the same
seed.

    >>> import torvale
    >>> df = torvale.simulate(reactions=100, series=10, seed=5)
    >>> result = torvale.fit(df, seed=1)
    >>> result.estimates
"""

from __future__ import annotations

import dataclasses
import html
import io
import math
import numbers
import os
from typing import Iterable, Mapping, Optional, Union

import pandas as pd

from . import _torvale
from ._errors import ParameterError, SimulationError

__all__ = [
    "simulate", "log", "trajectory", "fit", "fit_many", "FitResult",
    "ParameterError", "SimulationError", "PARAMETERS", "SIMULATION_COLUMNS", "ESTIMATE_COLUMNS",
    "INTERVAL_COLUMNS", "STATUS_COLUMN", "UNDECIDED_COLUMNS", "MISSING_COLUMN", "STRAYS_COLUMN", "SHARED_COLUMNS", "DERIVED_COLUMNS", "QUANTITIES", "LIKELIHOOD_COLUMNS", "STANDARD_COLUMNS", "MISFIT_COLUMN",
    "INTERVAL_DEVIANCE",
    "loglik",
]
__version__ = _torvale.__version__

#: The model's parameters in their order.
PARAMETERS = tuple(_torvale.PARAMETERS)


def _columns(kind: str) -> tuple:
    """One list of the commands' columns, as the core writes their header."""
    return tuple(_torvale.CSV_COLUMNS[kind].strip(",\n").split(","))


#: The columns of ``torvale-sim --csv``.
SIMULATION_COLUMNS = _columns("simulation")
#: The columns of ``torvale-fit --csv``, before the interval columns.
ESTIMATE_COLUMNS = _columns("estimates")
#: The columns ``torvale-fit --csv --bootstrap`` adds.
INTERVAL_COLUMNS = _columns("intervals")
#: What the data decide, as ``torvale-fit --method likelihood`` names them.
QUANTITIES = tuple(_torvale.QUANTITIES)
#: Twice the drop below the maximum at which a 95 % profile interval ends: a profile's points
#: below it in ``deviance`` lie within the interval.
INTERVAL_DEVIANCE = _torvale.INTERVAL_DEVIANCE
#: Last, the point estimates of what the data decide that are no column before them (NaN for a
#: fit that failed); the likelihood's intervals of the same names end in ``_profile_lo`` and
#: ``_profile_hi``.
DERIVED_COLUMNS = tuple(q for q in QUANTITIES if q not in ESTIMATE_COLUMNS)
#: The columns ``torvale-fit --csv --method likelihood`` adds after the interval columns: the
#: maximum log-likelihood, AIC, BIC and each quantity's 95 % profile-likelihood interval (0 at an
#: open lower end, inf at an open upper end), then the share of reactions taken as lapses and the
#: timing noise's standard deviation (0 unless held or estimated), each with its interval.
LIKELIHOOD_COLUMNS = _columns("likelihood")
#: The columns ``torvale-fit --csv`` has for every method before the status: the log-likelihood
#: and AIC (3 parameters each) of an ex-Gaussian, a shifted lognormal and a shifted Wald
#: distribution fitted by maximum likelihood to the same times.
STANDARD_COLUMNS = _columns("standard")[:-1]
#: After them, the features of the data outside the band that 98 % of data sets simulated at the
#: estimate keep within, ``;``-separated (empty when none).
MISFIT_COLUMN = _columns("standard")[-1]
#: The last column of ``torvale-fit --csv``: "converged", "converged with warnings: " and which,
#: or "failed: " or "refused: " and the reason.
STATUS_COLUMN = _columns("status")[0]
#: What :func:`fit` adds to the command's columns: whether reactions tie at the fastest (so that
#: A is that time), and, where the data do not decide A, the ranges of A and a1/a0 that fit as well
#: (NaN where they do).
UNDECIDED_COLUMNS = ("ties_at_fastest", "A_undecided_lo", "A_undecided_hi", "a1_a0_undecided_lo",
                     "a1_a0_undecided_hi")
#: Then how many trials of the participant have no time (an empty field, NA or NaN).
MISSING_COLUMN = "missing_times"
#: Then how many reactions were taken as strays (guesses faster than the time several reactions
#: tie at): the features leave them out, the likelihood counts them as lapses.
STRAYS_COLUMN = "strays"
#: With ``shared``, the columns of ``torvale-fit --shared`` (there before the status): which parameters
#: the conditions share (";"-separated), each condition's estimates in the joint fit, its lapse
#: share, the joint log-likelihood, the sum of the conditions' own, and the likelihood-ratio test
#: (statistic, degrees of freedom, p). NaN where a participant has one condition or no joint fit.
SHARED_COLUMNS = _columns("shared")

Parameter = Union[float, int, str]
# The window's initial values, every function's defaults.
_DEFAULTS = {name: float(text) for name, text in zip(PARAMETERS, _torvale.INITIAL_TEXTS)}
Data = Union[pd.DataFrame, str, os.PathLike]

_SEED_RANGE = "seed must be a whole number from 0 to 4294967295"


def _parameters(values: Mapping[str, Parameter]) -> list:
    checked = []
    for name, value in values.items():
        if isinstance(value, bool) or not isinstance(value, (str, numbers.Real)):
            raise TypeError(f"{name} must be a number or a text, not {type(value).__name__}")
        checked.append(value if isinstance(value, str) else float(value))
    return checked


def _whole(name: str, value, allow_none: bool = True):
    if value is None and allow_none:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}")
    return int(value)


def _real(name: str, value) -> float:
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    return float(value)


def _seed(seed):
    seed = _whole("seed", seed)
    if seed is not None and not 0 <= seed <= 0xFFFFFFFF:
        raise ValueError(_SEED_RANGE)
    return seed


def _count(name: str, value, most: int = 2**31 - 1) -> int:
    value = _whole(name, value, False)
    if not 1 <= value <= most:
        raise ValueError(f"{name} must be a whole number from 1 to {most}")
    return value


def simulate(A: Parameter = _DEFAULTS["A"], a1: Parameter = _DEFAULTS["a1"], a0: Parameter = _DEFAULTS["a0"],
             c1: Parameter = _DEFAULTS["c1"], c0: Parameter = _DEFAULTS["c0"], M: Parameter = _DEFAULTS["M"],
             y0: Parameter = _DEFAULTS["y0"], *, reactions: int = 10, series: int = 1, seed: Optional[int] = None,
             threads: Optional[int] = None, max_passes: int = _torvale.DEFAULT_MAX_PASSES) -> pd.DataFrame:
    """Simulate series of reactions, as ``torvale-sim --csv`` does.

    Parameters
    ----------
    A, a1, a0, c1, c0, M, y0 : float or str
        The model's parameters. A ``str`` is read as the window reads its boxes ("." as the
        decimal separator); a number is used as it is. Both go through the window's checks.
    reactions : int
        Reactions in each series, 1 to 2147483647.
    series : int
        Independent series, each starting at ``y0``, 1 to 2147483647.
    seed : int, optional
        0 to 4294967295: the same seed gives the same numbers as ``torvale-sim --seed``, bit for
        bit, for every number of threads. Without it the clock gives the seed.
    threads : int, optional
        1 to 1024; every core by default.
    max_passes : int
        A reaction not ended after this many passes (work phase and pause) fails the run.

    Returns
    -------
    pandas.DataFrame
        A row per reaction with the columns :data:`SIMULATION_COLUMNS`; ``df.attrs["seed"]`` holds
        the seed used.

    Raises
    ------
    ParameterError
        The window's checks refused the parameters.
    SimulationError
        A reaction failed, e.g. with "Floating point overflow" or at the pass limit.
    MemoryError
        The rows need more memory than the machine holds (said before the run), or than it has
        free.
    """
    params = _parameters(dict(A=A, a1=a1, a0=a0, c1=c1, c0=c0, M=M, y0=y0))
    columns = _torvale.simulate(params, _count("reactions", reactions), _count("series", series), _seed(seed),
                                _whole("threads", threads), _whole("max_passes", max_passes, False))
    # The core fills a column at a time; the frame takes them as they are, without a copy.
    reals, wholes = columns["reals"], columns["wholes"]
    arrays = dict(zip(SIMULATION_COLUMNS, (wholes[0], wholes[1], reals[0], reals[1], reals[2], reals[3], wholes[2])))
    df = pd.DataFrame(arrays, copy=False)
    df.attrs["seed"] = columns["seed"]
    return df


def loglik(data, A: Parameter = _DEFAULTS["A"], a1: Parameter = _DEFAULTS["a1"], a0: Parameter = _DEFAULTS["a0"],
           c1: Parameter = _DEFAULTS["c1"], c0: Parameter = _DEFAULTS["c0"], M: Parameter = _DEFAULTS["M"],
           y0: Parameter = _DEFAULTS["y0"], *, rt_column: str = "reaction_time", series_column: str = "series",
           resolution: Optional[float] = None, contamination: float = 1e-3) -> float:
    """The log-likelihood of reaction times at the given parameters, as ``torvale-fit --method
    likelihood`` computes it.

    Parameters
    ----------
    data : pandas.DataFrame, or a sequence of reaction times, or a sequence of such sequences
        A frame's ``rt_column`` holds the times and its ``series_column`` (where present) starts
        a new series where it changes; a flat sequence is one series; a nested one, one series each.
        Every series starts at ``y0``. A NaN is a trial without a time: the level moves through it
        unobserved.
    A, a1, a0, c1, c0, M, y0 : float or str
        As for :func:`simulate`, through the window's checks.
    resolution : float, optional
        What the times were rounded to; by default read from them (0: as exact).
    contamination : float
        The share of lapses: reactions whose times spread evenly up to twice the slowest and
        through which the level moves on unobserved (a fit's ``lapse_share``).

    Returns
    -------
    float
        The log-likelihood (a density's for the times with pauses, a probability's for those that
        tie at A); -inf where the parameters make the data impossible.
    """
    if isinstance(data, pd.DataFrame):
        kind = (_table(data, (rt_column, series_column), (series_column,)), rt_column, series_column)
    else:
        items = list(data)
        nested = bool(items) and all(isinstance(x, Iterable) and not isinstance(x, (str, bytes)) for x in items)
        kind = ([[float(t) for t in s] for s in items] if nested else [[float(t) for t in items]], "", "")
    if resolution is not None and (isinstance(resolution, bool) or not isinstance(resolution, numbers.Real)):
        raise TypeError(f"resolution must be a number, not {type(resolution).__name__}")
    params = _parameters(dict(A=A, a1=a1, a0=a0, c1=c1, c0=c0, M=M, y0=y0))
    value = _torvale.loglik(kind[0], params, None if resolution is None else float(resolution), float(contamination),
                            rt_column=kind[1], series_column=kind[2])
    if isinstance(value, tuple):
        line, column, name, message = value
        raise ValueError(_where_in_frame(data)(line, column, name) + message)
    return value


def log(A: Parameter = _DEFAULTS["A"], a1: Parameter = _DEFAULTS["a1"], a0: Parameter = _DEFAULTS["a0"],
        c1: Parameter = _DEFAULTS["c1"], c0: Parameter = _DEFAULTS["c0"], M: Parameter = _DEFAULTS["M"],
        y0: Parameter = _DEFAULTS["y0"], *, reactions: int = 1, seed: Optional[int] = None) -> list:
    """The window's log lines of each reaction of one series.

    Parameters
    ----------
    A, a1, a0, c1, c0, M, y0 : float or str
        As for :func:`simulate`.
    reactions : int
        Reactions of the series, each a Start click of a freshly opened window.
    seed : int, optional
        The window's generator seed, 0 to 4294967295.

    Returns
    -------
    list of list of str
        One list per reaction: the lines the log box shows after that reaction.

    Raises
    ------
    ParameterError, SimulationError
        As for :func:`simulate`.
    """
    params = _parameters(dict(A=A, a1=a1, a0=a0, c1=c1, c0=c0, M=M, y0=y0))
    lines, _ = _torvale.log(params, _count("reactions", reactions), _seed(seed))
    return lines


def trajectory(A: Parameter = _DEFAULTS["A"], a1: Parameter = _DEFAULTS["a1"], a0: Parameter = _DEFAULTS["a0"],
               c1: Parameter = _DEFAULTS["c1"], c0: Parameter = _DEFAULTS["c0"], M: Parameter = _DEFAULTS["M"],
               y0: Parameter = _DEFAULTS["y0"], *, reaction: int = 1, seed: Optional[int] = None) -> pd.DataFrame:
    """The points the window's Inhibition Plot shows after a reaction.

    Parameters
    ----------
    A, a1, a0, c1, c0, M, y0 : float or str
        As for :func:`simulate`.
    reaction : int
        Which reaction of the series (1 for the first).
    seed : int, optional
        The window's generator seed, 0 to 4294967295.

    Returns
    -------
    pandas.DataFrame
        Columns ``element, x, y``: ``element`` is "trajectory" (the level over time), "work ends"
        or "decay ends" (the phase markers on the time axis) or "reaction time" (the marker at the
        reaction time). ``df.attrs["seed"]`` holds the seed.

    Raises
    ------
    ParameterError, SimulationError
        As for :func:`simulate`.
    """
    params = _parameters(dict(A=A, a1=a1, a0=a0, c1=c1, c0=c0, M=M, y0=y0))
    names, x, y, used = _torvale.trajectory(params, _count("reaction", reaction), _seed(seed))
    df = pd.DataFrame({"element": pd.Series(names, dtype=object), "x": x, "y": y})
    df.attrs["seed"] = used
    return df


@dataclasses.dataclass(eq=False)
class FitResult:
    """What :func:`fit` found.

    Attributes
    ----------
    estimates : pandas.DataFrame
        A row per participant with the columns of ``torvale-fit --csv`` (:data:`ESTIMATE_COLUMNS`,
        :data:`INTERVAL_COLUMNS` after a bootstrap, :data:`STATUS_COLUMN`) and then
        :data:`UNDECIDED_COLUMNS`, :data:`MISSING_COLUMN`, :data:`STRAYS_COLUMN` and
        :data:`DERIVED_COLUMNS`. Participants keep the values and type they had in the data.
    seed : int
        The run's seed.
    features : pandas.DataFrame
        Columns ``participant, feature, observed, fitted``: what the fit compared, observed and
        simulated at the estimate.
    fitted_data : pandas.DataFrame
        Columns ``participant, series, reaction, reaction_time``: the reactions simulated at each
        estimate that the fit compared with the data.
    checks : pandas.DataFrame
        Columns ``participant, feature, observed, low, high, outside``: each feature of the data
        (quantiles, autocorrelations ``acf_1`` to ``acf_10`` within series, ``first_five``,
        ``share_at_fastest``) against the band that 98 % of data sets simulated at the estimate
        keep every feature within at once; ``outside`` for those beyond it, which the
        ``misfit`` column names.
    profiles : pandas.DataFrame
        With the likelihood, the points of each profile: columns ``participant, profile`` (the
        quantity held along it), every quantity of :data:`QUANTITIES` at the point, ``loglik``
        and ``deviance``, twice its drop below the maximum (the interval holds the points below
        :data:`INTERVAL_DEVIANCE`).
    method : str
        ``"features"`` or ``"likelihood"``.
    reports : dict
        Each participant's report as ``torvale-fit`` prints it (:meth:`summary`).
    """

    estimates: pd.DataFrame
    seed: int
    features: pd.DataFrame = dataclasses.field(default_factory=pd.DataFrame)
    fitted_data: pd.DataFrame = dataclasses.field(default_factory=pd.DataFrame)
    checks: pd.DataFrame = dataclasses.field(default_factory=pd.DataFrame)
    profiles: pd.DataFrame = dataclasses.field(default_factory=pd.DataFrame)
    method: str = "features"
    reports: dict = dataclasses.field(default_factory=dict)

    def __eq__(self, other):
        if not isinstance(other, FitResult):
            return NotImplemented
        # Not the reports: they say how long each fit took.
        return self.seed == other.seed and self.method == other.method and all(
            getattr(self, name).equals(getattr(other, name))
            for name in ("estimates", "features", "fitted_data", "checks", "profiles"))

    @property
    def success(self) -> bool:
        """Whether every participant was fitted: its status "converged", with or without
        warnings, where "failed: " or "refused: " say it was not."""
        return bool(self.estimates[STATUS_COLUMN].str.startswith("converged").all())

    @property
    def message(self) -> str:
        """How the fits went, in a line each: "converged" when every participant's fit converged
        without warnings, otherwise ``participant: status`` for each participant that did not."""
        statuses = self.estimates[STATUS_COLUMN]
        if (statuses == "converged").all():
            return "converged"
        names = (self.estimates["participant"].astype(str) + ", condition " + self.estimates["condition"].astype(str)
                 if "condition" in self.estimates else self.estimates["participant"])
        return "\n".join(f"{name}: {status}" for name, status in zip(names, statuses) if status != "converged")

    def summary(self, participant=None) -> str:
        """The report ``torvale-fit`` prints: of every participant, or of the one given (with
        conditions, a ``(participant, condition)`` pair), the joint fit of its conditions after
        the last of them."""
        if participant is None:
            return "".join(self.reports.values())
        return self.reports[self._key(self._row(participant))]

    def _repr_html_(self) -> str:
        shown = ["participant", *(["condition"] if "condition" in self.estimates else []), "reactions", *PARAMETERS,
                 "stationary_mean", STATUS_COLUMN]
        if self.method == "likelihood":
            shown.insert(-1, "loglik")
        return (f"<p><b>torvale fit</b> by {self.method}, seed {self.seed}: {html.escape(self.message)}</p>"
                + self.estimates[shown].to_html(index=False))

    def warnings(self, participant=None) -> list[str]:
        """What a reader of the participant's fit should know before trusting it, each in plain
        words, as its status gives them after "converged with warnings: " (an empty list for a
        plain "converged"). ``participant`` may be left out when there is one."""
        status = self._row(participant)[STATUS_COLUMN]
        prefix = "converged with warnings: "
        return status[len(prefix):].split("; ") if status.startswith(prefix) else []

    def parameters(self, participant=None) -> dict:
        """The estimates of one participant as keyword arguments of :func:`simulate`, for a
        posterior-predictive check: ``torvale.simulate(**result.parameters(p), reactions=100)``.
        ``participant`` may be left out when there is one."""
        row = self._row(participant)
        return {name: float(row[name]) for name in PARAMETERS}

    def plot(self, participant=None):
        """Draws, as ``torvale-fit --plot`` does, per participant (or for the one given) a row of
        the observed against the fitted distribution (on the same bins, with the estimates and the
        status) and the mean reaction time by reaction number, a row of the autocorrelations
        within series against the band of data sets simulated at the estimate (:attr:`checks`)
        and the observed quantiles against the fitted ones, and with the likelihood two rows of
        profiles (:attr:`profiles`): A, a1/a0 along the profile over A, c0/M and y0/M. Needs
        matplotlib; returns the figure."""
        import textwrap

        import matplotlib.pyplot as plt
        import numpy as np

        names = ([self._key(row) for _, row in self.estimates.iterrows()] if participant is None
                 else [self._key(self._row(participant))])
        panels = _torvale.PROFILE_PANELS
        drawn = {name: [panel for panel in panels if not self.profiles.empty and (
            self._mask(self.profiles, name) & (self.profiles["profile"] == panel[0])).sum() > 1]
            for name in names}
        rows = [2 + (len(drawn[name]) + 1) // 2 for name in names]
        fig, axes = plt.subplots(sum(rows), 2, figsize=(10, 3.4 * sum(rows)), squeeze=False)
        top = 0
        for name, count in zip(names, rows):
            (left, right), (lags, quantiles) = axes[top], axes[top + 1]
            row = self._row(name)
            observed = self._observed.get(name) if hasattr(self, "_observed") else None
            fitted = self.fitted_data[self._mask(self.fitted_data, name)]
            times = [fitted["reaction_time"]] + ([observed["reaction_time"].dropna()] if observed is not None else [])
            values = pd.concat(times, ignore_index=True)
            bins = np.histogram_bin_edges(values, bins=40) if len(values) else 40
            if observed is not None:
                left.hist(observed["reaction_time"].dropna(), bins=bins, density=True, alpha=0.5, color="#7890d8",
                          label="observed")
            left.hist(fitted["reaction_time"], bins=bins, density=True, histtype="step", color="red", label="fitted")
            title = f"participant {name[0]}, condition {name[1]}" if isinstance(name, tuple) else f"participant {name}"
            left.set_title("\n".join([title] + textwrap.wrap(str(row[STATUS_COLUMN]), 70)),
                           fontsize="small")
            left.text(0.98, 0.97, "\n".join(f"{p} {row[p]:.4g}" for p in (*PARAMETERS, "stationary_mean")),
                      transform=left.transAxes, ha="right", va="top", fontsize="x-small", family="monospace",
                      bbox={"facecolor": "white", "alpha": 0.8, "edgecolor": "none"})
            left.set_xlabel("reaction time")
            left.legend(fontsize="small", loc="upper left")
            if observed is not None:
                right.plot(observed.groupby("reaction")["reaction_time"].mean(), color="#27408b", label="observed")
            right.plot(fitted.groupby("reaction")["reaction_time"].mean(), color="red", label="fitted")
            right.set_xlabel("reaction number")
            right.set_ylabel("mean reaction time")
            right.legend(fontsize="small")

            checked = self.checks[self._mask(self.checks, name) & self.checks["feature"].str.startswith("acf_")] \
                if not self.checks.empty else self.checks
            if not checked.empty:
                lag = checked["feature"].str[4:].astype(int)
                lags.fill_between(lag, checked["low"], checked["high"], color="red", alpha=0.15,
                                  label="98 % of simulated data sets")
                lags.plot(lag, checked["observed"], "o-", color="#27408b", label="observed")
                lags.legend(fontsize="small")
            lags.set_xlabel("lag within series")
            lags.set_ylabel("autocorrelation")
            if observed is not None and not fitted.empty:
                levels = (np.arange(min(len(observed), 200)) + 0.5) / min(len(observed), 200)
                x = np.quantile(fitted["reaction_time"], levels)
                y = np.quantile(observed["reaction_time"].dropna(), levels)
                quantiles.plot(x, y, "o", color="#7890d8", markeredgecolor="#27408b", markersize=4)
                ends = [min(x.min(), y.min()), max(x.max(), y.max())]
                quantiles.plot(ends, ends, color="red")
            quantiles.set_xlabel("fitted quantile")
            quantiles.set_ylabel("observed quantile")

            spare = list(axes[top + 2:top + count].flat)
            for axis, (along, shown, label) in zip(spare, drawn[name]):
                points = self.profiles[self._mask(self.profiles, name) & (self.profiles["profile"] == along)]
                axis.plot(points[shown], points["deviance"], "o-", color="#27408b", markersize=3)
                axis.axhline(_torvale.INTERVAL_DEVIANCE, color="red", linestyle="--", linewidth=1)
                axis.set_ylim(min(0.0, points["deviance"].min()), max(8.0, 1.05 * points["deviance"].max()))
                axis.set_xlabel(label)
                axis.set_ylabel("2 × drop of log-likelihood")
            for axis in spare[len(drawn[name]):]:
                axis.set_axis_off()
            top += count
        fig.tight_layout()
        return fig

    def _row(self, participant):
        rows = self.estimates
        if participant is None:
            if len(rows) != 1:
                raise ValueError(f"name a participant: there are {len(rows)}")
            return rows.iloc[0]
        return rows[self._mask(rows, participant)].iloc[0]

    def _key(self, row):
        """What names a fit: its participant, or with conditions its participant and condition."""
        return (row["participant"], row["condition"]) if "condition" in self.estimates else row["participant"]

    def _mask(self, frame, key):
        """The rows of a frame that belong to a fit, named as :meth:`_key` names it; with
        conditions, a participant alone where it has one condition."""
        conditions = "condition" in self.estimates
        if conditions and isinstance(key, tuple) and len(key) == 2:
            mask = (frame["participant"] == key[0]) & (frame["condition"] == key[1])
        else:
            mask = frame["participant"] == key
            if conditions and frame is self.estimates and mask.sum() > 1:
                raise ValueError(f"name a condition too: participant {key!r} has {int(mask.sum())}, "
                                 "named as (participant, condition)")
        if frame is self.estimates and not mask.any():
            raise KeyError(key)
        return mask


def _names(value, argument: str) -> list:
    """One parameter name, or several: a str is one name, not its letters."""
    names = [value] if isinstance(value, str) else list(value)
    for name in names:
        if name not in PARAMETERS:
            raise ValueError(f"{argument}: {name!r} is not one of {', '.join(PARAMETERS)}")
    return names


def _options(fix: Mapping[str, Parameter] = {"M": 10}, free: Union[str, Iterable[str]] = (),
             seed: Optional[int] = None, threads: Optional[int] = None, bootstrap: int = 0,
             rt_column: str = "reaction_time", participant_column: str = "participant",
             series_column: str = "series", method: str = "features", resolution: Optional[float] = None,
             lapse_share: Union[str, float] = "estimate", noise: Union[str, float] = "rounding",
             condition_column: Optional[str] = None, shared: Union[None, str, Iterable[str]] = None,
             trial_column: Optional[str] = None, correct_column: Optional[str] = None, ties: bool = True) -> dict:
    """The fit's options, with their defaults, checked here, as the core takes them."""
    if not isinstance(fix, Mapping):
        raise TypeError(f"fix must be a mapping of parameter names to values, not {type(fix).__name__}")
    held, messages, names = [], [], []
    for name, value in fix.items():
        _names(name, "fix")
        if isinstance(value, bool) or not isinstance(value, (str, numbers.Real)):
            raise TypeError(f"fix: {name} must be a number or a text, not {type(value).__name__}")
        text = value if isinstance(value, str) else repr(float(value))
        refused = _torvale.check_fix(name, text)
        if refused is not None:
            messages.append(refused)
            names.append(name)
        held.append((name, text))
    if messages:
        raise ParameterError(messages, names)
    bootstrap = _whole("bootstrap", bootstrap, False)
    if not 0 <= bootstrap <= 100000:
        raise ValueError("bootstrap must be a whole number from 0 to 100000")
    for argument, column in (("rt_column", rt_column), ("participant_column", participant_column),
                             ("series_column", series_column), ("condition_column", condition_column or ""),
                             ("trial_column", trial_column or ""), ("correct_column", correct_column or "")):
        if not isinstance(column, str):
            raise TypeError(f"{argument} must be a column name, not {type(column).__name__}")
    shared_names = ",".join(_names(shared, "shared")) if shared is not None else ""
    if shared is not None and not shared_names:
        raise ValueError("shared must name at least one parameter")
    if shared_names and not condition_column:
        raise ValueError("shared needs condition_column: the conditions to fit together")
    if shared_names and method != "likelihood":
        raise ValueError("shared needs method='likelihood'")
    if not isinstance(ties, bool):
        raise TypeError(f"ties must be True or False, not {type(ties).__name__}")
    if method not in ("likelihood", "features"):
        raise ValueError(f"method must be 'likelihood' or 'features', not {method!r}")
    if resolution is not None:
        resolution = _real("resolution", resolution)
        if not (resolution >= 0 and math.isfinite(resolution)):
            raise ValueError("resolution must be 0 (exact times) or what the times were rounded to")
    if lapse_share == "estimate":
        lapse_share = None
    else:
        lapse_share = _real("lapse_share", lapse_share)
        if not 0 < lapse_share < 1:
            raise ValueError("lapse_share must be 'estimate' or a share above 0 and below 1")
    if noise == "estimate":
        noise = None
    elif noise == "rounding":
        noise = 0.0
    else:
        noise = _real("noise", noise)
        if not (noise >= 0 and math.isfinite(noise)):
            raise ValueError("noise must be 'estimate', 'rounding' or a standard deviation of 0 or more")
    return dict(resolution=resolution, lapse_share=lapse_share, noise=noise, fix=held, free=_names(free, "free"), seed=_seed(seed),
                threads=None if threads is None else _count("threads", threads, 1024), bootstrap=bootstrap,
                rt_column=rt_column, participant_column=participant_column, series_column=series_column,
                method=method, condition_column=condition_column or "", shared=shared_names,
                trial_column=trial_column or "", correct_column=correct_column or "", ties=ties)


def _frame(data):
    """A pandas DataFrame of a Dask DataFrame, which a fit needs whole; others as they are."""
    if not isinstance(data, pd.DataFrame) and hasattr(data, "compute") and hasattr(data, "npartitions"):
        return data.compute()
    return data


def _where_in_frame(data: pd.DataFrame):
    """How to name a row of a frame in a message, from the line the core counts (the header 1)."""
    def where(line: int, column: int, name: str) -> str:
        if line < 2:
            return ""
        row = data.index[min(line - 2, len(data.index) - 1)]
        return f"row {row!r}" + (f", column {name!r}" if column else "") + ": "
    return where


def _table(data: pd.DataFrame, columns: Iterable[str], keys: Iterable[str]) -> list:
    """The frame's columns the core reads, as (name, values) pairs in their order, a name that is
    there twice twice: numbers as float64 arrays (NaN where missing), keys and other columns as
    texts (None where missing)."""
    wanted, keys = set(columns), set(keys)
    table = []
    for name, values in data.items():
        if name not in wanted:
            continue
        if name not in keys and pd.api.types.is_numeric_dtype(values.dtype):
            table.append((name, values.to_numpy(dtype=float, na_value=math.nan)))
        else:
            table.append((name, values.astype(str).where(values.notna(), None).tolist()))
    return table


def _data(data: Data, columns: Iterable[str], participant_column: str, keys: Iterable[str]):
    """The data as the core reads them (a table of columns, or a file's bytes), how to name a line
    of them in a message, and the participants' own values by the names the core sees."""
    if isinstance(data, pd.DataFrame):
        originals = {}
        if participant_column in data.columns:
            values = data[participant_column]
            originals = dict(zip(values.astype(str), values))
        return _table(data, columns, keys), _where_in_frame(data), originals
    if not isinstance(data, (str, bytes, os.PathLike)):
        raise TypeError("data must be a pandas DataFrame, a Dask DataFrame or the path of a CSV file, "
                        f"not {type(data).__name__}")
    path = os.fspath(data)
    # Bytes, as the command reads them: the reader needs no particular encoding.
    with open(path, "rb") as file:
        text = file.read()

    def where_in_file(line: int, column: int, name: str) -> str:
        return f"{os.fsdecode(path)}:{line}: " + (f"column {column} ({name}): " if column else "")
    return text, where_in_file, {}


def _progress_bar(progress):
    """A callback for the core's progress: tqdm's bar where tqdm is installed, else a line on
    stderr; None without progress."""
    if not progress:
        return None, lambda: None
    try:
        from tqdm.auto import tqdm
    except ImportError:
        tqdm = None
    state = {}

    def show(done: int, total: int) -> None:
        if tqdm is not None:
            bar = state.get("bar") or state.setdefault("bar", tqdm(total=total, unit="fit"))
            bar.update(done - bar.n)
        else:
            import sys
            print(f"\rfitted {done} of {total}", end="", file=sys.stderr, flush=True)

    def close() -> None:
        if "bar" in state:
            state["bar"].close()
    return show, close


def fit(data: Data, *, fix: Mapping[str, Parameter] = {"M": 10}, free: Union[str, Iterable[str]] = (),
        seed: Optional[int] = None, threads: Optional[int] = None, bootstrap: int = 0,
        rt_column: str = "reaction_time", participant_column: str = "participant",
        series_column: str = "series", method: str = "features", resolution: Optional[float] = None,
        lapse_share: Union[str, float] = "estimate", noise: Union[str, float] = "rounding",
        condition_column: Optional[str] = None, shared: Union[None, str, Iterable[str]] = None,
        trial_column: Optional[str] = None, correct_column: Optional[str] = None, ties: bool = True,
        progress: bool = False) -> FitResult:
    """Estimate the parameters from observed reaction times, as ``torvale-fit`` does.

    Parameters
    ----------
    data : pandas.DataFrame, Dask DataFrame or path of a CSV file
        A column of reaction times and optionally a participant column (each participant fitted
        on its own, in order of first appearance) and a series column (a new series starts where
        it changes). The output of :func:`simulate` is valid data. A file is read as bytes, as
        the command reads it.
    fix : mapping of str to float or str
        Parameters held at values (numbers, or texts read as the window reads its boxes). M is
        held at 10 unless named in ``free``.
    free : str or iterable of str
        Held parameters to let move, e.g. ``"M"``.
    seed : int, optional
        0 to 4294967295: the same seed gives the same estimates as ``torvale-fit --seed``, for
        every number of threads. Without it the clock gives one, kept in ``result.seed``.
    threads : int, optional
        Fits at once, 1 to 1024; every core by default.
    bootstrap : int
        Data sets simulated at each estimate and fitted again, for 95 % intervals.
    rt_column, participant_column, series_column : str
        The columns' names.
    method : str
        ``"likelihood"``: maximum likelihood with the exact likelihood, with 95 % profile-likelihood
        intervals (:data:`LIKELIHOOD_COLUMNS`); ``"features"``: the distance between summary
        features of the data and of simulations.
    resolution : float, optional
        With the likelihood: what the times were rounded to (0: exact); read from the times by
        default, as ``--resolution`` does.
    lapse_share : "estimate" or float
        With the likelihood: the share of lapses, estimated or held at a value above 0 and below 1.
    noise : "rounding", "estimate" or float
        With the likelihood: a Gaussian timing error beside the clock's rounding: none
        (``"rounding"``), estimated, or held at this standard deviation (``sigma`` in the results).
    condition_column : str, optional
        Fit each participant per value of this column (a change of it starts a new series); the
        frames of the result then have a ``condition`` column after ``participant``, and a fit is
        named by ``(participant, condition)``.
    shared : str or iterable of str, optional
        With ``condition_column`` and the likelihood: fit each participant's conditions together
        as well, these parameters in common (say ``["a1", "a0", "c1", "c0", "y0"]``), and test
        that against each condition's own fit (:data:`SHARED_COLUMNS`, and the report).
    trial_column : str, optional
        The trials of each series numbered from 1: a number skipped is a trial without a time,
        as is a NaN time (``--trial-column``).
    correct_column : str, optional
        Whether each response was correct (1 or 0, true or false; NaN where unknown), to count
        the errors: ``.estimates`` then has an ``errors`` column (``--correct-column``). The
        times are fitted as they are.
    ties : bool
        The tie rule: several reactions that tie at the fastest time beyond chance took A, and
        faster ones are strays. ``False`` leaves A to the fit (``--no-ties``), as for a clock whose
        gaps gather times on a few values.
    progress : bool
        Show the fits done as they go (a tqdm bar where tqdm is installed).

    Returns
    -------
    FitResult
        The estimates, with each fit's status, the ranges where the data do not decide A, the
        features compared and the reactions simulated at each estimate.

    Raises
    ------
    ParameterError
        A held value was refused, naming its parameter.
    ValueError
        Bad data, naming the row (or the file's line) and column; data the fit cannot work
        with, naming the participant; an option out of its range.
    SimulationError
        A fit broke off.
    """
    options = _options(fix=fix, free=free, seed=seed, threads=threads, bootstrap=bootstrap, rt_column=rt_column,
                       participant_column=participant_column, series_column=series_column, method=method,
                       resolution=resolution, lapse_share=lapse_share, noise=noise,
                       condition_column=condition_column, shared=shared, trial_column=trial_column,
                       correct_column=correct_column, ties=ties)
    data = _frame(data)
    table, where, originals = _data(data, (rt_column, participant_column, series_column, condition_column or "",
                                           trial_column or "", correct_column or ""), participant_column,
                                    (participant_column, series_column, condition_column or ""))
    show, close = _progress_bar(progress)
    try:
        outcome = _torvale.fit(table, progress=show, **options)
    finally:
        close()
    if outcome[0] is None:
        _, line, column, name, message = outcome
        raise ValueError(where(line, column, name) + message)
    rows, used, extras, features, simulated, checks, reports, profiles, joint = outcome
    lead = ["participant", "condition"] if condition_column else ["participant"]
    columns = (lead + list(ESTIMATE_COLUMNS[1:]) + (list(INTERVAL_COLUMNS) if bootstrap else [])
               + (list(LIKELIHOOD_COLUMNS) if method == "likelihood" else []) + list(STANDARD_COLUMNS) + [MISFIT_COLUMN, STATUS_COLUMN])
    estimates = pd.DataFrame(rows, columns=columns)
    extra_names, extra_rows = extras
    for k, column in enumerate(extra_names):
        estimates[column] = [row[k] for row in extra_rows]
    estimates["ties_at_fastest"] = estimates["ties_at_fastest"].astype(bool)
    if joint:
        for k, column in enumerate(SHARED_COLUMNS):
            estimates[column] = [row[0][k] for row in joint]
    names = list(estimates["participant"])
    participants = [originals.get(name, name) for name in names]
    estimates["participant"] = pd.Series(participants, dtype=(data[participant_column].dtype if originals else object))
    if condition_column and isinstance(data, pd.DataFrame):
        # Conditions keep their values and type too, as the core reads them: as trimmed text.
        values = data[condition_column]
        kept = dict(zip(values.astype(str).str.strip(), values))
        estimates["condition"] = pd.Series([kept.get(c, c) for c in estimates["condition"]], dtype=values.dtype)
    # What names a fit: its participant, or its participant and condition.
    keys = list(zip(participants, estimates["condition"])) if condition_column else participants
    if joint:
        reports = [report + ("\n" + row[-1] if row[-1] else "") for report, row in zip(reports, joint)]

    # Each fit's key as the leading fields of its rows in the other frames.
    heads = [key if condition_column else (key,) for key in keys]
    feature_rows = [(*head, *row) for head, table in zip(heads, features) for row in table]
    feature_frame = pd.DataFrame(feature_rows, columns=[*lead, "feature", "observed", "fitted"])
    pieces = []
    for head, series in zip(heads, simulated):
        for number, times in enumerate(series, start=1):
            piece = {column: [value] * len(times) for column, value in zip(lead, head)}
            pieces.append(pd.DataFrame({**piece, "series": number, "reaction": range(1, len(times) + 1),
                                        "reaction_time": times}))
    fitted_data = (pd.concat(pieces, ignore_index=True) if pieces
                   else pd.DataFrame(columns=[*lead, "series", "reaction", "reaction_time"]))
    check_rows = [(*head, *row) for head, table in zip(heads, checks) for row in table]
    check_frame = pd.DataFrame(check_rows, columns=[*lead, "feature", "observed", "low", "high", "outside"])
    check_frame["outside"] = check_frame["outside"].astype(bool)
    maxima = estimates["loglik"] if "loglik" in estimates else [math.nan] * len(participants)
    profile_rows = [(*head, along, *values, loglik, 2 * (maximum - loglik))
                    for head, curves, maximum in zip(heads, profiles, maxima)
                    for along, values, loglik in curves]
    profile_frame = pd.DataFrame(profile_rows, columns=[*lead, "profile", *QUANTITIES, "loglik", "deviance"])
    result = FitResult(estimates=estimates, seed=used, features=feature_frame, fitted_data=fitted_data,
                       checks=check_frame, profiles=profile_frame, method=method, reports=dict(zip(keys, reports)))
    # For plot(): each participant's observed reactions, numbered within their series; a chart
    # without them is still a chart, so a file pandas reads otherwise than the core leaves them out.
    try:
        observed = data if isinstance(data, pd.DataFrame) else pd.read_csv(
            io.BytesIO(table), dtype={participant_column: str}, encoding="utf-8-sig", encoding_errors="surrogateescape")
        result._observed = _observed(observed, rt_column, participant_column, series_column, participants,
                                     condition_column, isinstance(data, pd.DataFrame))
    except (KeyError, ValueError, pd.errors.ParserError):
        result._observed = {}
    return result


def _observed(data, rt_column, participant_column, series_column, participants, condition_column=None,
              typed=False) -> dict:
    frame = pd.DataFrame({"reaction_time": pd.to_numeric(data[rt_column], errors="coerce")})
    frame["participant"] = data[participant_column].values if participant_column in data.columns else participants[0]
    series = data[series_column].values if series_column in data.columns else 0
    frame["series"] = series
    fit = ["participant"]
    if condition_column:
        conditions = data[condition_column]
        frame["condition"] = (conditions if typed else conditions.astype(str).str.strip()).values
        fit.append("condition")
    frame["reaction"] = frame.groupby([*fit, "series"], sort=False).cumcount() + 1
    # Keyed as the result names a fit: a (participant, condition) pair, or the participant.
    return {name: part for name, part in frame.groupby(fit if condition_column else "participant", sort=False)}


from ._cluster import fit_many  # noqa: E402  (it builds on fit)
