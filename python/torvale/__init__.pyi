from os import PathLike
from typing import Iterable, Mapping, Optional, Union

import pandas as pd
from dask.distributed import Client

Parameter = Union[float, int, str]
Data = Union[pd.DataFrame, str, PathLike[str]]

__version__: str
PARAMETERS: tuple[str, ...]
SIMULATION_COLUMNS: tuple[str, ...]
ESTIMATE_COLUMNS: tuple[str, ...]
INTERVAL_COLUMNS: tuple[str, ...]

class ParameterError(ValueError):
    messages: list[str]
    def __init__(self, messages: Iterable[str]) -> None: ...

class SimulationError(RuntimeError): ...

class FitResult:
    estimates: pd.DataFrame
    seed: int
    def __init__(self, estimates: pd.DataFrame, seed: int) -> None: ...

def simulate(A: Parameter = 5, a1: Parameter = 1, a0: Parameter = 1, c1: Parameter = 0.5, c0: Parameter = 0.5,
             M: Parameter = 10, y0: Parameter = 5, *, reactions: int = 10, series: int = 1,
             seed: Optional[int] = None, threads: Optional[int] = None) -> pd.DataFrame: ...
def log(A: Parameter = 5, a1: Parameter = 1, a0: Parameter = 1, c1: Parameter = 0.5, c0: Parameter = 0.5,
        M: Parameter = 10, y0: Parameter = 5, *, reactions: int = 1, seed: Optional[int] = None) -> list[list[str]]: ...
def trajectory(A: Parameter = 5, a1: Parameter = 1, a0: Parameter = 1, c1: Parameter = 0.5, c0: Parameter = 0.5,
               M: Parameter = 10, y0: Parameter = 5, *, reaction: int = 1,
               seed: Optional[int] = None) -> pd.DataFrame: ...
def fit(data: Data, *, fix: Mapping[str, Parameter] = ..., free: Iterable[str] = (), seed: Optional[int] = None,
        threads: Optional[int] = None, bootstrap: int = 0, rt_column: str = "reaction_time",
        participant_column: str = "participant", series_column: str = "series") -> FitResult: ...
def fit_many(data: Data, *, client: Optional[Client] = None, fix: Mapping[str, Parameter] = ...,
             free: Iterable[str] = (), seed: Optional[int] = None, threads: Optional[int] = None,
             bootstrap: int = 0, rt_column: str = "reaction_time", participant_column: str = "participant",
             series_column: str = "series") -> FitResult: ...
