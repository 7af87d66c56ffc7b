"""Fitting many participants on a Dask cluster, one task per participant."""

from __future__ import annotations

import inspect
import os

import pandas as pd


def _fit_one(part: pd.DataFrame, options: dict):
    from . import fit
    return fit(part, **options)


def _worker_versions(client) -> dict:
    """Each worker's torvale version, or the exception that importing it raised there. A builtin
    does the asking, so that a worker without the package can still answer."""
    return client.run(eval, "__import__('torvale').__version__", on_error="return")


def check_workers(client) -> None:
    """Raises RuntimeError naming every worker that lacks the package or has another version."""
    from . import __version__

    wrong = []
    for worker, version in sorted(_worker_versions(client).items()):
        if isinstance(version, BaseException):
            wrong.append(f"{worker} cannot import torvale ({type(version).__name__}: {version})")
        elif version != __version__:
            wrong.append(f"{worker} has torvale {version}")
    if wrong:
        raise RuntimeError(f"the workers need torvale {__version__}, as this client has: " + "; ".join(wrong))


def fit_many(data, *, client=None, progress: bool = False, **fit_options):
    """Fit every participant as :func:`torvale.fit` does, one task per participant on a
    ``dask.distributed`` client.

    Parameters
    ----------
    data : pandas.DataFrame, Dask DataFrame or path of a CSV file
        As for :func:`torvale.fit`.
    client : distributed.Client, optional
        The cluster to use. Without one, the participants are fitted here, on threads (the core
        runs without the GIL), which needs no ``if __name__ == "__main__":`` guard.
    progress : bool
        Show the participants done as they go (tqdm where installed).
    **fit_options
        The options of :func:`torvale.fit`. They are checked before anything is submitted. Each
        task fits on one thread unless ``threads`` says otherwise.

    Returns
    -------
    FitResult
        The participants in the order they first appear in the data: the same as
        :func:`torvale.fit` of the same data with the same ``seed``, whichever worker fitted
        whom, since each participant's seed is made from the run's seed and its name alone.

    Raises
    ------
    RuntimeError
        A worker lacks the package or has another version; every such worker is named.
    ParameterError, ValueError, TypeError
        As for :func:`torvale.fit`, before anything is submitted.
    """
    from . import FitResult, _frame, _options, _progress_bar, _torvale, fit

    options = dict(fit_options)
    if options.get("seed") is None:
        options["seed"] = _torvale.clock_seed()
    # Checked here, not after the first task failed on a worker.
    unknown = set(options) - set(inspect.signature(_options).parameters)
    if unknown:
        raise TypeError(f"fit_many() got unexpected options: {', '.join(sorted(unknown))}")
    _options(**options)
    data = _frame(data)
    if client is None:
        return fit(data, progress=progress, **options)

    if not isinstance(data, pd.DataFrame):
        data = pd.read_csv(os.fspath(data), float_precision="round_trip", dtype=str, keep_default_na=False)
    check_workers(client)
    options.setdefault("threads", 1)
    column = options.get("participant_column", "participant")
    if column in data.columns:
        keys = data[column].astype(str)
        parts = [data[keys == name] for name in pd.unique(keys)]
    else:
        parts = [data]
    futures = [client.submit(_fit_one, part, options, pure=False) for part in parts]
    if progress:
        from distributed import as_completed
        show, close = _progress_bar(progress)
        try:
            for done, _ in enumerate(as_completed(futures), start=1):
                show(done, len(futures))
        finally:
            close()
    results = client.gather(futures)
    merged = FitResult(estimates=pd.concat([r.estimates for r in results], ignore_index=True), seed=options["seed"],
                       features=pd.concat([r.features for r in results], ignore_index=True),
                       fitted_data=pd.concat([r.fitted_data for r in results], ignore_index=True),
                       checks=pd.concat([r.checks for r in results], ignore_index=True),
                       profiles=pd.concat([r.profiles for r in results], ignore_index=True),
                       method=options.get("method", "features"), reports={k: v for r in results for k, v in r.reports.items()})
    merged._observed = {name: part for r in results for name, part in getattr(r, "_observed", {}).items()}
    return merged
