"""Data files, read as the ``lagscan`` command reads them; the loader's
refusals as Python exceptions."""

from __future__ import annotations

import errno as _errno
import os
import stat as _stat
import sys
from typing import Any, Optional, Tuple, overload

if sys.version_info >= (3, 8):
    from typing import Literal
else:  # pragma: no cover
    from typing_extensions import Literal

import numpy as np
import numpy.typing as npt

from . import _lagscan
from ._types import PathLike


class DataFileError(ValueError):
    """A data file that could be opened but not used: an unclosed comment
    block, or a file too large to load.

    Attributes:
        filename: the path as it was given.
        reason: the loader's words for the fault, as the command prints them.
    """

    def __init__(self, message: str, filename: Optional[str] = None, reason: Optional[str] = None) -> None:
        super().__init__(message)
        self.filename = filename
        self.reason = reason


def _file_error(failure: _lagscan.FileFailure, path: PathLike) -> Exception:
    """The Python exception for a file the loader refused.

    The loader opens its files for reading only (the command opens them for
    update), so read-only files are read. Why a file was refused is read
    from the file system after the fact: the OSError kind follows the errno
    that opening the file would give (FileNotFoundError, PermissionError,
    IsADirectoryError...).
    """
    _, _, reason = failure.args
    filename = os.fsdecode(path)
    if reason in ("File too large", "Unclosed comment block"):
        return DataFileError("%s: %r" % (reason, filename), filename, reason)
    try:
        status = os.stat(filename)
    except OSError as e:
        code: Optional[int] = e.errno
    else:
        if _stat.S_ISDIR(status.st_mode):
            code = _errno.EISDIR
        elif not os.access(filename, os.R_OK):
            code = _errno.EACCES
        else:
            code = None
    # OSError picks the subclass of the errno itself.
    return OSError(code, reason, filename)


@overload
def read_xy(path: PathLike, x: Literal[False] = ...) -> npt.NDArray[np.float64]: ...
@overload
def read_xy(path: PathLike, x: Literal[True]) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
@overload
def read_xy(path: PathLike, x: bool) -> Any: ...


def read_xy(path: PathLike, x: bool = False) -> Any:
    """The y values of a data file, read as the ``lagscan`` command reads it.

    A data file holds x y pairs of numbers separated by blanks, tabs or line
    ends, with ``'`` line comments and ``/* */`` block comments; the second
    number of each pair is kept.

    Args:
        path: the file (str, bytes or os.PathLike; bytes reach the file
            system as they are, UTF-8 or not).
        x: also return the first number of each pair, converted as the y
            are (a last x without its y gives a y of 0).

    Returns:
        A new 1-D float64 array of the y; with ``x=True`` the tuple (x, y)
        of two such arrays of one length.

    Raises:
        FileNotFoundError, PermissionError, IsADirectoryError (OSError kinds):
            the file cannot be opened for reading; ``filename`` holds the
            path.
        DataFileError: an unclosed comment block, or a file too large.
    """
    name = os.fsencode(os.fspath(path))
    try:
        return _lagscan.read_values(name, bool(x))
    except _lagscan.FileFailure as failure:
        raise _file_error(failure, path) from None
