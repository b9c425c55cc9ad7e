"""The types the package's signatures share."""

from __future__ import annotations

import os
from typing import Any, Callable, Mapping, Sequence, Union

import numpy.typing as npt

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Item = Union[npt.ArrayLike, PathLike]
#: A set: a sequence of items, the rows of a 2-D array, or names -> items.
Items = Union[Sequence[Item], npt.NDArray[Any], Mapping[str, Item]]
ProgressReport = Callable[[int, int], object]
#: What a table comes back as: an array, or a pandas DataFrame with names.
Table = Any
