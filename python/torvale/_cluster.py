"""Fitting many participants on a Dask cluster, one task per participant."""

from __future__ import annotations

import os
import secrets
from typing import Optional

import pandas as pd


def _fit_one(part: pd.DataFrame, options: dict) -> pd.DataFrame:
    from . import fit
    return fit(part, **options).estimates


def fit_many(data, *, client=None, **fit_options):
    """Fits every participant as :func:`torvale.fit` does, one task per participant on a
    ``dask.distributed`` client (a local cluster for the call when ``client`` is None).

    Each participant's seed is made from the run's seed and the participant's name alone, so the
    result is the same as fitting all of them locally with the same ``seed``, whichever worker
    ran which participant. Returns a :class:`torvale.FitResult` with the participants in the
    order they first appear in the data. The workers need the torvale package: the same build on
    each node (with ``PYTHONPATH`` set), or the installed package.
    """
    from . import FitResult

    if not isinstance(data, pd.DataFrame):
        data = pd.read_csv(os.fspath(data), float_precision="round_trip", dtype=str, keep_default_na=False)
    options = dict(fit_options)
    if options.get("seed") is None:
        options["seed"] = secrets.randbits(32)
    column = options.get("participant_column", "participant")
    if column in data.columns:
        keys = data[column].astype(str)
        parts = [data[keys == name] for name in pd.unique(keys)]
    else:
        parts = [data]

    owned = None
    if client is None:
        from distributed import Client, LocalCluster
        cluster = LocalCluster(processes=True, dashboard_address=None)
        owned = client = Client(cluster)
    try:
        futures = [client.submit(_fit_one, part, options, pure=False) for part in parts]
        estimates = client.gather(futures)
    finally:
        if owned is not None:
            cluster = owned.cluster
            owned.close()
            cluster.close()
    return FitResult(estimates=pd.concat(estimates, ignore_index=True), seed=options["seed"])
