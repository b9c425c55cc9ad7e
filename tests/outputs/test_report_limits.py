"""The report page at its limits in Chromium: a pair whose window reaches
every lag of long signals (the profile keeps to its budget of products and
says so), thousands of groups (the map stays readable, the groups' table
is paged), long member lists that open, the cut's controls in step and
refusals said in place, and the pair's numbers explained."""

from __future__ import annotations


import numpy as np
import pytest

import lagscan
from conftest import bits, run_matrix, write_xy

LONG = 8192
# A window that reaches every lag of two files of LONG values, as any wider
# one does (the program builds the window itself, so the widest, 2^30 - 1,
# would cost this test a minute without changing the page).
WIDE = 2 * LONG - 1


PROFILE = """
const p = window.lagscanReport.profile(arguments[0], arguments[1]);
const hex = (v) => { const b = new Uint8Array(new Float64Array([v]).buffer);
                     return Array.from(b, (x) => x.toString(16).padStart(2, '0')).join(''); };
return {lags: p.lags, normalised: p.normalised.map(hex), bestLag: p.bestLag, reach: p.reach,
        fullReach: p.fullReach, products: p.products, budget: window.lagscanReport.clickBudget};
"""


def text(browser, element_id: str) -> str:
    return browser.driver.find_element("id", element_id).text


@pytest.fixture(scope="module")
def long_pair(tmp_path_factory):
    folder = tmp_path_factory.mktemp("long")
    rng = np.random.default_rng(5)
    t = np.arange(LONG)
    wave = np.sin(t / 40.0) + 0.3 * rng.standard_normal(LONG)
    write_xy(folder / "a.xy", wave)
    write_xy(folder / "b.xy", np.roll(wave, 3) + 0.1 * rng.standard_normal(LONG))
    run_matrix(["--report", "long.html", str(WIDE), "a.xy", "b.xy"], folder)
    return folder


def test_a_pair_of_long_signals_keeps_its_profile_to_the_budget_and_says_so(browser, long_pair):
    browser.open(long_pair / "long.html")
    x, y = browser.cell(0, 1)
    browser.pointer(("move", x, y), ("click",))
    assert browser.api("shown")["j"] == 1
    shown = browser.driver.execute_script(PROFILE, 0, 1)
    budget = shown["budget"]
    # The widest reach whose products (both own sums, lag 0, then n - |m|
    # for each of lags -m and m) fit the budget, counted lag by lag.
    products = 2 * LONG + LONG
    reach = 0
    while products + 2 * (LONG - (reach + 1)) <= budget:
        products += 2 * (LONG - (reach + 1))
        reach += 1
    assert 0 < reach < LONG - 1
    assert shown["fullReach"] == LONG - 1
    assert shown["reach"] == reach
    assert shown["lags"] == list(range(-reach, reach + 1))
    assert shown["products"] <= budget
    # The lags computed are the library's, to the bit, and the best of them
    # wins: here the shift of 3 samples, well within them.
    library = lagscan.lag_profile(lagscan.read_xy(long_pair / "a.xy"), lagscan.read_xy(long_pair / "b.xy"), WIDE)
    middle = LONG - 1
    assert shown["normalised"] == bits(library.normalised[middle - reach:middle + reach + 1])
    assert shown["bestLag"] == library.best_lag == 3
    words = text(browser, "pair-words")
    assert "Lag 3 wins" in words
    assert ("Shown: lags %d to %d of the window's %d to %d, as many as %d products allow"
            % (-reach, reach, -(LONG - 1), LONG - 1, budget)) in words


@pytest.fixture(scope="module")
def many_groups(tmp_path_factory):
    """2,600 files of noise: at 0.9 nearly every file is a group of its own."""
    folder = tmp_path_factory.mktemp("many")
    rng = np.random.default_rng(17)
    np.save(folder / "noise.npy", rng.standard_normal((2600, 16)))
    (folder / "noise.names").write_text("".join("n%04d\n" % k for k in range(2600)))
    run_matrix(["--fast", "--cluster-at", "0.9", "--report", "many.html", "3", "noise.npy"], folder)
    return folder


# The pixels of the map's overlay that hold anything (the separators here:
# the pointer is kept off the map).
OVERLAY_PIXELS = """
const c = document.getElementById('map-overlay');
const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
let n = 0;
for (let k = 3; k < d.length; k += 4) if (d[k] > 0) ++n;
return n;
"""


def test_thousands_of_groups_leave_the_map_readable_and_the_table_paged(browser, many_groups):
    browser.open(many_groups / "many.html")
    driver = browser.driver
    browser.pointer(("move", 5, 5))
    sizes = browser.api("groups")["sizes"]
    assert len(sizes) > 2500
    assert text(browser, "groups-count") == "%d groups" % len(sizes)
    # No group is 4 pixels wide on the map: no separator is drawn.
    assert driver.execute_script(OVERLAY_PIXELS) == 0
    # The table shows 50 groups at a time.
    rows = lambda: driver.execute_script(  # noqa: E731
        "return Array.from(document.querySelectorAll('#groups-body tr'), (r) => r.cells[0].textContent);")
    assert rows() == [str(g) for g in range(1, 51)]
    assert text(browser, "groups-shown") == "groups 1-50 of %d" % len(sizes)
    assert driver.find_element("id", "groups-pages").is_displayed()
    driver.find_element("id", "groups-next").click()
    browser.drawn()
    assert rows() == [str(g) for g in range(51, 101)]
    driver.find_element("id", "groups-previous").click()
    browser.drawn()
    assert rows()[0] == "1"
    assert driver.execute_script("return document.body.scrollHeight") < 5000
    # A cut into 3 groups draws their separators again.
    box = driver.find_element("id", "clusters")
    box.clear()
    box.send_keys("3\n")
    browser.drawn()
    assert len(browser.api("groups")["sizes"]) == 3
    assert driver.execute_script(OVERLAY_PIXELS) > 0


@pytest.fixture(scope="module")
def families(tmp_path_factory):
    """20 files in two families of 10 (a sine and a sawtooth, with noise)."""
    folder = tmp_path_factory.mktemp("families")
    rng = np.random.default_rng(23)
    t = np.arange(64)
    names = []
    for k in range(20):
        wave = np.sin(t / 4.0) if k % 2 == 0 else (t % 9) / 9.0 - 0.5
        names.append("f%02d.xy" % k)
        write_xy(folder / names[-1], wave + 0.05 * rng.standard_normal(64))
    run_matrix(["--clusters", "2", "--report", "families.html", "9", *names], folder)
    return {"folder": folder, "names": names}


@pytest.fixture
def family_page(browser, families):
    browser.open(families["folder"] / "families.html")
    return browser


def set_box(browser, element_id: str, value: str) -> None:
    box = browser.driver.find_element("id", element_id)
    box.clear()
    box.send_keys(value + "\n")
    browser.driver.execute_script("document.getElementById(arguments[0]).dispatchEvent(new Event('change'))",
                                  element_id)
    browser.drawn()


def controls(browser):
    driver = browser.driver
    return driver.execute_script(
        "return [document.getElementById('threshold').value, document.getElementById('threshold-value').value,"
        " document.getElementById('clusters').value];")


def test_the_cut_controls_stay_in_step(family_page):
    # Opened at the run's --clusters 2: the slider and its box at a
    # threshold that gives the same 2 groups.
    slider, box, k = controls(family_page)
    assert k == "2" and slider == box
    assert family_page.api("groupsAt", float(box)) == family_page.api("groups")
    assert text(family_page, "groups-count") == "2 groups"
    # Two groups need no pages.
    assert not family_page.driver.find_element("id", "groups-pages").is_displayed()
    for asked in ("4", "7", "1"):
        set_box(family_page, "clusters", asked)
        slider, box, k = controls(family_page)
        assert k == asked
        assert len(family_page.api("groups")["sizes"]) == int(asked)
        assert family_page.api("groupsAt", float(box)) == family_page.api("groups")
        assert abs(float(slider) - float(box)) <= 0.0005  # the slider's steps are of 0.001
    set_box(family_page, "threshold-value", "0.5")
    slider, box, k = controls(family_page)
    assert (slider, box) == ("0.5", "0.5")
    assert k == str(len(family_page.api("groups")["sizes"]))


@pytest.mark.parametrize("box, typed, said", [
    ("clusters", "0", "The number of groups must be a whole number from 1 to 20: 0 is not."),
    ("clusters", "21", "The number of groups must be a whole number from 1 to 20: 21 is not."),
    ("clusters", "2.5", "The number of groups must be a whole number from 1 to 20: 2.5 is not."),
    ("threshold-value", "1.5", "The threshold must be a similarity from -1 to 1: 1.5 is not."),
    ("threshold-value", "-3", "The threshold must be a similarity from -1 to 1: -3 is not."),
])
def test_a_cut_that_cannot_be_made_is_refused_in_place(family_page, box, typed, said):
    before = family_page.api("groups")
    set_box(family_page, box, typed)
    assert text(family_page, "cut-note") == said
    assert family_page.api("groups") == before
    # A cut that can be made clears the refusal.
    set_box(family_page, "clusters", "3")
    assert text(family_page, "cut-note") == ""
    assert len(family_page.api("groups")["sizes"]) == 3


def test_a_long_member_list_opens_whole(family_page, families):
    driver = family_page.driver
    members = driver.execute_script("return document.querySelector('#groups-body tr').cells[3].textContent")
    assert members.endswith(" and 4 more")
    driver.find_element("css selector", "#groups-body button.more").click()
    family_page.drawn()
    cell = driver.execute_script("return document.querySelector('#groups-body tr').cells[3].textContent")
    group = family_page.api("groups")
    first = [families["names"][i] for i, g in enumerate(group["groupOf"]) if g == 0]
    assert cell == ", ".join(first)
    assert len(first) == 10
    assert driver.find_elements("css selector", "#groups-body tr:first-child button.more") == []


def test_the_pair_panel_explains_its_numbers(family_page):
    family_page.api("show", 0, 2)
    explained = family_page.driver.find_element("id", "pair-explain")
    assert explained.is_displayed()
    assert "so it can be higher than any one lag's bar" in explained.text
