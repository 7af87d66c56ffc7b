"""What a fit says besides its numbers, and how the package's values travel: pickling, equality,
types, messages that name their argument."""
import html
import os
import pickle
import re
import subprocess
import sys

import matplotlib
import numpy as np
import pandas as pd
import pytest

import torvale

matplotlib.use("Agg")
HELD = {"M": 10, "c1": 0.5, "c0": 0.5, "y0": 5}


@pytest.fixture(scope="module")
def without_ties():
    """a1 * A above M: no reaction is pause-free, so the data leave A open."""
    data = torvale.simulate(a1=3, reactions=100, series=4, seed=3)
    data.insert(0, "participant", 17)
    return data


@pytest.fixture(scope="module")
def fitted(without_ties):
    return torvale.fit(without_ties, seed=1, fix=HELD)


def test_a_fit_says_when_the_data_do_not_decide_A(fitted, commands, without_ties, tmp_path):
    row = fitted.estimates.iloc[0]
    assert fitted.warnings() == [f"no reactions tie at the fastest, and the data do not decide A: A from "
                                 f"{row['A_undecided_lo']:.6g} to {row['A_undecided_hi']:.6g}, a1/a0 from "
                                 f"{row['a1_a0_undecided_lo']:.6g} to {row['a1_a0_undecided_hi']:.6g}, fit as well"]
    assert not row["ties_at_fastest"]
    assert row["A_undecided_lo"] <= row["A"] <= row["A_undecided_hi"]
    assert row["A_undecided_hi"] > 1.01 * row["A_undecided_lo"]
    assert row["a1_a0_undecided_hi"] > row["a1_a0_undecided_lo"]
    # the same range the command's report gives
    path = tmp_path / "data.csv"
    without_ties.to_csv(path, index=False)
    report = subprocess.run([commands["fit"], "--seed", "1", *sum((["--fix", f"{k}={v}"] for k, v in HELD.items()), []),
                             str(path)], capture_output=True, text=True, check=True).stdout
    assert f"A from {row['A_undecided_lo']:.6g} to {row['A_undecided_hi']:.6g}" in report
    # and the report itself, but for how long the fit took
    took = re.compile(r"evaluations, [0-9.]+ s\)")
    assert took.sub("", fitted.summary()) == took.sub("", report) == took.sub("", fitted.summary(17))
    assert fitted.method == "features" and fitted.message == "17: " + row["status"]
    # with ties the data decide A, and the range columns are empty
    tied = torvale.fit(torvale.simulate(reactions=100, series=4, seed=3), seed=1, fix=HELD).estimates.iloc[0]
    assert tied["ties_at_fastest"] and np.isnan(tied["A_undecided_lo"]) and np.isnan(tied["a1_a0_undecided_hi"])


def test_the_features_and_simulated_reactions_behind_a_fit(fitted, without_ties):
    table = fitted.features
    assert list(table.columns) == ["participant", "feature", "observed", "fitted"]
    assert table["feature"].tolist()[:3] == ["mean", "standard deviation", "10 % quantile"]
    mean = table[table["feature"] == "mean"].iloc[0]
    assert mean["observed"] == pytest.approx(without_ties["reaction_time"].mean(), rel=1e-12)
    assert mean["fitted"] == pytest.approx(fitted.fitted_data["reaction_time"].mean(), rel=1e-12)
    assert len(fitted.fitted_data) == 5 * len(without_ties)  # five simulated copies of the data

    # a posterior-predictive check in one line
    again = torvale.simulate(**fitted.parameters(17), reactions=100, series=4, seed=8)
    assert len(again) == 400 and again["stationary_mean"].iloc[0] == pytest.approx(fitted.estimates["stationary_mean"][0])

    # the data's features against copies simulated at the estimate, as the misfit column names them
    checks = fitted.checks
    assert list(checks.columns) == ["participant", "feature", "observed", "low", "high", "outside"]
    assert checks["feature"].tolist()[:6] == [f"quantile_{q}" for q in (10, 30, 50, 70, 90, 99)]
    assert len(checks) == 18 and (checks["low"] <= checks["high"]).all()
    beyond = (checks["observed"] < checks["low"]) | (checks["observed"] > checks["high"])
    assert checks["outside"].tolist() == beyond.tolist()
    assert fitted.estimates[torvale.MISFIT_COLUMN][0] == ";".join(checks.loc[checks["outside"], "feature"])

    figure = fitted.plot()
    assert len(figure.axes) == 4
    assert [line.get_label() for line in figure.axes[1].get_lines()] == ["observed", "fitted"]
    assert figure.axes[2].get_xlabel() == "lag within series" and len(figure.axes[2].collections) == 1
    assert len(figure.axes[3].get_lines()) == 2  # the quantiles and the line they would lie on


def test_strays_are_counted_and_what_the_data_decide_stands_beside_the_parameters():
    guessed = torvale.simulate(reactions=100, series=4, seed=3)  # reactions tie at A
    guessed.loc[[10, 150], "reaction_time"] = [0.3, 0.4]  # two fast guesses
    result = torvale.fit(guessed, seed=1, fix=HELD)
    row = result.estimates.iloc[0]
    assert row[torvale.STRAYS_COLUMN] == 2 and row["reactions"] == 400
    assert list(result.estimates.columns[-len(torvale.DERIVED_COLUMNS):]) == list(torvale.DERIVED_COLUMNS)
    assert [row[name] for name in torvale.DERIVED_COLUMNS] == pytest.approx(
        [row["c1"] * row["M"] / row["a1"], row["c0"] / row["a0"], row["a0"] / row["M"], row["c0"] / row["M"],
         row["y0"] / row["M"], row["a1"] / row["a0"]], rel=1e-12)
    shown = result._repr_html_()
    assert "by features, seed 1" in shown and "<table" in shown and html.escape(row["status"]) in shown


def test_results_and_errors_pickle_and_compare(fitted):
    copy = pickle.loads(pickle.dumps(fitted))
    assert copy == fitted and copy is not fitted
    assert copy != torvale.FitResult(estimates=fitted.estimates, seed=fitted.seed + 1)

    error = torvale.ParameterError(["Ongeldige waarde: x", "A less then or equal to 0"], ["A", "A"])
    back = pickle.loads(pickle.dumps(error))
    assert back.messages == error.messages and back.names == ["A", "A"]
    assert str(back) == "A: Ongeldige waarde: x; A: A less then or equal to 0"
    failure = pickle.loads(pickle.dumps(torvale.SimulationError("Floating point overflow")))
    assert str(failure) == "Floating point overflow"


def test_participant_ids_keep_their_type(without_ties):
    data = pd.concat([without_ties, without_ties.assign(participant=4)], ignore_index=True)
    result = torvale.fit(data, seed=1, fix=HELD)
    assert result.estimates["participant"].tolist() == [17, 4]
    assert result.estimates["participant"].dtype == data["participant"].dtype
    merged = data.merge(result.estimates[["participant", "A"]], on="participant")
    assert len(merged) == len(data)


@pytest.mark.parametrize("call, error, text", [
    (lambda d: torvale.fit(d, fix={"A": float("nan")}), torvale.ParameterError, "A: Ongeldige waarde: nan"),
    (lambda d: torvale.fit(d, fix={"c0": 0, "M": 10}), torvale.ParameterError, "c0: C0 less then or equal to 0"),
    (lambda d: torvale.fit(d, seed=2**70), ValueError, "seed must be a whole number from 0 to 4294967295"),
    (lambda d: torvale.fit(d, free="B"), ValueError, "free: 'B' is not one of"),
    (lambda d: torvale.fit(d, bootstrap=-1), ValueError, "bootstrap must be a whole number from 0 to 100000"),
    (lambda d: torvale.simulate(seed=2**70), ValueError, "seed must be a whole number from 0 to 4294967295"),
    (lambda d: torvale.simulate(A=0, M="x"), torvale.ParameterError,
     "A: A less then or equal to 0; M: Ongeldige waarde: x; M: M less then or equal to 0"),
    (lambda d: torvale.fit([1, 2]), TypeError, "data must be a pandas DataFrame, a Dask DataFrame or the path"),
])
def test_messages_name_the_argument(without_ties, call, error, text):
    with pytest.raises(error) as raised:
        call(without_ties)
    assert str(raised.value).startswith(text)


def test_free_takes_one_name_as_one(without_ties):
    data = without_ties.iloc[:120]
    one = torvale.fit(data, seed=1, fix={"M": 10, "c1": 0.5, "c0": 0.5, "y0": 5}, free="y0")
    assert one.estimates["y0"][0] != 5
    assert one == torvale.fit(data, seed=1, fix={"M": 10, "c1": 0.5, "c0": 0.5, "y0": 5}, free=["y0"])


def test_a_dask_dataframe_is_fitted_as_its_pandas_frame(without_ties):
    import dask.dataframe as dd

    frame = without_ties.iloc[:150]
    assert torvale.fit(dd.from_pandas(frame, npartitions=3), seed=1, fix=HELD) == torvale.fit(frame, seed=1, fix=HELD)


def test_progress_shows_the_fits_done(without_ties, capsys):
    torvale.fit(without_ties.iloc[:100], seed=1, fix=HELD, progress=True)
    assert "1/1" in capsys.readouterr().err


def test_the_stub_matches_the_package():
    here = os.path.dirname(__file__)
    done = subprocess.run([sys.executable, "-m", "mypy.stubtest", "--mypy-config-file", os.path.join(here, "mypy.ini"),
                           "torvale"], capture_output=True, text=True, env=os.environ, cwd=here)
    assert done.returncode == 0, done.stdout + done.stderr


def test_tasks_fit_on_one_thread_unless_asked(without_ties):
    """A worker set up with a thread per core is not oversubscribed by each task's bootstrap."""
    class RecordingClient:
        def __init__(self):
            self.options = []

        def run(self, function, *args, on_error="raise"):
            return {"tcp://127.0.0.1:1": function(*args)}

        def submit(self, function, part, options, pure=True):
            self.options.append(options)
            return function(part, options)

        def gather(self, results):
            return results

    data = without_ties.iloc[:120]
    for asked, used in ((None, 1), (2, 2)):
        client = RecordingClient()
        extra = {} if asked is None else {"threads": asked}
        result = torvale.fit_many(data, client=client, seed=1, fix=HELD, **extra)
        assert [o["threads"] for o in client.options] == [used]
        assert result == torvale.fit(data, seed=1, fix=HELD)


def test_every_public_function_documents_its_parameters_returns_and_raises():
    assert set(torvale.__all__) >= {"SIMULATION_COLUMNS", "fit_many", "FitResult"}
    for name in ("simulate", "log", "trajectory", "fit", "fit_many"):
        doc = getattr(torvale, name).__doc__
        for section in ("Parameters\n    ----------", "Returns\n    -------", "Raises\n    ------"):
            assert section in doc, f"{name}: {section.splitlines()[0]}"


def test_a_file_with_a_byte_order_mark_is_fitted_and_drawn(tmp_path):
    path = tmp_path / "bom.csv"
    path.write_bytes(b"\xef\xbb\xbfreaction_time\n" + "".join(f"{t!r}\n" for t in
                     torvale.simulate(reactions=60, seed=2)["reaction_time"]).encode())
    result = torvale.fit(path, seed=1, fix=HELD)
    assert result.warnings()[-1] == "only 60 reactions, fewer than 100: the estimates are rough"
    figure = result.plot()
    assert [line.get_label() for line in figure.axes[1].get_lines()] == ["observed", "fitted"]


@pytest.mark.parametrize("statuses, success, warned, message", [
    (["converged", "converged"], True, [], "converged"),
    (["converged", "converged with warnings: k1 lies on an edge of the search's range: a better fit may lie beyond it; "
                   "the model fits worse than an ex-Gaussian by 28 AIC units"], True,
     ["k1 lies on an edge of the search's range: a better fit may lie beyond it",
      "the model fits worse than an ex-Gaussian by 28 AIC units"],
     "b: converged with warnings: k1 lies on an edge of the search's range: a better fit may lie beyond it; "
     "the model fits worse than an ex-Gaussian by 28 AIC units"),
    (["refused: every reaction time is the same", "converged"], False, [], "a: refused: every reaction time is the same"),
])
def test_success_and_warnings_read_the_status(statuses, success, warned, message):
    estimates = pd.DataFrame({"participant": ["a", "b"][:len(statuses)], "status": statuses})
    result = torvale.FitResult(estimates=estimates, seed=1)
    assert result.success is success
    assert result.warnings("b") == warned
    assert result.message == message
    with pytest.raises(ValueError, match="name a participant"):
        result.warnings()
