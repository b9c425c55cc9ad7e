"""The wheel's build backend (python/backend/) on small trees of its own:
the metadata it writes from pyproject.toml and CMakeLists.txt, what it puts
into an sdist, and archives that depend on their files alone. (The wheel
itself is built and installed by test_wheel.py.)"""

import sys
import tarfile
import zipfile
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "python" / "backend"))
import lagscan_backend  # noqa: E402
import lagscan_dist  # noqa: E402

PYPROJECT = """[project]
name = "lagscan"
dynamic = ["version"]
description = "d"
readme = "README.md"
license = { text = "MIT" }
requires-python = ">=3.9"
dependencies = ["numpy"]
%s
[project.optional-dependencies]
old = ["tomli; python_version < '3.11'"]
"""


@pytest.fixture
def tree(tmp_path):
    """A project as the backend reads it; extra lines go into [project]."""
    def make(extra="", cmake="project(lagscan VERSION 1.20.3 LANGUAGES CXX)\n"):
        (tmp_path / "pyproject.toml").write_text(PYPROJECT % extra)
        (tmp_path / "CMakeLists.txt").write_text("cmake_minimum_required(VERSION 3.25)\n" + cmake)
        (tmp_path / "README.md").write_text("# the page\n")
        (tmp_path / "LICENSE").write_text("licence\n")
        return tmp_path
    return make


def test_the_version_is_the_cmake_projects_and_the_extras_keep_their_markers(tree):
    text = lagscan_dist.metadata(tree())
    head, body = text.split("\n\n", 1)
    assert "Version: 1.20.3" in head.splitlines()
    assert "Requires-Dist: tomli; (python_version < '3.11') and extra == \"old\"" in head.splitlines()
    assert body == "# the page\n"


@pytest.mark.parametrize("extra, cmake, message", [
    ('urls = { home = "x" }\n', None, "no metadata for urls"),
    ('version = "1.0"\n', None, "the version is CMakeLists.txt's"),
    ("", "project(lagscan LANGUAGES CXX)\n", "no `project(lagscan VERSION"),
])
def test_what_the_backend_cannot_write_faithfully_stops_it(tree, extra, cmake, message):
    root = tree(extra) if cmake is None else tree(extra, cmake)
    with pytest.raises(RuntimeError, match=message.replace("(", r"\(")):
        lagscan_dist.metadata(root)


def test_an_sdist_without_git_leaves_out_build_folders_and_writes_one_pkg_info(tree, tmp_path_factory):
    root = tree()
    for name in ["api/a.cpp", "build/x.o", "build-asan/y.o", "python/lagscan/__pycache__/m.pyc",
                 "python/lagscan/m.py", "PKG-INFO"]:
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(name)
    out = tmp_path_factory.mktemp("out")
    name = lagscan_dist.write_sdist(root, out)
    with tarfile.open(out / name) as tar:
        names = tar.getnames()
        info = tar.extractfile("lagscan-1.20.3/PKG-INFO").read().decode()
    assert sorted(names) == sorted("lagscan-1.20.3/" + path for path in [
        "CMakeLists.txt", "LICENSE", "PKG-INFO", "README.md", "api/a.cpp", "pyproject.toml", "python/lagscan/m.py"])
    assert info == lagscan_dist.metadata(root)


def test_a_wheel_depends_on_its_files_alone(tree, tmp_path_factory, monkeypatch):
    monkeypatch.delenv("SOURCE_DATE_EPOCH", raising=False)
    root = tree()
    files = [("lagscan/b.py", b"b", 0o644), ("lagscan/_x.so", b"\x7fELF", 0o755), ("lagscan/a.py", b"a", 0o644)]
    first, second = tmp_path_factory.mktemp("first"), tmp_path_factory.mktemp("second")
    name = lagscan_dist.write_wheel(root, first, "cp311-cp311-linux_x86_64", files)
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "0")  # before zip's times begin: 1980
    assert lagscan_dist.write_wheel(root, second, "cp311-cp311-linux_x86_64", list(reversed(files))) == name
    assert name == "lagscan-1.20.3-cp311-cp311-linux_x86_64.whl"
    assert (first / name).read_bytes() == (second / name).read_bytes()
    with zipfile.ZipFile(first / name) as wheel:
        assert wheel.namelist()[:3] == ["lagscan/_x.so", "lagscan/a.py", "lagscan/b.py"]
        assert wheel.getinfo("lagscan/_x.so").external_attr >> 16 == 0o100755
        assert "Tag: cp311-cp311-linux_x86_64" in wheel.read("lagscan-1.20.3.dist-info/WHEEL").decode()


def test_the_package_is_every_module_stub_and_marker_of_the_source_folder():
    names = [name for name, _ in lagscan_backend.package_files()]
    on_disk = sorted("lagscan/" + path.relative_to(SOURCE / "python/lagscan").as_posix()
                     for path in (SOURCE / "python/lagscan").rglob("*")
                     if path.suffix in (".py", ".pyi") or path.name == "py.typed")
    assert names == on_disk
    assert {"lagscan/__init__.py", "lagscan/_lagscan.pyi", "lagscan/py.typed"} <= set(names)


def test_the_wheel_tag_names_this_interpreter():
    interpreter, abi, platform = lagscan_backend.wheel_tag().split("-")
    assert interpreter == "cp%d%d" % sys.version_info[:2]
    assert abi == interpreter
    assert platform.startswith("linux_")
