import io
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pandas as pd
import pytest

import torvale


@pytest.fixture(scope="module")
def two_participants():
    """Two participants of three series of 40 reactions, simulated at different parameters."""
    first = torvale.simulate(reactions=40, series=3, seed=11)
    second = torvale.simulate(A=3, a1=2, c0=0.3, y0=2, reactions=40, series=3, seed=12)
    first.insert(0, "participant", "p1")
    second.insert(0, "participant", "p2")
    return pd.concat([second, first], ignore_index=True)  # p2 first: participants in order of appearance


def command_estimates(commands, csv_path, *arguments):
    out = subprocess.run([commands["fit"], "--csv", *arguments, str(csv_path)], check=True, capture_output=True,
                         text=True).stdout
    return pd.read_csv(io.StringIO(out), float_precision="round_trip", dtype={"participant": str})


def assert_same_estimates(estimates, expected):
    """The command's columns, in its order, with its numbers; the package adds its own after them."""
    assert list(estimates.columns[:len(expected.columns)]) == list(expected.columns)
    assert list(estimates.columns[len(expected.columns):]) == (
        list(torvale.UNDECIDED_COLUMNS) + [torvale.MISSING_COLUMN, torvale.STRAYS_COLUMN] + list(torvale.DERIVED_COLUMNS))
    for column in ("participant", "status"):
        assert estimates[column].tolist() == expected[column].tolist()
    assert estimates["misfit"].tolist() == expected["misfit"].fillna("").tolist()
    for column in expected.columns.drop(["participant", "status", "misfit"]):
        assert np.array_equal(estimates[column].to_numpy(dtype=float), expected[column].to_numpy(dtype=float),
                              equal_nan=True), column


def test_fit_gives_the_commands_estimates(commands, two_participants, tmp_path):
    path = tmp_path / "data.csv"
    two_participants.to_csv(path, index=False)
    arguments = ["--seed", "3", "--bootstrap", "2", "--fix", "c1=0.5"]
    expected = command_estimates(commands, path, *arguments)
    from_frame = torvale.fit(two_participants, seed=3, bootstrap=2, fix={"M": 10, "c1": "0.5"}, threads=2)
    from_file = torvale.fit(path, seed=3, bootstrap=2, fix={"c1": 0.5}, threads=1)
    assert_same_estimates(from_frame.estimates, expected)
    assert_same_estimates(from_file.estimates, expected)
    assert list(expected["participant"]) == ["p2", "p1"]
    assert (from_frame.estimates["c1"] == 0.5).all() and (from_frame.estimates["M"] == 10).all()
    assert from_frame.seed == 3


@pytest.mark.parametrize("change, message", [
    (lambda df: df.drop(columns="reaction_time"), "no column 'reaction_time'"),
    (lambda df: df.assign(reaction_time=df["reaction_time"].astype(object).where(df.index != 5, "fast")),
     "row 5, column 'reaction_time': 'fast' is not a number"),
    (lambda df: df.assign(reaction_time=df["reaction_time"].where(df.index != 7, -1.0)),
     "row 7, column 'reaction_time': the reaction time -1 is not a positive number"),
    (lambda df: df.assign(participant=df["participant"].where(df.index != 3, None)),
     "row 3, column 'participant': the participant is empty"),
])
def test_bad_data_name_the_row_and_column(two_participants, change, message):
    """The core reads a frame's columns as values, by the file's rules; loglik splits its series
    by the same reader."""
    with pytest.raises(ValueError, match=message):
        torvale.fit(change(two_participants), seed=1)
    if "participant" not in message:
        with pytest.raises(ValueError, match=message):
            torvale.loglik(change(two_participants))


def test_bad_options_are_value_errors(two_participants):
    with pytest.raises(ValueError, match="fix"):
        torvale.fit(two_participants, fix={"B": 1})
    with pytest.raises(ValueError, match="A less then or equal to 0"):
        torvale.fit(two_participants, fix={"A": 0})
    with pytest.raises(ValueError, match="no column 'subject'"):
        torvale.fit(two_participants, participant_column="subject")


def test_fit_many_on_a_two_worker_cluster_equals_local_fits(two_participants):
    from distributed import Client, LocalCluster

    local = torvale.fit(two_participants, seed=9)
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        distributed = torvale.fit_many(two_participants, client=client, seed=9)
        # Options are refused here, before any task goes out.
        submitted = set(client.futures)
        with pytest.raises(TypeError, match="bootstrap must be a whole number"):
            torvale.fit_many(two_participants, client=client, bootstrap="5")
        with pytest.raises(TypeError, match="unexpected options: bootstarp"):
            torvale.fit_many(two_participants, client=client, bootstarp=5)
        assert set(client.futures) <= submitted  # nothing new went out
    assert distributed == local
    assert distributed.seed == 9
    # Without a client, here on threads.
    assert torvale.fit_many(two_participants, seed=9) == local


def test_fit_many_names_the_workers_without_the_package(two_participants, tmp_path):
    """A worker started where torvale cannot be imported: the error names it, before any task."""
    from distributed import Client, LocalCluster

    environment = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}
    with LocalCluster(n_workers=0, processes=True, dashboard_address=None) as cluster, Client(cluster) as client:
        worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", cluster.scheduler_address,
                                   "--nworkers", "1", "--nthreads", "1", "--no-dashboard"],
                                  env=environment, cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            client.wait_for_workers(1, timeout=60)
            with pytest.raises(RuntimeError, match=r"tcp://[^ ]+ cannot import torvale \(ModuleNotFoundError"):
                torvale.fit_many(two_participants, client=client, seed=1)
        finally:
            worker.terminate()
            worker.wait(timeout=30)


def test_fit_many_names_workers_of_another_version(monkeypatch):
    from torvale import _cluster

    monkeypatch.setattr(_cluster, "_worker_versions", lambda client: {"tcp://10.0.0.2:1": "0.0.1",
                                                                     "tcp://10.0.0.1:1": torvale.__version__})
    with pytest.raises(RuntimeError, match=r"need torvale .*: tcp://10.0.0.2:1 has torvale 0.0.1$"):
        _cluster.check_workers(client=None)


PLAIN_SCRIPT = """
import torvale
data = torvale.simulate(reactions=30, series=2, seed=4)
data.insert(0, "participant", ["a", "b"] * 30)
result = torvale.fit_many(data, seed=2, fix={"M": 10, "c1": 0.5, "c0": 0.5, "y0": 5})
print(result.success, [any("fewer than 100" in w for w in result.warnings(p)) for p in ("a", "b")])
"""


def test_fit_many_without_a_client_runs_a_plain_script_to_the_end(tmp_path):
    """No main guard: nothing re-runs the script."""
    script = tmp_path / "plain.py"
    script.write_text(PLAIN_SCRIPT)
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=120, env=os.environ)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "True [True, True]\n"


INTERRUPTED = """
import sys, time, torvale
print("ready", flush=True)
try:
    {call}
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


@pytest.mark.parametrize("call", [
    "torvale.simulate(reactions=10**7, series=10, seed=1, threads=1)",
    "torvale.fit(torvale.simulate(reactions=200, series=5, seed=1), seed=1, bootstrap=200, threads=1)",
])
def test_ctrl_c_stops_a_long_call_within_a_second(call):
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED.format(call=call)], stdout=subprocess.PIPE, text=True,
                             env=os.environ)
    assert child.stdout.readline().strip() == "ready"
    time.sleep(1.0)
    child.send_signal(signal.SIGINT)
    sent = time.monotonic()
    assert child.stdout.readline().strip() == "interrupted"
    assert time.monotonic() - sent < 1.0
    child.communicate(timeout=30)


def test_likelihood_fit_gives_the_commands_numbers(commands, two_participants, tmp_path):
    # The participant whose reactions tie at A: without ties the fit takes five times as long.
    path = tmp_path / "data.csv"
    two_participants[two_participants["participant"] == "p2"].to_csv(path, index=False)
    expected = command_estimates(commands, path, "--seed", "3", "--method", "likelihood", "--lapse-share", "0.01",
                                 "--noise", "0.002", "--resolution", "0")
    result = torvale.fit(path, seed=3, method="likelihood", threads=2, lapse_share=0.01, noise=0.002, resolution=0)
    assert list(expected.columns[-len(torvale.STANDARD_COLUMNS) - 2:-2]) == list(torvale.STANDARD_COLUMNS)
    assert expected.columns[-2] == torvale.MISFIT_COLUMN
    likelihood = expected.columns[:-len(torvale.STANDARD_COLUMNS) - 2]
    assert list(likelihood[-len(torvale.LIKELIHOOD_COLUMNS):]) == list(torvale.LIKELIHOOD_COLUMNS)
    assert_same_estimates(result.estimates, expected)
    assert (result.estimates["aic"] > -2 * result.estimates["loglik"]).all()
    assert (result.estimates["lapse_share"] == 0.01).all() and (result.estimates["sigma"] == 0.002).all()
    assert result.estimates["distance"].isna().all()  # the features' measure, not the likelihood's
    for options, message in (({"method": "moments"}, "method must be 'likelihood' or 'features'"),
                             ({"noise": -1}, "noise must be"), ({"noise": "gaussian"}, "noise must be"),
                             ({"lapse_share": 1}, "lapse_share must be"), ({"resolution": -0.1}, "resolution must be")):
        with pytest.raises((ValueError, TypeError), match=message):
            torvale.fit(path, **options)


def test_trials_without_a_time_fit_as_the_command_fits_them(commands, two_participants, tmp_path):
    """NaN in a frame is NA in the command's file: the same estimates, and the trials counted."""
    gapped = two_participants.assign(
        reaction_time=two_participants["reaction_time"].where(two_participants.index % 9 != 4))
    path = tmp_path / "gapped.csv"
    gapped.to_csv(path, index=False, na_rep="NA")
    expected = command_estimates(commands, path, "--seed", "3")
    result = torvale.fit(gapped, seed=3)
    assert_same_estimates(result.estimates, expected)
    # The same trials left out where the trials are numbered: the same fit.
    numbered = gapped.assign(trial=gapped.groupby(["participant", "series"]).cumcount() + 1)
    numbered = numbered[numbered["reaction_time"].notna()]
    assert torvale.fit(numbered, seed=3, trial_column="trial").estimates.equals(result.estimates)
    missing = gapped.groupby("participant", sort=False)["reaction_time"].apply(lambda t: int(t.isna().sum()))
    assert result.estimates[torvale.MISSING_COLUMN].tolist() == missing.tolist()
    assert (result.estimates["reactions"] == 120 - missing.to_numpy()).all()
    # loglik reads NaN the same way: the level moves through the trial, which is not the same as
    # no trial at all.
    one = gapped[gapped["participant"] == "p1"]
    assert np.isfinite(torvale.loglik(one))
    assert torvale.loglik([[6.0, float("nan"), 7.0]]) != torvale.loglik([[6.0, 7.0]])


def test_loglik_is_the_fits_maximum_at_its_estimate(two_participants):
    one = two_participants[two_participants["participant"] == "p2"]
    result = torvale.fit(one, seed=1, method="likelihood", participant_column="participant")
    estimate = {**result.parameters(), "contamination": result.estimates["lapse_share"].iloc[0]}
    at_estimate = torvale.loglik(one, **estimate)
    # The fit works on times in units of their median: the same likelihood, to rounding.
    assert at_estimate == pytest.approx(result.estimates["loglik"].iloc[0], abs=1e-6)
    # Series as nested lists give the same; a flat list is one series; parameters the window refuses
    # are a ParameterError.
    nested = [group["reaction_time"].tolist() for _, group in one.groupby("series", sort=False)]
    assert torvale.loglik(nested, **estimate) == at_estimate
    assert torvale.loglik(nested[0], **estimate) < 0
    assert torvale.loglik(one, **{**estimate, "a1": estimate["a1"] * 1.5}) < at_estimate
    with pytest.raises(torvale.ParameterError):
        torvale.loglik(one, A=0)

    # The profiles behind the intervals: every point below the line lies within its quantity's interval,
    # and plot() draws them under the other panels.
    row = result.estimates.iloc[0]
    profiles = result.profiles
    assert list(profiles.columns) == ["participant", "profile", *torvale.QUANTITIES, "loglik", "deviance"]
    assert set(profiles["profile"]) >= {"k1", "k0", "y0_M"} and (profiles["deviance"] > -0.01).all()
    for name, points in profiles.groupby("profile"):
        inside = points.loc[points["deviance"] < torvale.INTERVAL_DEVIANCE, name]
        assert (inside >= row[f"{name}_profile_lo"] * (1 - 1e-9)).all() and (inside <= row[f"{name}_profile_hi"] * (1 + 1e-9)).all()
    labels = [axis.get_xlabel() for axis in result.plot().axes if axis.axison]
    assert labels[4:] == ["c0/M", "y0/M"]  # A is taken from the ties: no profile over it
    assert result.method == "likelihood" and "what the data decide" in result.summary()
