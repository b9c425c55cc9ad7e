"""Sets of items as the calls take them: values, paths or names -> either;
the tables labelled with the names."""

from __future__ import annotations

import importlib
import os
from typing import Any, List, Mapping, NamedTuple, Optional, cast

import numpy as np
import numpy.typing as npt

from ._files import read_xy
from ._types import Item, Items, PathLike, Table


def _values(item: Item) -> npt.ArrayLike:
    if isinstance(item, (str, bytes, os.PathLike)):
        return read_xy(item)
    return item


def _is_path(item: object) -> bool:
    return isinstance(item, (str, bytes, os.PathLike))


class _Set(NamedTuple):
    values: List[npt.ArrayLike]
    names: Optional[List[str]]  # with a mapping or paths: the labels of the tables


def _set(items: Items, what: str = "items") -> _Set:
    if _is_path(items):
        raise TypeError("%s must be a sequence of arrays or paths, not one path" % what)
    if isinstance(items, Mapping):
        return _Set([_values(item) for item in items.values()], [str(name) for name in items])
    if isinstance(items, np.ndarray):
        if items.ndim != 2:
            raise ValueError("%s as one array must be two-dimensional (a row an item), not %d-dimensional"
                             % (what, items.ndim))
        return _Set(list(items), None)
    listed = list(items)
    names: Optional[List[str]] = None
    if listed and all(_is_path(i) for i in listed):
        names = [os.fsdecode(cast(PathLike, item)) for item in listed]
    return _Set([_values(item) for item in listed], names)


def _pandas() -> Any:
    # Imported by name: pandas is optional, and carries no type stubs.
    try:
        return importlib.import_module("pandas")
    except ImportError:
        return None


def _labelled(values: npt.NDArray[Any], rows: Optional[List[str]], columns: Optional[List[str]]) -> Table:
    """A DataFrame (or, for one axis, a Series) labelled with the names,
    when there are names and pandas; else the array."""
    if rows is None and columns is None:
        return values
    pandas = _pandas()
    if pandas is None:
        return values
    if values.ndim == 1:
        return pandas.Series(values, index=rows if rows is not None else columns)
    return pandas.DataFrame(values, index=rows, columns=columns)


def _table_array(table: Any) -> npt.NDArray[np.float64]:
    values = np.asarray(table, dtype=np.float64)
    if values.ndim != 2 or values.shape[0] != values.shape[1]:
        raise ValueError("table must be a square two-dimensional array, not of shape %s" % (values.shape,))
    return values
