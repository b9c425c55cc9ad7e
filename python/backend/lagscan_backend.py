"""The build backend behind `pip install .` and `python3 -m build` (PEP 517).

The extension is built by the project's own CMake build, for the interpreter
that runs this backend: the same sources, flags and run-time dispatch as
every other build, with the library linked in statically (LAGSCAN_WHEEL). The
backend itself needs the standard library alone (and tomli before Python
3.11), so that building fetches nothing.

One config setting: ``build-dir`` keeps CMake's build folder there, so that
a second build compiles only what changed (``pip wheel -C build-dir=...``,
``python3 -m build -C build-dir=...``); without it a temporary folder is
used and removed.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
from pathlib import Path
from typing import Dict, List, Optional, Tuple

import lagscan_dist

ROOT = Path(__file__).resolve().parents[2]
PACKAGE = ROOT / "python" / "lagscan"

__all__ = ["get_requires_for_build_wheel", "get_requires_for_build_sdist", "prepare_metadata_for_build_wheel",
           "build_wheel", "build_sdist"]


def get_requires_for_build_wheel(config_settings: Optional[Dict[str, str]] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[Dict[str, str]] = None) -> List[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str,
                                     config_settings: Optional[Dict[str, str]] = None) -> str:
    dist_info = lagscan_dist.dist_info_name(ROOT)
    folder = Path(metadata_directory) / dist_info
    folder.mkdir(parents=True, exist_ok=True)
    for name, data, _ in lagscan_dist.dist_info_files(ROOT, wheel_tag()):
        (folder / name).write_bytes(data)
    return dist_info


def build_wheel(wheel_directory: str, config_settings: Optional[Dict[str, str]] = None,
                metadata_directory: Optional[str] = None) -> str:
    build_dir = (config_settings or {}).get("build-dir")
    if build_dir:
        return _wheel_from(Path(build_dir).resolve(), Path(wheel_directory))
    with tempfile.TemporaryDirectory(prefix="lagscan-wheel-") as scratch:
        return _wheel_from(Path(scratch), Path(wheel_directory))


def build_sdist(sdist_directory: str, config_settings: Optional[Dict[str, str]] = None) -> str:
    return lagscan_dist.write_sdist(ROOT, Path(sdist_directory))


def package_files() -> List[Tuple[str, Path]]:
    """Every module, stub and marker of the pure-Python package, as
    (name in the wheel, source): whatever python/lagscan/ holds, so that a
    new module needs no edit here (python/CMakeLists.txt takes the same)."""
    found = [path for path in PACKAGE.rglob("*")
             if path.is_file() and "__pycache__" not in path.parts
             and (path.suffix in (".py", ".pyi") or path.name == "py.typed")]
    return sorted(("lagscan/" + path.relative_to(PACKAGE).as_posix(), path) for path in found)


def wheel_tag() -> str:
    """The interpreter, ABI and platform the extension is built for, as the
    wheel's name gives them."""
    config = sysconfig.get_config_var
    version = "%d%d" % sys.version_info[:2]
    if sys.implementation.name == "cpython":
        interpreter = "cp" + version
        abi = interpreter + ("t" if config("Py_GIL_DISABLED") else "") + ("d" if config("Py_DEBUG") else "")
    else:
        interpreter = {"pypy": "pp"}.get(sys.implementation.name, sys.implementation.name) + version
        abi = _safe(config("SOABI") or "none")
    return "-".join((interpreter, abi, _safe(sysconfig.get_platform())))


def _safe(text: str) -> str:
    return text.replace("-", "_").replace(".", "_")


def _wheel_from(build_dir: Path, wheel_directory: Path) -> str:
    extension = _build_extension(build_dir)
    files = [(name, path.read_bytes(), 0o644) for name, path in package_files()]
    files.append(("lagscan/" + extension.name, extension.read_bytes(), 0o755))
    return lagscan_dist.write_wheel(ROOT, wheel_directory, wheel_tag(), files)


def _build_extension(build_dir: Path) -> Path:
    """Configures the project for this interpreter and builds the module's
    target alone; returns the extension's path."""
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError("building lagscan needs CMake 3.25 or later and a C++20 compiler "
                           "(Debian: apt install cmake g++ python3-dev pybind11-dev)")
    # Release: the optimisation a distribution builds with; the bit-exact
    # flags and the dispatch come with the project's CMakeLists.txt.
    _run([cmake, "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release", "-DLAGSCAN_WHEEL=ON",
          "-DLAGSCAN_PYTHON=ON", "-DLAGSCAN_TESTS=OFF", "-DLAGSCAN_BENCH=OFF",
          "-DPython3_EXECUTABLE=" + sys.executable])
    build = [cmake, "--build", str(build_dir), "--target", "lagscan_python"]
    if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
        build += ["--parallel", str(os.cpu_count() or 1)]
    _run(build)
    extension = build_dir / "python" / "lagscan" / ("_lagscan" + sysconfig.get_config_var("EXT_SUFFIX"))
    if not extension.is_file():
        raise RuntimeError("the build made no %s: was the Python module left out? (see CMake's messages above)"
                           % extension)
    return extension


def _run(command: List[str]) -> None:
    # CMake's output goes to stderr: a frontend may read the hook's stdout.
    sys.stderr.flush()
    done = subprocess.run(command, stdout=sys.stderr.fileno())
    if done.returncode != 0:
        raise RuntimeError("%s failed (exit status %d)" % (" ".join(command), done.returncode))
