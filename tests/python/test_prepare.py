"""prepare= on every function that computes, and lagscan.prepare: the same
steps as lagscan-matrix's, so the same bits as the functions on the
processed arrays and as the command on the same files; the items left as
they were; faults in the command's words."""

import os

import numpy as np
import pytest

import lagscan
from conftest import run, write_xy

STEPS = {"baseline": "min:15", "smooth": "sg:7:2"}
LINE = "baseline min:15; smooth sg:7:2"


def items_of(count=5, n=120, seed=3):
    rng = np.random.RandomState(seed)
    i = np.arange(n, dtype=float)
    return [(k + 1) * np.exp(-0.5 * ((i - 40 - 2 * k) / 3) ** 2) + 0.03 * k * i + rng.normal(0, 0.01, n)
            for k in range(count)]


def processed(items):
    return [lagscan.prepare(v, **STEPS) for v in items]


# Each computing function, with prepare=, against itself on the processed
# arrays: the same bits.
CALLS = {
    "matrix": lambda items, **kw: lagscan.matrix(items, 5, **kw),
    "matrix_other": lambda items, **kw: lagscan.matrix(items[:2], 5, other=items[2:], **kw),
    "matrix_fast": lambda items, **kw: lagscan.matrix(items, 5, fast=True, **kw),
    "against": lambda items, **kw: lagscan.against(items[0], items[1:], 5, **kw),
    "condensed": lambda items, **kw: lagscan.condensed(items, 5, **kw),
    "nearest": lambda items, **kw: np.asarray(lagscan.nearest(items, 5, 2, **kw)[1]),
    "linkage": lambda items, **kw: lagscan.linkage(items, 5, **kw),
    "groups": lambda items, **kw: lagscan.groups(items, 5, k=2, **kw).labels,
    "correlation": lambda items, **kw: lagscan.correlation(items[0], items[1], 5, **kw),
    "lag_sum": lambda items, **kw: lagscan.lag_sum(items[0], items[1], 5, **kw),
    "lag_profile": lambda items, **kw: lagscan.lag_profile(items[0], items[1], 5, **kw).normalised,
}


@pytest.mark.parametrize("name", sorted(CALLS))
@pytest.mark.parametrize("steps", [STEPS, LINE])
def test_prepare_gives_the_bits_of_the_processed_arrays(name, steps):
    items = items_of()
    before = [v.copy() for v in items]
    got = np.asarray(CALLS[name](items, prepare=steps))
    want = np.asarray(CALLS[name](processed(items)))
    assert np.array_equal(got, want, equal_nan=True)
    assert not np.array_equal(got, np.asarray(CALLS[name](items)), equal_nan=True), "the steps changed nothing"
    for v, w in zip(items, before):
        assert np.array_equal(v, w), "an item was changed"


def test_a_recorded_line_with_center_centres_where_the_function_can():
    items = items_of()
    assert np.array_equal(lagscan.matrix(items, 5, prepare=LINE + "; center"),
                          lagscan.matrix(processed(items), 5, center=True))
    assert not np.array_equal(lagscan.matrix(items, 5, prepare=LINE + "; center"), lagscan.matrix(processed(items), 5))


def test_paths_mappings_and_rows_are_processed_and_keep_their_labels(tmp_path):
    items = items_of(4)
    paths = [write_xy(tmp_path / ("f%d.xy" % k), v) for k, v in enumerate(items)]
    want = lagscan.matrix(processed(items), 5)
    for form in [paths, dict(zip("abcd", items)), np.stack(items), items]:
        got = lagscan.matrix(form, 5, prepare=STEPS)
        assert np.array_equal(np.asarray(got), want)
    labelled = lagscan.matrix(paths, 5, prepare=STEPS)
    if hasattr(labelled, "index"):
        assert list(labelled.index) == paths


def test_the_command_gives_the_same_values_on_the_same_files(tmp_path, build_dir):
    items = items_of(4)
    paths = [write_xy(tmp_path / ("f%d.xy" % k), v) for k, v in enumerate(items)]
    done = run([os.path.join(build_dir, "lagscan-matrix"), "--baseline", "min:15", "--smooth", "sg:7:2",
                "--format", "long", "--digits", "17", "5"] + paths)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "# prepared: " + LINE
    table = np.asarray(lagscan.matrix(items, 5, prepare=STEPS))
    for line in lines[1:]:
        a, b, value = line.split("\t")
        assert float(value) == table[paths.index(a), paths.index(b)]


@pytest.mark.parametrize("steps, message", [
    ({"smooth": "sg:10:3"}, "--smooth sg:10:3: the window must be odd (it is centred on each value)"),
    ({"baseline": "min:301"}, "--baseline min:301: the window is longer than the signal (120 values)"),
    ({"x_range": "500:"}, "--x-range 500:: no value lies in it (x runs from 0 to 119)"),
    ({"scale": "2"}, "prepare: unknown step scale (the steps: x_range, baseline, smooth, derivative)"),
])
def test_a_step_that_does_not_fit_is_a_value_error_in_the_commands_words(steps, message):
    with pytest.raises(ValueError) as raised:
        lagscan.matrix(items_of(), 5, prepare=steps)
    assert str(raised.value) == message


def test_prepare_on_one_array_follows_x_and_the_fixed_order():
    y = items_of(1)[0]
    x = np.linspace(10.0, 20.0, len(y))
    kept = (x >= 12.0) & (x <= 18.0)
    assert np.array_equal(lagscan.prepare(y, x_range="12:18", x=x), y[kept])
    assert np.array_equal(lagscan.prepare(y, smooth="sg:7:2", x_range=":59"),
                          lagscan.prepare(y[:60], smooth="sg:7:2"))
    with pytest.raises(ValueError, match="x holds 3 values, the sequence 120"):
        lagscan.prepare(y, x_range="1:2", x=[1.0, 2.0, 3.0])
