"""The processing of signals before they are compared (docs/prepare.md):
:func:`prepare` on one array, and the ``prepare=`` argument that every
computing function of the module takes, which runs the same steps on each
item (a copy; the items themselves are not changed) before any sum, as
``lagscan-matrix --x-range --baseline --smooth --derivative`` does.

Steps are given as a mapping of the options' names to their texts, or as the
line a processed run records (``"baseline min:101; smooth sg:11:3"``; its
``center``, if any, sets ``center=True``)::

    >>> lagscan.prepare(values, baseline="als:1e5:0.01", smooth="sg:11:3")
    >>> lagscan.matrix(items, 61, prepare={"baseline": "min:101", "smooth": "sg:11:3"})
    >>> lagscan.groups(items, 61, k=12, prepare="baseline min:101; smooth sg:11:3")
"""

from __future__ import annotations

import functools
import inspect
import os
from typing import Any, Callable, Dict, Mapping, Optional, Tuple, TypeVar, Union, cast

import numpy as np
import numpy.typing as npt

from . import _lagscan

Steps = Union[str, Mapping[str, str]]

_NAMES = ("x_range", "baseline", "smooth", "derivative")


def prepare(values: npt.ArrayLike, *, x_range: Optional[str] = None, baseline: Optional[str] = None,
            smooth: Optional[str] = None, derivative: Optional[str] = None,
            x: Optional[npt.ArrayLike] = None) -> npt.NDArray[np.float64]:
    """values run through the processing steps, in their fixed order
    (x range, baseline, smoothing, derivative), as lagscan-matrix runs each
    file: the same code, so the same bits.

    Args:
        values: a 1-D sequence of reals (not changed).
        x_range: "FROM:TO" (either may be left out), in x.
        baseline: "min:W", "opening:W", "snip:N", "als:PENALTY:ASYMMETRY" or
            "poly:DEGREE".
        smooth: "sg:W:ORDER" (Savitzky-Golay, scipy's savgol_filter's ends)
            or "mean:W".
        derivative: "D:W:ORDER", D 1 or 2.
        x: each value's x (default: its position from 0).

    Returns:
        A new float64 array (shorter than values with a range).

    Raises:
        ValueError: a step that is not one, or that does not fit the values,
            in the command's words ("--smooth sg:10:3: the window must be
            odd ...").
    """
    return _lagscan.prepare(values, x_range or "", baseline or "", smooth or "", derivative or "", x)


def _centred(steps: Steps) -> bool:
    return isinstance(steps, str) and "center" in [part.strip() for part in steps.split(";")]


def _steps_of(steps: Steps) -> Dict[str, str]:
    if isinstance(steps, str):
        named: Dict[str, str] = {}
        for part in steps.split(";"):
            part = part.strip()
            if not part or part == "center":  # center=, where the function takes it
                continue
            option, _, text = part.partition(" ")
            named[option.replace("-", "_")] = text
        steps = named
    unknown = sorted(set(steps) - set(_NAMES))
    if unknown:
        raise ValueError("prepare: unknown step %s (the steps: %s)" % (", ".join(unknown), ", ".join(_NAMES)))
    return dict(steps)


def _prepared_item(item: Any, steps: Dict[str, str]) -> npt.NDArray[np.float64]:
    # Imported here: the package's __init__ imports this module.
    from . import read_xy

    return prepare(read_xy(item) if isinstance(item, (str, bytes, os.PathLike)) else item, **steps)


def _prepared_items(items: Any, steps: Dict[str, str]) -> Any:
    def one(item: Any) -> npt.NDArray[np.float64]:
        return _prepared_item(item, steps)

    if items is None or isinstance(items, (str, bytes, os.PathLike)):
        return items
    if isinstance(items, Mapping):
        return {name: one(item) for name, item in items.items()}
    if isinstance(items, np.ndarray) and items.ndim == 2:
        return np.stack([one(row) for row in items]) if len(items) else items
    listed = list(items)
    if listed and all(isinstance(i, (str, bytes, os.PathLike)) for i in listed):
        # Paths label the tables: kept as the names of a mapping.
        return {os.fsdecode(cast(Any, item)): one(item) for item in listed}
    return [one(item) for item in listed]


F = TypeVar("F", bound=Callable[..., Any])


def with_prepare(function: F, sets: Tuple[str, ...] = (), items: Tuple[str, ...] = ()) -> F:
    """function with a ``prepare=`` keyword: the arguments named in `sets`
    (sets of items) and `items` (single items) are processed first."""
    signature = inspect.signature(function)

    @functools.wraps(function)
    def processed(*args: Any, prepare: Optional[Steps] = None, **kwargs: Any) -> Any:
        if prepare is None:
            return function(*args, **kwargs)
        steps = _steps_of(prepare)
        bound = signature.bind_partial(*args, **kwargs)
        for name in sets:
            if name in bound.arguments:
                bound.arguments[name] = _prepared_items(bound.arguments[name], steps)
        for name in items:
            if name in bound.arguments:
                bound.arguments[name] = _prepared_item(bound.arguments[name], steps)
        if _centred(prepare) and "center" in signature.parameters:
            bound.arguments["center"] = True
        return function(*bound.args, **bound.kwargs)

    processed.__doc__ = (function.__doc__ or "") + (
        "\n    prepare: the processing steps run on every item first (lagscan.prepare), as a mapping\n"
        "        {\"baseline\": \"min:101\", ...} or the line a processed run records.\n")
    return cast(F, processed)
