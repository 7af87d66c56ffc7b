"""Conditions: each fitted on its own, named by participant and condition, and fitted together with
parameters in common, as ``torvale-fit --condition-column --shared`` does."""
import re
import subprocess

import matplotlib
import pandas as pd
import pytest

import torvale

matplotlib.use("Agg")
OPTIONS = dict(method="likelihood", fix={"M": 10, "c1": 0.5, "c0": 0.5}, lapse_share=0.001, seed=3)


@pytest.fixture(scope="module")
def data(tmp_path_factory):
    """Participant p in two conditions that differ in A alone, then q in one."""
    parts = []
    for participant, condition, A, seed in (("p", "slow", 5, 1), ("p", "fast", 4, 2), ("q", "slow", 5, 3)):
        part = torvale.simulate(A=A, reactions=60, series=3, seed=seed)
        part.insert(0, "condition", condition)
        part.insert(0, "participant", participant)
        parts.append(part)
    frame = pd.concat(parts, ignore_index=True)
    path = tmp_path_factory.mktemp("conditions") / "conditions.csv"
    frame.to_csv(path, index=False, float_format="%.17g")
    return path


@pytest.fixture(scope="module")
def joint(data):
    return torvale.fit(data, condition_column="condition", shared=["a1", "a0", "y0"], **OPTIONS)


def test_each_condition_is_a_fit_of_its_own_and_the_shared_columns_hold_the_joint_one(joint, data, commands):
    e = joint.estimates
    assert list(e.columns[:3]) == ["participant", "condition", "reactions"]
    assert list(zip(e["participant"], e["condition"])) == [("p", "slow"), ("p", "fast"), ("q", "slow")]
    assert list(joint.reports) == [("p", "slow"), ("p", "fast"), ("q", "slow")]
    p, q = e[e["participant"] == "p"], e[e["participant"] == "q"]
    assert (p["shared"] == "a1;a0;y0").all() and p["lr_df"].eq(3).all()
    assert p["shared_a1"].nunique() == 1 and p["shared_A"].tolist() == pytest.approx([5, 4], rel=0.01)
    assert 0 < p["lr_p"].iloc[0] <= 1
    assert q[["shared_A", "lr_statistic", "lr_p", "lr_df"]].isna().all(axis=None)  # one condition: nothing joint
    # The same numbers as the command's.
    out = subprocess.run([commands["fit"], "--csv", "--method", "likelihood", "--seed", "3", "--fix", "c1=0.5",
                          "--fix", "c0=0.5", "--lapse-share", "0.001", "--condition-column", "condition",
                          "--shared", "a1,a0,y0", str(data)], capture_output=True, text=True, check=True).stdout
    command = pd.read_csv(pd.io.common.StringIO(out), keep_default_na=False, na_values=[""])
    for column in ("A", "a1", "loglik", *torvale.SHARED_COLUMNS[1:]):
        assert command[column].tolist() == pytest.approx(e[column].tolist(), nan_ok=True), column
    # The joint fit's report follows the last of its conditions.
    assert "participant p: conditions slow and fast fitted together, a1, a0 and y0 in common" in joint.summary(("p", "fast"))
    assert joint.summary("q").startswith("participant q, condition slow  (180 reactions in 3 series)")


def test_a_fit_is_named_by_participant_and_condition(joint):
    assert joint.parameters(("p", "fast"))["A"] == pytest.approx(4)
    with pytest.raises(ValueError, match=r"name a condition too: participant 'p' has 2"):
        joint.warnings("p")
    with pytest.raises(KeyError):
        joint.summary(("p", "medium"))
    for frame in (joint.features, joint.fitted_data, joint.checks, joint.profiles):
        assert list(frame.columns[:2]) == ["participant", "condition"]
        assert set(zip(frame["participant"], frame["condition"])) == {("p", "slow"), ("p", "fast"), ("q", "slow")}
    # each status that is not plain "converged" is named by its participant and condition
    assert joint.message == "converged" or all(
        re.match(r"(p, condition (slow|fast)|q, condition slow): ", line) for line in joint.message.splitlines())
    figure = joint.plot(("p", "fast"))
    assert figure.axes[0].get_title().startswith("participant p, condition fast")


@pytest.mark.parametrize("options, message", [
    (dict(shared="a1"), "shared needs condition_column"),
    (dict(shared="a1", condition_column="condition", method="features"), "shared needs method='likelihood'"),
    (dict(shared="b1", condition_column="condition", method="likelihood"), "shared: 'b1' is not one of"),
    (dict(shared="M", condition_column="condition", method="likelihood"), "shared takes parameter names"),
])
def test_shared_needs_conditions_and_the_likelihood(data, options, message):
    with pytest.raises(ValueError, match=message):
        torvale.fit(data, seed=1, **options)


def test_a_column_of_correctness_counts_the_errors():
    data = torvale.simulate(reactions=60, series=2, seed=4)
    data["correct"] = [0 if k % 10 == 3 else 1 for k in range(len(data))]
    data["stimulus"] = "left"  # other columns are carried along untouched
    result = torvale.fit(data, seed=1, correct_column="correct")
    assert result.estimates["errors"].tolist() == [12]
    assert result.estimates["reactions"].tolist() == [120]  # the times of errors are fitted too
    assert "(120 reactions in 2 series, 12 errors)" in result.summary()
    with pytest.raises(ValueError, match=r"row 0, column 'correct': 'maybe' is not 1 or 0 \(true or false\)"):
        torvale.fit(data.assign(correct="maybe"), seed=1, correct_column="correct")


def test_conditions_keep_their_values_and_type():
    parts = [torvale.simulate(A=A, reactions=40, series=2, seed=seed).assign(condition=code)
             for A, seed, code in ((5, 1, 1), (4, 2, 2))]
    result = torvale.fit(pd.concat(parts, ignore_index=True), seed=1, condition_column="condition")
    assert result.estimates["condition"].tolist() == [1, 2]
    assert result.estimates["condition"].dtype == parts[0]["condition"].dtype
    assert list(result.reports) == [("1", 1), ("1", 2)]
    assert result.parameters(("1", 2))["A"] == pytest.approx(4, rel=0.2)
    assert result.plot(("1", 2)).axes[0].get_title().startswith("participant 1, condition 2")
