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


# ---- a set of 96 files in 6 families ------------------------------------------------
COUNT = 160


@pytest.fixture(scope="module")
def family(tmp_path_factory):
    """96 files, 6 families of 16 shifted noisy waves; the page opened at 6
    groups, and the program's groups file at that cut."""
    folder = tmp_path_factory.mktemp("family")
    rng = random.Random(5)
    names = []
    for k in range(96):
        f = k % 6
        values = [math.sin((t + k // 6) / (3.0 + f) + f) + 0.25 * rng.gauss(0.0, 1.0) for t in range(COUNT)]
        names.append("fam%d-%02d.xy" % (f, k))
        write_xy(folder / names[-1], values)
    run_matrix(["--clusters", "6", "--clusters-out", "g.tsv", "--report", "set.html", "-o", "/dev/null", "11",
                *names], folder)
    return {"folder": folder, "names": names, "page": folder / "set.html", "groups": folder / "g.tsv"}


@pytest.fixture
def page(browser, family):
    if browser.driver.current_url != family["page"].resolve().as_uri():
        browser.open(family["page"])
    browser.api("reset")
    browser.api("setColours", "heat", -1, 0, 1)
    return browser


def test_names_on_the_axes_when_few_enough_rows_are_shown(page, family):
    names = family["names"]
    order = page.api("order")
    note = page.driver.find_element("id", "names-note")
    # 96 rows of 640 pixels: under 8 a row, so no names, and the note says
    # how to see them.
    assert page.api("axisNames") == [[], []]
    assert "80 rows or fewer" in note.text and "hover" in note.text
    cases = [  # rows r0..r1, columns c0..c1 of the leaf order
        (0, 80, 0, 80), (10, 34, 50, 51), (0, 96, 16, 40), (95, 96, 0, 1),
    ]
    for r0, r1, c0, c1 in cases:
        page.api("zoom", r0, r1, c0, c1)
        rows, columns = page.api("axisNames")
        assert rows == ([names[i] for i in order[r0:r1]] if r1 - r0 <= 80 else [])
        assert columns == ([names[i] for i in order[c0:c1]] if c1 - c0 <= 80 else [])
    # Each row's name sits beside its row.
    page.api("zoom", 8, 32, 8, 32)
    boxes = page.driver.execute_script(
        "return Array.from(document.getElementById('row-names').children, (e) => {"
        " const b = e.getBoundingClientRect(); return (b.top + b.bottom) / 2; });")
    for p, middle in enumerate(boxes):
        cell = page.api("cellCentre", order[8 + p], order[8])
        assert abs(cell["y"] - middle) < 2, p
    # And each column's below its column, visible there (not clipped: the
    # name is what the window shows at its middle).
    page.driver.execute_script("document.getElementById('column-names').scrollIntoView({block: 'center'})")
    boxes = page.driver.execute_script(
        "return Array.from(document.getElementById('column-names').children, (e) => {"
        " const b = e.getBoundingClientRect(); const x = (b.left + b.right) / 2; const y = (b.top + b.bottom) / 2;"
        " return [x, document.elementFromPoint(x, y) === e]; });")
    assert len(boxes) == 24
    for p, (middle, seen) in enumerate(boxes):
        cell = page.api("cellCentre", order[8], order[8 + p])
        assert abs(cell["x"] - middle) < 2 and seen, p
    assert note.text == ""
    page.screenshot("names-on-axes.png")


# A canvas's pixel at (x, y) as [r, g, b, a].
PIXEL = """
const d = document.getElementById(arguments[0]).getContext('2d').getImageData(arguments[1], arguments[2], 1, 1).data;
return Array.from(d);
"""


def map_pixel(page, i, j):
    """The map's pixel at the centre of the cell of files i and j."""
    centre = page.api("cellCentre", i, j)
    box = page.driver.execute_script("const b = document.getElementById('map').getBoundingClientRect();"
                                     " return [b.left, b.top];")
    return page.driver.execute_script(PIXEL, "map", int(centre["x"] - box[0]), int(centre["y"] - box[1]))[:3]


def near(colour, hexcode, within=2):
    want = [int(hexcode[k:k + 2], 16) for k in (0, 2, 4)]
    return max(abs(a - b) for a, b in zip(colour, want)) <= within


def test_the_colour_scale_takes_a_palette_a_range_and_a_centre(page, family):
    order = page.api("order")
    a = order[0]
    # The diagonal is 1: the heat map's red by default, orange in the
    # colour-blind-safe palette.
    assert near(map_pixel(page, a, a), "b2182b")
    select = page.driver.find_element("id", "palette")
    select.find_element("css selector", "option[value=safe]").click()
    page.drawn()
    assert page.api("colours")["palette"] == "safe"
    assert near(map_pixel(page, a, a), "e66101")
    # A pair's value at the centre is white; at the low end the low colour.
    b = next(j for j in order if page.api("value", a, j) < 0.5)
    v = page.api("value", a, b)
    cases = [  # low, centre, high, the pair's colour
        (v - 1, v, v + 0.5, "f7f7f7"), (v, v + 0.1, 1, "5e3c99"), (v - 0.2, v - 0.1, v, "e66101"),
    ]
    for low, centre, high, colour in cases:
        page.api("setColours", "safe", low, centre, high)
        assert near(map_pixel(page, a, b), colour), (low, centre, high)
    # A scale that cannot be drawn is refused in place and the map stays.
    before = map_pixel(page, a, b)
    box = page.driver.find_element("id", "scale-centre")
    box.clear()
    box.send_keys("5\n")
    page.driver.find_element("id", "scale-low").click()
    page.drawn()
    assert page.driver.find_element("id", "scale-note").text == "The colour scale needs low < centre < high."
    assert page.api("colours")["centre"] == v - 0.1
    assert map_pixel(page, a, b) == before


def test_the_exports_give_the_groups_the_rows_shown_and_the_view(page, family):
    names = family["names"]
    # At the run's cut the groups are the program's groups file, byte for byte.
    assert page.api("exportGroups") == family["groups"].read_text()
    page.driver.find_element("id", "clusters").clear()
    page.driver.find_element("id", "clusters").send_keys("3\n")
    page.drawn()
    three = page.api("exportGroups").splitlines()
    assert three[0] == "file\tcluster\tsize\trepresentative"
    assert sorted({row.split("\t")[1] for row in three[1:]}) == ["1", "2", "3"]
    assert sorted(row.split("\t")[0] for row in three[1:]) == sorted(names)
    order = page.api("order")
    page.api("zoom", 20, 31, 0, 96)
    assert page.api("exportSelection") == "".join(names[i] + "\n" for i in order[20:31])
    # The PNG: the columns' tree (90 high) above, the rows' (160 wide) left,
    # then the map, pixel for pixel.
    url = page.api("exportPng")
    assert url.startswith("data:image/png;base64,")
    png = base64.b64decode(url.split(",", 1)[1])
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    assert (int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")) == (800, 730)
    decoded = page.driver.execute_async_script(
        "const done = arguments[1]; const img = new Image(); img.onload = () => {"
        " const c = document.createElement('canvas'); c.width = img.width; c.height = img.height;"
        " const g = c.getContext('2d'); g.drawImage(img, 0, 0);"
        " const m = document.getElementById('map').getContext('2d').getImageData(0, 0, 640, 640).data;"
        " const p = g.getImageData(160, 90, 640, 640).data; let differ = 0;"
        " for (let k = 0; k < m.length; k += 4) if (m[k] !== p[k] || m[k + 1] !== p[k + 1] || m[k + 2] !== p[k + 2]) ++differ;"
        " const t = g.getImageData(160, 0, 640, 90).data; let inked = 0;"
        " for (let k = 0; k < t.length; k += 4) if (t[k] < 250) ++inked;"
        " done([differ, inked]); }; img.src = arguments[0];", url)
    differ, inked = decoded
    # The map under the group lines only differs where a line is drawn.
    assert differ < 640 * 640 // 20
    assert inked > 100


# Which of the group colours a dendrogram canvas shows.
TREE_COLOURS = """
const c = document.getElementById(arguments[0]);
const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
const seen = new Set();
for (let k = 0; k < d.length; k += 4) {
  if (d[k + 3] === 255) seen.add([d[k], d[k + 1], d[k + 2]].map((x) => x.toString(16).padStart(2, '0')).join(''));
}
return Array.from(seen).filter((h) => arguments[1].includes(h)).sort();
"""
GROUP_COLOURS = ["1f77b4", "ff7f0e", "2ca02c", "d62728", "9467bd", "8c564b"]


def test_the_columns_dendrogram_follows_the_columns_shown(page, family):
    page.driver.find_element("id", "clusters").clear()
    page.driver.find_element("id", "clusters").send_keys("6\n")
    groups = page.api("groups")
    assert len(groups["sizes"]) == 6
    colours = GROUP_COLOURS[:6]
    assert page.driver.execute_script(TREE_COLOURS, "column-tree", colours) == sorted(colours)
    assert page.driver.execute_script(TREE_COLOURS, "tree", colours) == sorted(colours)
    # Columns zoomed to one group: the columns' tree shows that group's
    # colour alone, the rows' tree (all rows) every group's.
    order = page.api("order")
    g = groups["groupOf"][order[0]]
    end = next(p for p in range(96) if groups["groupOf"][order[p]] != g)
    page.api("zoom", 0, 96, 0, end)
    assert page.driver.execute_script(TREE_COLOURS, "column-tree", colours) == [colours[g]]
    assert page.driver.execute_script(TREE_COLOURS, "tree", colours) == sorted(colours)
    # A click on the columns' tree near its root zooms both axes to a branch.
    page.api("reset")
    page.driver.execute_script("document.getElementById('column-tree').scrollIntoView({block: 'center'})")
    box = page.driver.execute_script("const b = document.getElementById('column-tree').getBoundingClientRect();"
                                     " return [b.left, b.top, b.width, b.height];")
    page.pointer(("move", box[0] + 5, box[1] + box[3] - 6), ("click",))
    view = page.api("view")
    assert view["c0"] == 0 and view["r0"] == 0 and 1 < view["c1"] < 96 and view["c1"] == view["r1"]


def test_report_and_lag_profile_take_center(browser, tmp_path):
    # Files on baselines 1,000 apart: centred, the page shows and correlates
    # their shapes; Python's page is the program's --center page, and
    # lag_profile(center=True) is the page's profile to the bit.
    rng = random.Random(9)
    names = []
    arrays = []
    for k in range(6):
        values = [1000.0 * k + math.sin((t + k) / 4.0) + 0.1 * rng.gauss(0.0, 1.0) for t in range(200)]
        names.append("b%d.xy" % k)
        arrays.append(values)
        write_xy(tmp_path / names[-1], values)
    run_matrix(["--center", "--report", "cli.html", "-o", "/dev/null", "11", *names], tmp_path)
    lagscan.report([tmp_path / name for name in names], 11, tmp_path / "py.html", names=names, center=True)
    assert (tmp_path / "py.html").read_bytes() == (tmp_path / "cli.html").read_bytes()
    lagscan.report([tmp_path / name for name in names], 11, tmp_path / "plain.html", names=names)
    assert (tmp_path / "plain.html").read_bytes() != (tmp_path / "cli.html").read_bytes()
    browser.open(tmp_path / "py.html")
    assert "centred" in browser.driver.find_element("id", "summary").text
    for i, j in ((0, 1), (2, 5), (4, 3)):
        centred = lagscan.lag_profile(arrays[i], arrays[j], 11, center=True)
        plain = lagscan.lag_profile(arrays[i], arrays[j], 11)
        shown = browser.api("profile", i, j)
        assert bits(shown["normalised"]) == bits(centred.normalised)
        assert shown["bestLag"] == centred.best_lag
        assert bits(plain.normalised) != bits(centred.normalised)
        # Centred first by hand, the profile is the same but for the mean's
        # last bits.
        a = [v - sum(arrays[i]) / 200 for v in arrays[i]]
        b = [v - sum(arrays[j]) / 200 for v in arrays[j]]
        by_hand = lagscan.lag_profile(a, b, 11)
        assert max(abs(x - y) for x, y in zip(by_hand.normalised, centred.normalised)) < 1e-9
