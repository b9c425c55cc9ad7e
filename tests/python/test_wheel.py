"""The module as a Python user installs it: the sdist, the wheel pip builds
from it through the project's CMake, installed into a fresh virtual
environment (numpy from the system's site folder), and the whole test suite
run against that copy.

Its folders are fixed, under the build folder, so that CMake's objects (and
the compiler cache) serve the next run; the environment is made anew each
time."""

import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import zipfile
from pathlib import Path

import pytest

from conftest import BUILD

SOURCE = Path(__file__).resolve().parents[2]
WORK = Path(BUILD) / "python-wheel"
VENV = WORK / "venv"
PYTHON = VENV / "bin" / "python"
# Building the library on a busy machine takes minutes; the suite about one.
BUILD_SECONDS = 1500
SUITE_SECONDS = 900


def run(arguments, seconds, **kwargs):
    done = subprocess.run([str(argument) for argument in arguments], capture_output=True, text=True,
                          timeout=seconds, **kwargs)
    assert done.returncode == 0, "%s\n%s\n%s" % (" ".join(map(str, arguments)), done.stdout[-3000:],
                                                   done.stderr[-5000:])
    return done


def cmake_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(lagscan VERSION ([0-9.]+)", text).group(1)


def package_sources():
    return sorted(path.relative_to(SOURCE / "python").as_posix() for path in (SOURCE / "python/lagscan").rglob("*")
                  if path.suffix in (".py", ".pyi") or path.name == "py.typed")


def site_packages():
    done = run([PYTHON, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"], 30)
    return done.stdout.strip()


@pytest.fixture(scope="module")
def sdist():
    shutil.rmtree(WORK / "dist", ignore_errors=True)
    run([sys.executable, "-m", "build", "--sdist", "--no-isolation", "--outdir", WORK / "dist", SOURCE], 300)
    (archive,) = (WORK / "dist").glob("*.tar.gz")
    return archive


@pytest.fixture(scope="module")
def wheel(sdist):
    shutil.rmtree(WORK / "src", ignore_errors=True)
    with tarfile.open(sdist) as tar:
        tar.extractall(WORK / "src")
    (unpacked,) = (WORK / "src").iterdir()
    shutil.rmtree(VENV, ignore_errors=True)
    run([sys.executable, "-m", "venv", "--system-site-packages", VENV], 120)
    # pip's own isolated build: the backend needs nothing from an index, so
    # none is given.
    run([PYTHON, "-m", "pip", "wheel", "--no-deps", "--no-index", "-w", WORK / "dist",
         "--config-settings", "build-dir=%s" % (WORK / "cmake"), unpacked], BUILD_SECONDS)
    (built,) = (WORK / "dist").glob("*.whl")
    run([PYTHON, "-m", "pip", "install", "--no-index", built], 300)
    return built


def test_the_sdist_holds_every_source_file_and_the_metadata(sdist):
    top = "lagscan-%s/" % cmake_version()
    with tarfile.open(sdist) as tar:
        names = tar.getnames()
        info = tar.extractfile(top + "PKG-INFO").read().decode()
    assert all(name.startswith(top) for name in names)
    names = {name[len(top):] for name in names}
    for needed in ["CMakeLists.txt", "pyproject.toml", "LICENSE", "python/binding.cpp", "api/CMakeLists.txt",
                   "python/backend/lagscan_backend.py", "docs/python.md"] + ["python/" + p for p in package_sources()]:
        assert needed in names, needed
    assert not any(name.startswith(("build/", "build-")) or "__pycache__" in name for name in names)
    if shutil.which("git") and (SOURCE / ".git").exists():
        listed = run(["git", "-C", SOURCE, "ls-files", "--cached", "--others", "--exclude-standard"], 60)
        assert names - {"PKG-INFO"} == {name for name in listed.stdout.splitlines() if (SOURCE / name).is_file()}
    assert "\nVersion: %s\n" % cmake_version() in info


def test_the_wheel_holds_the_package_the_extension_and_the_metadata(wheel):
    version = cmake_version()
    extension = "lagscan/_lagscan" + sysconfig.get_config_var("EXT_SUFFIX")
    dist_info = "lagscan-%s.dist-info/" % version
    assert wheel.name.startswith("lagscan-%s-cp%d%d-" % ((version,) + sys.version_info[:2]))
    with zipfile.ZipFile(wheel) as archive:
        names = sorted(archive.namelist())
        assert names == sorted(package_sources() + [extension] +
                               [dist_info + name for name in ("LICENSE", "METADATA", "RECORD", "WHEEL")])
        for name in package_sources():
            assert archive.read(name) == (SOURCE / "python" / name).read_bytes(), name
        metadata = archive.read(dist_info + "METADATA").decode()
        record = archive.read(dist_info + "RECORD").decode().splitlines()
        for line in record:
            name, digest, size = line.rsplit(",", 2)
            if name == dist_info + "RECORD":
                continue
            data = archive.read(name)
            assert digest == "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            assert int(size) == len(data)
        assert len(record) == len(names)
    head = metadata.split("\n\n", 1)[0].splitlines()
    for field in ["Name: lagscan", "Version: " + version, "License: MIT", "Requires-Python: >=3.9",
                  "Requires-Dist: numpy", "Provides-Extra: pandas", "Provides-Extra: dask", "Provides-Extra: tqdm",
                  'Requires-Dist: pandas; extra == "pandas"', 'Requires-Dist: tqdm; extra == "tqdm"',
                  'Requires-Dist: distributed; extra == "dask"']:
        assert field in head, field


# A liblagscan.so.0 that cannot be loaded, first on the loader's path: the
# installed module must neither need nor map any liblagscan.
USE = r"""
import lagscan, lagscan._lagscan, numpy as np
print(lagscan.__file__)
print(lagscan._lagscan.__file__)
print(lagscan.__version__)
print(repr(lagscan.correlation(np.arange(10.0), np.arange(10.0) ** 2, 3)))
print("liblagscan" in open("/proc/self/maps").read())
"""


def test_the_environment_imports_its_own_self_contained_copy(wheel, tmp_path):
    (tmp_path / "liblagscan.so.0").write_text("not a library\n")
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    env["LD_LIBRARY_PATH"] = str(tmp_path)
    done = run([PYTHON, "-c", USE], 60, env=env, cwd=tmp_path)
    package, extension, version, value, mapped = done.stdout.splitlines()
    assert package == os.path.join(site_packages(), "lagscan", "__init__.py")
    assert os.path.dirname(extension) == os.path.dirname(package)
    assert version == cmake_version()
    assert float(value) == float(run([sys.executable, "-c", "import lagscan, numpy as np; print(repr("
                                      "lagscan.correlation(np.arange(10.0), np.arange(10.0) ** 2, 3)))"], 60,
                                     env=dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"))).stdout)
    assert mapped == "False"


def test_the_suite_passes_against_the_installed_copy(wheel):
    here = Path(__file__).resolve().parent
    files = sorted(str(path) for path in here.glob("test_*.py") if path.name != Path(__file__).name)
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    env["LAGSCAN_INSTALLED_IN"] = site_packages()
    done = subprocess.run([PYTHON, "-m", "pytest", "-q", "-p", "no:cacheprovider", *files], capture_output=True,
                          text=True, timeout=SUITE_SECONDS, env=env, cwd=WORK)
    assert done.returncode == 0, done.stdout[-6000:] + done.stderr[-3000:]
    assert re.search(r"\b\d+ passed\b", done.stdout), done.stdout[-2000:]
