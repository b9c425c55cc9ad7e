"""Twelve classes of synthetic patterns, as measured sets come: peaks at
class-specific positions, shifted a little from file to file, with noise,
on sloping backgrounds of their own and with intensities varying 25 times.
On the raw files the backgrounds decide the groups; with the documented
pipeline (docs/prepare.md: --baseline min:101 --smooth sg:11:3) the groups
of --clusters 12 are the classes.

    twelve_classes_test.py LAGSCAN_MATRIX

Asserts the adjusted Rand index of the pipeline's groups (at least 0.95 at
each S tried) and records the raw files' (so that a change that breaks the
pipeline, or makes the raw files group by class by chance, fails).
Skipped (status 77) where numpy is missing.
"""
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
except ImportError:
    print("SKIPPED: numpy is missing (python3-numpy)")
    sys.exit(77)

matrix = sys.argv[1]
CLASSES, PER_CLASS, VALUES = 12, 20, 2000
PIPELINE = ["--baseline", "min:101", "--smooth", "sg:11:3"]
# The raw files' index at each S, as recorded: one group takes nearly all.
RAW = {61: 0.01, 121: 0.0}


def patterns(rng):
    i = np.arange(VALUES, dtype=float)
    centres = [np.sort(rng.uniform(100, VALUES - 100, rng.randint(3, 6))) for _ in range(CLASSES)]
    for c in range(CLASSES):
        heights = rng.uniform(0.3, 1.0, len(centres[c]))
        for _ in range(PER_CLASS):
            shift = rng.uniform(-8, 8)
            width = rng.uniform(4, 8)
            peaks = sum(h * np.exp(-0.5 * ((i - p - shift) / width) ** 2) for h, p in zip(heights, centres[c]))
            background = rng.uniform(0, 3) + rng.uniform(-1, 3) * i / VALUES + rng.uniform(0, 2) * (i / VALUES) ** 2
            intensity = rng.uniform(1, 25)
            yield c, intensity * (peaks + background + rng.normal(0, 0.02, VALUES))


def adjusted_rand(a, b):
    a, b = np.asarray(a), np.asarray(b)
    _, ai = np.unique(a, return_inverse=True)
    _, bi = np.unique(b, return_inverse=True)
    table = np.zeros((ai.max() + 1, bi.max() + 1))
    np.add.at(table, (ai, bi), 1)
    pairs = lambda n: n * (n - 1) / 2
    index = pairs(table).sum()
    rows, columns = pairs(table.sum(1)).sum(), pairs(table.sum(0)).sum()
    expected = rows * columns / pairs(len(a))
    return (index - expected) / ((rows + columns) / 2 - expected)


def groups_of(out, names):
    lines = [line.split("\t") for line in out.splitlines() if line and not line.startswith("#")]
    assert lines[0] == ["file", "cluster", "size", "representative"], lines[0]
    cluster = {row[0]: row[1] for row in lines[1:]}
    return [cluster[name] for name in names]


failures = []
with tempfile.TemporaryDirectory() as work:
    names, classes = [], []
    for k, (c, y) in enumerate(patterns(np.random.RandomState(41))):
        name = "p%03d.xy" % k
        with open(os.path.join(work, name), "w") as out:
            out.write("".join("%d %r\n" % (x, v) for x, v in enumerate(y)))
        names.append(name)
        classes.append(c)
    for s, raw_index in RAW.items():
        found = {}
        for label, steps in [("raw", []), ("prepared", PIPELINE)]:
            run = subprocess.run([matrix, "--fast", "-q", "--clusters", "12"] + steps + [str(s)] + names, cwd=work,
                                 capture_output=True, text=True, timeout=50)
            assert run.returncode == 0, run.stderr
            found[label] = adjusted_rand(classes, groups_of(run.stdout, names))
        print("S %d: adjusted Rand index raw %.3f, prepared %.3f" % (s, found["raw"], found["prepared"]))
        if not found["prepared"] >= 0.95:
            failures.append("S %d: the pipeline's groups reach an adjusted Rand index of %.3f" % (s, found["prepared"]))
        if round(found["raw"], 2) != raw_index:
            failures.append("S %d: the raw files' index is %.3f, recorded %.2f" % (s, found["raw"], raw_index))
if failures:
    print("\n".join(failures))
    sys.exit(1)
