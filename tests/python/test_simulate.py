import io
import subprocess

import numpy as np
import pandas as pd
import pytest

import torvale


def command_csv(commands, *arguments):
    out = subprocess.run([commands["sim"], "--csv", *arguments], check=True, capture_output=True, text=True).stdout
    return pd.read_csv(io.StringIO(out), float_precision="round_trip")


@pytest.mark.parametrize("parameters, arguments", [
    (dict(), []),
    (dict(A="7.5", a1=2, c0="0.3", y0=0.0), ["--A", "7.5", "--a1", "2", "--c0", "0.3", "--y0", "0"]),
    (dict(A=2.5, a1=3, a0=0.4, c1=1.5, c0=2, M=4, y0=4), ["--A", "2.5", "--a1", "3", "--a0", "0.4", "--c1", "1.5",
                                                          "--c0", "2", "--M", "4", "--y0", "4"]),
])
@pytest.mark.parametrize("threads", [1, 2])
def test_simulate_gives_the_commands_numbers_bit_for_bit(commands, parameters, arguments, threads):
    df = torvale.simulate(**parameters, reactions=50, series=7, seed=2026, threads=threads)
    expected = command_csv(commands, *arguments, "--reactions", "50", "--series", "7", "--seed", "2026")
    assert list(df.columns) == list(expected.columns)
    for column in df.columns:
        assert np.array_equal(df[column].to_numpy(), expected[column].to_numpy()), column
    assert df.attrs["seed"] == 2026


def test_without_a_seed_the_clocks_seed_is_recorded_and_repeats_the_run():
    df = torvale.simulate(reactions=20)
    again = torvale.simulate(reactions=20, seed=df.attrs["seed"])
    pd.testing.assert_frame_equal(df, again)


@pytest.mark.parametrize("parameters, messages", [
    (dict(A="abc"), ["Ongeldige waarde: abc", "A less then or equal to 0"]),
    (dict(a1=0, c0=-1.5, y0=11), ["A1 less then or equal to 0", "C0 less then or equal to 0", "Y0 between 0 and M"]),
    (dict(M="ten", y0=float("nan")), ["Ongeldige waarde: ten", "M less then or equal to 0", "Ongeldige waarde: nan"]),
])
def test_refused_parameters_list_the_windows_notices_in_order(parameters, messages):
    for call in (torvale.simulate, torvale.log, torvale.trajectory):
        with pytest.raises(torvale.ParameterError) as raised:
            call(**parameters, seed=1)
        assert raised.value.messages == messages
        assert isinstance(raised.value, ValueError)


def test_a_failing_reaction_raises_a_simulation_error():
    with pytest.raises(torvale.SimulationError, match="Floating point overflow"):
        torvale.simulate(A="1e308", a1="1e308", a0="1e-308", seed=1)
    with pytest.raises(TypeError):
        torvale.simulate(A=[5])
    with pytest.raises(ValueError, match="seed"):
        torvale.simulate(seed=-1)
    # The pass limit is named by the argument that moves it.
    with pytest.raises(torvale.SimulationError,
                       match=r"series 1, reaction \d+: no reaction time after 1 passes \(see max_passes\)"):
        torvale.simulate(reactions=100, seed=1, max_passes=1)
    with pytest.raises(ValueError, match="max_passes"):
        torvale.simulate(max_passes=0)


def test_log_is_the_windows_log_of_each_reaction(commands):
    lines = torvale.log(reactions=3, seed=7)
    out = subprocess.run([commands["sim"], "--log", "--reactions", "3", "--seed", "7"], check=True,
                         capture_output=True, text=True).stdout
    expected, current = [], None
    for line in out.splitlines():
        if line.startswith("# series"):
            current = []
            expected.append(current)
        else:
            current.append(line)
    assert lines == expected
    assert lines[0][0].startswith("N=     1 K=     1 Y-Begin=5.000")


def test_trajectory_holds_the_windows_series():
    df = torvale.trajectory(reaction=2, seed=7)
    times = torvale.simulate(reactions=2, seed=7)
    names = set(df["element"])
    assert names <= {"trajectory", "work ends", "decay ends", "reaction time"}
    path = df[df["element"] == "trajectory"]
    assert path["x"].iloc[0] == 0
    assert path["y"].iloc[0] == times["start_level"].iloc[1]  # the second reaction starts where the first ended
    marker = df[df["element"] == "reaction time"]
    assert marker["x"].tolist() == [times["reaction_time"].iloc[1]]
    assert path["x"].is_monotonic_increasing
    work, decay = (len(df[df["element"] == name]) for name in ("work ends", "decay ends"))
    assert work == decay == times["passes"].iloc[1] - 1


def test_the_defaults_are_the_windows_initial_texts():
    """One table of parameters serves the window, the commands and Python."""
    import inspect

    assert torvale.PARAMETERS == ("A", "a1", "a0", "c1", "c0", "M", "y0")
    for call in (torvale.simulate, torvale.log, torvale.trajectory, torvale.loglik):
        defaults = [inspect.signature(call).parameters[name].default for name in torvale.PARAMETERS]
        assert [float(d) for d in defaults] == [float(t) for t in torvale._torvale.INITIAL_TEXTS]
