"""What goes wrong in a call comes back as an exception of the right type; the interpreter lives on."""
import pandas as pd
import pytest

import torvale


@pytest.mark.parametrize("threads", [1, 2])
def test_data_the_fit_refuses_gets_its_row_and_the_rest_are_fitted_on_any_number_of_threads(threads):
    frame = torvale.simulate(reactions=20, seed=1)[["reaction_time"]]
    frame.insert(0, "participant", "good")
    tiny = frame.iloc[:2].copy()
    tiny["participant"] = "tiny"
    tiny.loc[:, "reaction_time"] = [5e-324, 3.0]
    lone = frame.iloc[:1].copy()
    lone["participant"] = "lone"
    result = torvale.fit(pd.concat([frame, tiny, lone]), seed=1, threads=threads)
    estimates = result.estimates.set_index("participant")
    assert estimates.loc["good", "status"].startswith("converged with warnings: ")
    assert "only 20 reactions, fewer than 100: the estimates are rough" in result.warnings("good")
    assert not result.success
    assert estimates.loc["tiny", "status"].startswith("refused: 2 reactions, too few to fit 6 free parameters")
    assert estimates.loc["lone", "status"] == "refused: 1 reaction, too few to fit 6 free parameters"
    assert estimates.loc[["tiny", "lone"], list(torvale.PARAMETERS)].isna().all().all()
    with pytest.raises(ValueError, match="the likelihood needs M held"):
        torvale.fit(frame, seed=1, method="likelihood", free="M", threads=threads)


def test_simulate_has_the_commands_limits_and_refuses_more_than_the_machine_holds():
    with pytest.raises(ValueError, match="reactions must be a whole number from 1 to 2147483647"):
        torvale.simulate(reactions=2**62, seed=1)
    with pytest.raises(MemoryError, match=r"^4611686014132420609 reactions take 258254416791 GB, more than the \d+ GB"):
        torvale.simulate(reactions=2**31 - 1, series=2**31 - 1, seed=1)


def test_participant_names_with_line_breaks_and_file_bytes_come_back_as_they_were(tmp_path):
    frame = torvale.simulate(reactions=30, series=2, seed=3)
    frame.insert(0, "participant", ["first\nline", "b"] * 30)
    result = torvale.fit(frame, seed=1, fix={"M": 10, "c1": 0.5, "c0": 0.5, "y0": 5})
    assert result.estimates["participant"].tolist() == ["first\nline", "b"]

    # A name in Latin-1, not UTF-8: read as the command reads it, byte for byte.
    path = tmp_path / "latin1.csv"
    rows = "".join(f"J\xfcrgen,{t!r}\n" for t in frame["reaction_time"])
    path.write_bytes(("participant,reaction_time\n" + rows).encode("latin-1"))
    named = torvale.fit(path, seed=1, fix={"M": 10, "c1": 0.5, "c0": 0.5, "y0": 5})
    assert named.estimates["participant"].tolist() == [b"J\xfcrgen".decode("utf-8", "surrogateescape")]


def test_simulate_needs_no_memory_beyond_its_result():
    """The columns are made before the run and filled in place: no text, no copies."""
    import subprocess
    import sys

    child = ("import resource, torvale\n"
             "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
             "df = torvale.simulate(reactions=10**6, series=3, seed=1, threads=2)\n"
             "after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
             "print(after - before - df.memory_usage(deep=True).sum() // 1024)\n")
    beyond = int(subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, check=True).stdout)
    assert beyond < 100 * 1024, f"{beyond // 1024} MB beyond the result"  # text left waiting is bounded at 64 MB
