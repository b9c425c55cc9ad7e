"""lagscan.report without a browser: what it reads a set as, and where its
page lands, each as lagscan-matrix --report does it."""

import os

import numpy as np
import pytest

import lagscan
from conftest import BUILD, run, write_xy

S = 5
WAVES = {
    "slow": np.sin(np.arange(40) / 4.0),
    "quick": np.sin(np.arange(40) / 1.5),
    "ramp": np.arange(40) / 40.0,
}


def test_a_mapping_is_names_to_values_as_matrix_reads_it(tmp_path):
    lagscan.report(WAVES, S, tmp_path / "mapping.html")
    lagscan.report(list(WAVES.values()), S, tmp_path / "listed.html", names=list(WAVES))
    page = (tmp_path / "mapping.html").read_bytes()
    assert page == (tmp_path / "listed.html").read_bytes()
    assert b'"quick"' in page


def test_a_mapping_to_paths_reads_the_files_under_its_names(tmp_path):
    files = {name: write_xy(tmp_path / ("%s.xy" % k), values) for k, (name, values) in enumerate(WAVES.items())}
    lagscan.report(files, S, tmp_path / "mapping.html")
    lagscan.report(list(files.values()), S, tmp_path / "listed.html", names=list(files))
    assert (tmp_path / "mapping.html").read_bytes() == (tmp_path / "listed.html").read_bytes()
    # Given names, they win over the mapping's.
    lagscan.report(files, S, tmp_path / "named.html", names=["x", "y", "z"])
    assert b'"slow"' not in (tmp_path / "named.html").read_bytes()


# name: the links made in the folder, the target named last leading, link by
# link, to sub/real.html (which exists or not)
CHAINS = {
    "one link": ([("page.html", "sub/real.html")], True),
    "a link to a link": ([("inner.html", "sub/real.html"), ("page.html", "inner.html")], True),
    "a link to no file yet": ([("page.html", "sub/real.html")], False),
}


@pytest.mark.parametrize("face", ["python", "command"])
@pytest.mark.parametrize("chain", CHAINS)
def test_a_link_as_the_target_is_written_through_and_stays_a_link(tmp_path, face, chain):
    names = []
    for k, values in enumerate(WAVES.values()):
        names.append("%d.xy" % k)
        write_xy(tmp_path / names[-1], values)
    command = [os.path.join(BUILD, "lagscan-matrix"), "--quiet"]
    done = run([*command, "--report", "plain.html", str(S), *names], cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    page = (tmp_path / "plain.html").read_bytes()

    links, exists = CHAINS[chain]
    (tmp_path / "sub").mkdir()
    if exists:
        (tmp_path / "sub" / "real.html").write_text("an earlier page\n")
    for link, leads_to in links:
        os.symlink(leads_to, tmp_path / link)
    if face == "python":
        lagscan.report([str(tmp_path / name) for name in names], S, tmp_path / "page.html", names=names)
    else:
        done = run([*command, "--report", "page.html", str(S), *names], cwd=tmp_path)
        assert done.returncode == 0, done.stderr
    for link, _ in links:
        assert os.path.islink(tmp_path / link), link
    assert (tmp_path / "sub" / "real.html").read_bytes() == page
    assert os.listdir(tmp_path / "sub") == ["real.html"]  # no temporary file stays
