from os import PathLike
from typing import Any, Iterable, Mapping, Optional, Union

import pandas as pd
from matplotlib.figure import Figure

Parameter = Union[float, int, str]
Data = Union[pd.DataFrame, str, bytes, PathLike[str], Any]

__version__: str
__all__ = [
    "simulate", "log", "trajectory", "fit", "fit_many", "FitResult",
    "ParameterError", "SimulationError", "PARAMETERS", "SIMULATION_COLUMNS", "ESTIMATE_COLUMNS",
    "INTERVAL_COLUMNS", "STATUS_COLUMN", "UNDECIDED_COLUMNS", "MISSING_COLUMN", "STRAYS_COLUMN", "SHARED_COLUMNS", "DERIVED_COLUMNS", "QUANTITIES", "LIKELIHOOD_COLUMNS", "STANDARD_COLUMNS", "MISFIT_COLUMN",
    "INTERVAL_DEVIANCE",
    "loglik",
]
PARAMETERS: tuple[str, ...]
SIMULATION_COLUMNS: tuple[str, ...]
ESTIMATE_COLUMNS: tuple[str, ...]
INTERVAL_COLUMNS: tuple[str, ...]
STATUS_COLUMN: str
UNDECIDED_COLUMNS: tuple[str, ...]
MISSING_COLUMN: str
STRAYS_COLUMN: str
SHARED_COLUMNS: tuple[str, ...]
DERIVED_COLUMNS: tuple[str, ...]
QUANTITIES: tuple[str, ...]
INTERVAL_DEVIANCE: float
LIKELIHOOD_COLUMNS: tuple[str, ...]
STANDARD_COLUMNS: tuple[str, ...]
MISFIT_COLUMN: str

class ParameterError(ValueError):
    messages: list[str]
    names: list[str]
    def __init__(self, messages: Iterable[str], names: Iterable[str] = ...) -> None: ...

class SimulationError(RuntimeError): ...

class FitResult:
    __match_args__ = ("estimates", "seed", "features", "fitted_data", "checks", "profiles", "method", "reports")
    estimates: pd.DataFrame
    seed: int
    features: pd.DataFrame
    fitted_data: pd.DataFrame
    checks: pd.DataFrame
    profiles: pd.DataFrame
    method: str
    reports: dict[Any, str]
    def __init__(self, estimates: pd.DataFrame, seed: int, features: pd.DataFrame = ...,
                 fitted_data: pd.DataFrame = ..., checks: pd.DataFrame = ..., profiles: pd.DataFrame = ...,
                 method: str = ...,
                 reports: dict[Any, str] = ...) -> None: ...
    @property
    def success(self) -> bool: ...
    @property
    def message(self) -> str: ...
    def summary(self, participant: Any = None) -> str: ...
    def _repr_html_(self) -> str: ...
    def warnings(self, participant: Any = None) -> list[str]: ...
    def parameters(self, participant: Any = None) -> dict[str, float]: ...
    def plot(self, participant: Any = None) -> Figure: ...

def simulate(A: Parameter = 5.0, a1: Parameter = 1.0, a0: Parameter = 1.0, c1: Parameter = 0.5, c0: Parameter = 0.5,
             M: Parameter = 10.0, y0: Parameter = 5.0, *, reactions: int = 10, series: int = 1,
             seed: Optional[int] = None, threads: Optional[int] = None, max_passes: int = 1_000_000) -> pd.DataFrame: ...
def loglik(data: Any, A: Parameter = 5.0, a1: Parameter = 1.0, a0: Parameter = 1.0, c1: Parameter = 0.5,
           c0: Parameter = 0.5, M: Parameter = 10.0, y0: Parameter = 5.0, *, rt_column: str = "reaction_time",
           series_column: str = "series", resolution: Optional[float] = None,
           contamination: float = 1e-3) -> float: ...
def log(A: Parameter = 5.0, a1: Parameter = 1.0, a0: Parameter = 1.0, c1: Parameter = 0.5, c0: Parameter = 0.5,
        M: Parameter = 10.0, y0: Parameter = 5.0, *, reactions: int = 1, seed: Optional[int] = None) -> list[list[str]]: ...
def trajectory(A: Parameter = 5.0, a1: Parameter = 1.0, a0: Parameter = 1.0, c1: Parameter = 0.5, c0: Parameter = 0.5,
               M: Parameter = 10.0, y0: Parameter = 5.0, *, reaction: int = 1,
               seed: Optional[int] = None) -> pd.DataFrame: ...
def fit(data: Data, *, fix: Mapping[str, Parameter] = ..., free: Union[str, Iterable[str]] = (),
        seed: Optional[int] = None, threads: Optional[int] = None, bootstrap: int = 0,
        rt_column: str = "reaction_time", participant_column: str = "participant", series_column: str = "series",
        method: str = "features", resolution: Optional[float] = None, lapse_share: Union[str, float] = "estimate",
        noise: Union[str, float] = "rounding", condition_column: Optional[str] = None,
        shared: Union[None, str, Iterable[str]] = None, trial_column: Optional[str] = None,
        correct_column: Optional[str] = None, ties: bool = True, progress: bool = False) -> FitResult: ...
def fit_many(data: Data, *, client: Any = None, progress: bool = False, **fit_options: Any) -> FitResult: ...
