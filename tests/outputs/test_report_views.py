"""The report's second step in Chromium: --against --top pages, names on
the axes, the colour scale's control, the exports and the column
dendrogram. Each asserts what the page shows or produces."""

from __future__ import annotations

import base64
import math
import random

import lagscan
import pytest

from conftest import bits, run_matrix, write_xy

S = 101


def noise(count: int, seed: int):
    rng = random.Random(seed)
    return [rng.gauss(0.0, 1.0) for _ in range(count)]


def test_against_top_holds_the_rows_shown_and_their_exact_lags(browser, tmp_path):
    # 150 files of 8,192 values: all of them would be held as envelopes
    # (lags in steps of 3); the best 10 fit whole, so the page's best lag is
    # the library's -11, not a multiple of the envelope's step.
    count = 8192
    reference = noise(count + 40, 1)
    write_xy(tmp_path / "ref.xy", reference[20:20 + count])
    names = []
    for k in range(150):
        name = "f%03d.xy" % k
        names.append(name)
        values = reference[31:31 + count] if k == 77 else noise(count, 100 + k)
        write_xy(tmp_path / name, values)
    run_matrix(["--against", "ref.xy", "--report", "all.html", str(S), *names], tmp_path)
    out = run_matrix(["--against", "ref.xy", "--top", "10", "--report", "top.html", str(S), *names],
                     tmp_path).stdout.decode()
    browser.open(tmp_path / "all.html")
    assert browser.api("exactSignals") is False
    coarse = browser.api("profile", 0, 78)
    assert (coarse["approximate"], coarse["step"]) == (True, 3)
    size_all = (tmp_path / "all.html").stat().st_size

    browser.open(tmp_path / "top.html")
    # 11 signals whole (8 bytes a value) against 151 envelopes (2 x 4 bytes a
    # run of 3): about a quarter.
    assert (tmp_path / "top.html").stat().st_size < size_all / 3
    rows = browser.driver.execute_script(
        "return Array.from(document.querySelectorAll('#ranked-body tr'), (r) => [r.cells[1].textContent,"
        " r.cells[2].textContent]);")
    expected = [line.split("\t") for line in out.splitlines()[1:]]
    assert len(expected) == 10
    assert rows == expected
    assert browser.api("names") == ["ref.xy"] + [row[0] for row in expected]
    assert browser.api("exactSignals") is True
    summary = browser.driver.find_element("id", "summary").text
    assert summary.startswith("ref.xy against 150 files, the best 10 shown;")
    assert "envelope" not in browser.driver.find_element("id", "notes").text
    # The best match is f077, shown at once with the library's lag to the bit.
    assert rows[0][0] == "f077.xy"
    library = lagscan.lag_profile(reference[20:20 + count], reference[31:31 + count], S)
    assert library.best_lag == -11
    shown = browser.api("shown")
    assert (shown["i"], shown["j"], shown["bestLag"], shown["approximate"]) == (0, 1, -11, False)
    profile = browser.api("profile", 0, 1)
    assert bits(profile["normalised"]) == bits(library.normalised)
    words = browser.driver.find_element("id", "pair-words").text
    assert "-11" in words.replace("\u2212", "-") and "in steps" not in words
