"""The files a Python distribution of lagscan is made of: its metadata (from
pyproject.toml, the version from CMakeLists.txt), the wheel and the sdist.

Archives are written in a fixed order. The wheel's times are fixed
(SOURCE_DATE_EPOCH, or 1980), so that the same files make the same wheel; the
sdist keeps each file's own time (no later than SOURCE_DATE_EPOCH when set),
as a build from the unpacked sources goes by them.
"""

from __future__ import annotations

import base64
import gzip
import hashlib
import io
import os
import re
import subprocess
import tarfile
import time
import zipfile
from pathlib import Path
from typing import Any, Dict, List, Tuple

try:
    import tomllib
except ImportError:  # before Python 3.11: pyproject.toml's build requirements bring it
    import tomli as tomllib  # type: ignore[no-redef]

# (name inside the archive, contents, permission bits)
Entry = Tuple[str, bytes, int]

# The keys of [project] that metadata() knows; any other one is an error
# rather than left out of the metadata unnoticed.
KNOWN_KEYS = {"name", "version", "dynamic", "description", "readme", "license", "requires-python", "dependencies",
              "classifiers", "optional-dependencies"}

# What an sdist made without git leaves out: build folders and caches.
NOT_SOURCES = re.compile(r"^(build|build-.*|dist|\.git|__pycache__|fuzz-out|.*\.egg-info)$")


def version(root: Path) -> str:
    """The CMake project's version: the one source of it."""
    text = (root / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(\s*lagscan\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)\b", text, re.MULTILINE)
    if not found:
        raise RuntimeError("no `project(lagscan VERSION x.y.z` in %s" % (root / "CMakeLists.txt"))
    return found.group(1)


def project(root: Path) -> Dict[str, Any]:
    with open(root / "pyproject.toml", "rb") as f:
        table: Dict[str, Any] = tomllib.load(f)["project"]
    unknown = sorted(set(table) - KNOWN_KEYS)
    if unknown:
        raise RuntimeError("pyproject.toml: the build backend writes no metadata for %s" % ", ".join(unknown))
    if table.get("dynamic") != ["version"] or "version" in table:
        raise RuntimeError("pyproject.toml: the version is CMakeLists.txt's (dynamic = [\"version\"])")
    return table


def metadata(root: Path) -> str:
    """The core metadata (PKG-INFO, METADATA), version 2.1."""
    table = project(root)
    fields = [("Metadata-Version", "2.1"), ("Name", table["name"]), ("Version", version(root)),
              ("Summary", table["description"]), ("License", table["license"]["text"]),
              ("Requires-Python", table["requires-python"])]
    fields += [("Classifier", classifier) for classifier in table.get("classifiers", [])]
    fields += [("Requires-Dist", requirement) for requirement in table.get("dependencies", [])]
    for extra, requirements in table.get("optional-dependencies", {}).items():
        fields.append(("Provides-Extra", extra))
        fields += [("Requires-Dist", _for_extra(requirement, extra)) for requirement in requirements]
    readme = table["readme"]
    fields.append(("Description-Content-Type", "text/markdown" if readme.endswith(".md") else "text/plain"))
    head = "".join("%s: %s\n" % field for field in fields)
    return head + "\n" + (root / readme).read_text(encoding="utf-8")


def _for_extra(requirement: str, extra: str) -> str:
    name, _, marker = requirement.partition(";")
    condition = 'extra == "%s"' % extra
    if marker.strip():
        condition = "(%s) and %s" % (marker.strip(), condition)
    return "%s; %s" % (name.strip(), condition)


def dist_info_name(root: Path) -> str:
    return "lagscan-%s.dist-info" % version(root)


def dist_info_files(root: Path, tag: str) -> List[Entry]:
    """METADATA, WHEEL and the licence; RECORD is written with the wheel."""
    wheel = "Wheel-Version: 1.0\nGenerator: lagscan_backend\nRoot-Is-Purelib: false\nTag: %s\n" % tag
    return [("METADATA", metadata(root).encode(), 0o644), ("WHEEL", wheel.encode(), 0o644),
            ("LICENSE", (root / "LICENSE").read_bytes(), 0o644)]


def write_wheel(root: Path, directory: Path, tag: str, files: List[Entry]) -> str:
    """Writes lagscan-VERSION-TAG.whl into directory: files, then the
    dist-info folder with a RECORD of every file's digest. Returns its name."""
    dist_info = dist_info_name(root)
    entries = sorted(files) + [(dist_info + "/" + name, data, mode) for name, data, mode in dist_info_files(root, tag)]
    record = "".join("%s,sha256=%s,%d\n" % (name, _digest(data), len(data)) for name, data, _ in entries)
    entries.append((dist_info + "/RECORD", (record + dist_info + "/RECORD,,\n").encode(), 0o644))
    name = "lagscan-%s-%s.whl" % (version(root), tag)
    directory.mkdir(parents=True, exist_ok=True)
    stamp = time.gmtime(max(_epoch(), 315532800))[:6]  # zip's times begin in 1980
    with zipfile.ZipFile(directory / name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data, mode in entries:
            info = zipfile.ZipInfo(path, date_time=stamp)
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return name


def _digest(data: bytes) -> str:
    return base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def _epoch() -> int:
    return int(os.environ.get("SOURCE_DATE_EPOCH", "0"))


def source_files(root: Path) -> List[str]:
    """The project's files, relative to root: those git knows of (tracked,
    or new and not ignored) in a checkout, else all but build folders."""
    if (root / ".git").exists():
        try:
            listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--cached", "--others",
                                     "--exclude-standard"], capture_output=True, check=True).stdout
            return sorted({name for name in listed.decode().split("\0") if name and (root / name).is_file()})
        except (OSError, subprocess.CalledProcessError):
            pass
    found = []
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = [name for name in subfolders if not NOT_SOURCES.match(name)]
        found += [os.path.relpath(os.path.join(folder, name), root) for name in names]
    return sorted(path.replace(os.sep, "/") for path in found)


def write_sdist(root: Path, directory: Path) -> str:
    """Writes lagscan-VERSION.tar.gz into directory: the whole source tree
    (the wheel is built from it by CMake) and PKG-INFO. Returns its name."""
    top = "lagscan-%s" % version(root)
    directory.mkdir(parents=True, exist_ok=True)
    name = top + ".tar.gz"
    with open(directory / name, "wb") as out, \
            gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=_epoch()) as zipped, \
            tarfile.open(fileobj=zipped, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for path in source_files(root):
            if path == "PKG-INFO":  # an unpacked sdist's: written anew below
                continue
            mode = 0o755 if os.access(root / path, os.X_OK) else 0o644
            _add(tar, top + "/" + path, (root / path).read_bytes(), mode, _clamped((root / path).stat().st_mtime))
        _add(tar, top + "/PKG-INFO", metadata(root).encode(), 0o644, _clamped(time.time()))
    return name


def _clamped(mtime: float) -> int:
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    return min(int(mtime), int(epoch)) if epoch else int(mtime)


def _add(tar: tarfile.TarFile, name: str, data: bytes, mode: int, mtime: int) -> None:
    info = tarfile.TarInfo(name)
    info.size, info.mode, info.mtime = len(data), mode, mtime
    tar.addfile(info, io.BytesIO(data))
