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
import io
import numbers
import os
from typing import Iterable, Mapping, Optional, Union

import pandas as pd

from . import _torvale
from ._errors import ParameterError, SimulationError

__all__ = [
    "simulate", "log", "trajectory", "fit", "fit_many", "FitResult",
    "ParameterError", "SimulationError", "PARAMETERS", "ESTIMATE_COLUMNS", "INTERVAL_COLUMNS",
]
__version__ = _torvale.__version__

#: The model's parameters in their order.
PARAMETERS = ("A", "a1", "a0", "c1", "c0", "M", "y0")
#: The columns of ``torvale-sim --csv``.
SIMULATION_COLUMNS = ("series", "reaction", "reaction_time", "stationary_mean", "start_level",
                      "carry_level", "passes")
#: The columns of ``torvale-fit --csv``.
ESTIMATE_COLUMNS = ("participant", "reactions") + PARAMETERS + ("stationary_mean", "distance", "evaluations")
#: The columns ``torvale-fit --csv --bootstrap`` adds.
INTERVAL_COLUMNS = tuple(f"{p}_{end}" for p in PARAMETERS for end in ("lo", "hi"))

Parameter = Union[float, int, str]
Data = Union[pd.DataFrame, str, os.PathLike]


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


def simulate(A: Parameter = 5, a1: Parameter = 1, a0: Parameter = 1, c1: Parameter = 0.5,
             c0: Parameter = 0.5, M: Parameter = 10, y0: Parameter = 5, *, reactions: int = 10,
             series: int = 1, seed: Optional[int] = None, threads: Optional[int] = None) -> pd.DataFrame:
    """Simulates series of reactions, as ``torvale-sim --csv`` does.

    A parameter given as a ``str`` is read as the window reads its boxes ("." as the decimal
    separator); a number is used as it is; both go through the window's checks, and a refusal
    raises :class:`ParameterError` with the window's notices. ``seed`` (0 to 4294967295) makes the
    run repeatable: the same seed gives the same numbers as ``torvale-sim --seed``, bit for bit,
    for every number of ``threads`` (default: every core). Without it the seed comes from the
    clock; the seed used is in ``df.attrs["seed"]``.

    Returns a DataFrame with the columns ``series, reaction, reaction_time, stationary_mean,
    start_level, carry_level, passes``, a row per reaction. A failing reaction raises
    :class:`SimulationError`.
    """
    params = _parameters(dict(A=A, a1=a1, a0=a0, c1=c1, c0=c0, M=M, y0=y0))
    columns = _torvale.simulate(params, _whole("reactions", reactions, False), _whole("series", series, False),
                                _whole("seed", seed), _whole("threads", threads))
    used = columns.pop("seed")
    df = pd.DataFrame({name: columns[name] for name in SIMULATION_COLUMNS})
    df.attrs["seed"] = used
    return df


def log(A: Parameter = 5, a1: Parameter = 1, a0: Parameter = 1, c1: Parameter = 0.5, c0: Parameter = 0.5,
        M: Parameter = 10, y0: Parameter = 5, *, reactions: int = 1, seed: Optional[int] = None) -> list:
    """The window's log lines of each of ``reactions`` reactions of one series: a list of lists
    of strings, one list per reaction, as the log box shows them after each Start click."""
    params = _parameters(dict(A=A, a1=a1, a0=a0, c1=c1, c0=c0, M=M, y0=y0))
    lines, _ = _torvale.log(params, _whole("reactions", reactions, False), _whole("seed", seed))
    return lines


def trajectory(A: Parameter = 5, a1: Parameter = 1, a0: Parameter = 1, c1: Parameter = 0.5,
               c0: Parameter = 0.5, M: Parameter = 10, y0: Parameter = 5, *, reaction: int = 1,
               seed: Optional[int] = None) -> pd.DataFrame:
    """The points the window's Inhibition Plot shows after the ``reaction``-th reaction of a
    series: a DataFrame with columns ``series, x, y``, where series is "trajectory" (the level
    over time), "work ends", "decay ends" (the phase markers on the time axis) or
    "reaction time" (the marker at the reaction time). ``df.attrs["seed"]`` holds the seed."""
    params = _parameters(dict(A=A, a1=a1, a0=a0, c1=c1, c0=c0, M=M, y0=y0))
    names, x, y, used = _torvale.trajectory(params, _whole("reaction", reaction, False), _whole("seed", seed))
    df = pd.DataFrame({"series": pd.Series(names, dtype=object), "x": x, "y": y})
    df.attrs["seed"] = used
    return df


@dataclasses.dataclass
class FitResult:
    """What :func:`fit` found: ``estimates`` has the columns of ``torvale-fit --csv`` (with the
    interval columns after a bootstrap), a row per participant; ``seed`` is the run's seed."""

    estimates: pd.DataFrame
    seed: int


def _arguments(fix, free, seed, threads, bootstrap, rt_column, participant_column, series_column) -> list:
    arguments = []
    for name, value in dict(fix).items():
        if name not in PARAMETERS:
            raise ValueError(f"fix: {name!r} is not one of {', '.join(PARAMETERS)}")
        if isinstance(value, bool) or not isinstance(value, (str, numbers.Real)):
            raise TypeError(f"fix: {name} must be a number or a text, not {type(value).__name__}")
        arguments += ["--fix", f"{name}={value if isinstance(value, str) else repr(float(value))}"]
    for name in free:
        if name not in PARAMETERS:
            raise ValueError(f"free: {name!r} is not one of {', '.join(PARAMETERS)}")
        arguments += ["--free", name]
    if seed is not None:
        arguments += ["--seed", str(_whole("seed", seed))]
    if threads is not None:
        arguments += ["--threads", str(_whole("threads", threads))]
    arguments += ["--bootstrap", str(_whole("bootstrap", bootstrap, False))]
    arguments += ["--rt-column", rt_column]
    # Like the command: a column left at its default name may be absent.
    if participant_column != "participant":
        arguments += ["--participant-column", participant_column]
    if series_column != "series":
        arguments += ["--series-column", series_column]
    return arguments


def _csv(data: Data, columns: Iterable[str]):
    """The data as the command would read it, and how to name a line of it in a message."""
    if isinstance(data, pd.DataFrame):
        present = [c for c in data.columns if c in set(columns)]
        text = data[present].to_csv(index=False, lineterminator="\n")

        def where(line: int, column: int, name: str) -> str:
            if line < 2:
                return ""
            row = data.index[line - 2]
            return f"row {row!r}" + (f", column {name!r}" if column else "") + ": "
        return text, where
    path = os.fspath(data)
    # Bytes, as the command reads them: the reader needs no particular encoding.
    with open(path, "rb") as file:
        text = file.read()

    def where_in_file(line: int, column: int, name: str) -> str:
        return f"{path}:{line}: " + (f"column {column} ({name}): " if column else "")
    return text, where_in_file


def fit(data: Data, *, fix: Mapping[str, Parameter] = {"M": 10}, free: Iterable[str] = (),
        seed: Optional[int] = None, threads: Optional[int] = None, bootstrap: int = 0,
        rt_column: str = "reaction_time", participant_column: str = "participant",
        series_column: str = "series") -> FitResult:
    """Estimates the parameters from observed reaction times, as ``torvale-fit`` does.

    ``data`` is a DataFrame or the path of a CSV file with a column of reaction times and
    optionally a participant column (each participant fitted on its own, in order of first
    appearance) and a series column (a new series starts where it changes); the output of
    :func:`simulate` is valid data. ``fix`` holds parameters at values (numbers, or texts read as
    the window reads its boxes), besides M, which is held at 10 unless named in ``free``.
    ``bootstrap`` data sets simulated at each estimate give 95 % intervals. The same ``seed``
    gives the same estimates as ``torvale-fit --seed`` for every number of ``threads``.

    Bad data raise ``ValueError`` naming the row (or the file's line) and the column.
    """
    arguments = _arguments(fix, free, seed, threads, bootstrap, rt_column, participant_column, series_column)
    text, where = _csv(data, (rt_column, participant_column, series_column))
    outcome = _torvale.fit(text, arguments)
    if outcome[0] is None:
        _, line, column, name, message = outcome
        raise ValueError(where(line, column, name) + message)
    rows, used = outcome
    columns = list(ESTIMATE_COLUMNS) + (list(INTERVAL_COLUMNS) if bootstrap else [])
    estimates = pd.DataFrame(rows, columns=columns)
    estimates["participant"] = estimates["participant"].astype(object)
    return FitResult(estimates=estimates, seed=used)


from ._cluster import fit_many  # noqa: E402  (it builds on fit)
