"""The average-linkage tree of a set and the flat groups cut from it."""

from __future__ import annotations

from typing import Any, List, NamedTuple, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _lagscan
from ._progress import _integer, _run, _thread_count
from ._sets import _labelled, _set, _table_array
from ._types import Items, ProgressReport


def linkage(items: Optional[Items] = None, s: Optional[int] = None, *, table: Optional[npt.ArrayLike] = None,
            fast: bool = False, threads: Optional[int] = None, progress: Union[bool, ProgressReport] = False,
            center: bool = False) -> npt.NDArray[np.float64]:
    """The average-linkage tree on the distances 1 - similarity, in the
    layout of ``scipy.cluster.hierarchy.linkage`` (``dendrogram``,
    ``fcluster`` and the rest take it): the tree ``lagscan-matrix
    --tree-out`` writes, row for row.

    Give either items and s (the table is formed as condensed distances
    only), or ``table``, an N x N table of similarities such as
    :func:`matrix` returns (its upper triangle is read).

    Returns:
        An (N-1) x 4 float64 array: row k joins clusters a < b at height h
        into cluster N + k of `size` items; item i is cluster i.
    """
    if table is not None:
        if items is not None or s is not None:
            raise TypeError("give items and s, or table, not both")
        result: npt.NDArray[np.float64] = _lagscan.linkage_of_table(_table_array(table))
        return result
    if items is None or s is None:
        raise TypeError("give items and s, or table")
    sets = _set(items)
    width = s
    result = _run(lambda how, count, report: _lagscan.linkage(sets.values, width, how, count, report, center),
                  fast, threads, progress)
    return result


class Groups(NamedTuple):
    """Flat groups cut from the tree (see :func:`groups`)."""

    #: Each item's group, numbered from 1 as ``--clusters-out`` numbers them:
    #: by size, the largest first, of equal sizes the one whose first item
    #: comes first. With names and pandas, a Series labelled with them.
    labels: Any
    #: The size of each group (group g at sizes[g - 1]).
    sizes: npt.NDArray[np.int64]
    #: Each group's representative: the position of its member of highest
    #: mean similarity to the others (of equal means, the first).
    medoids: npt.NDArray[np.int64]


def groups(items: Optional[Items] = None, s: Optional[int] = None, *, k: Optional[int] = None,
           at: Optional[float] = None, table: Optional[npt.ArrayLike] = None, fast: bool = False,
           threads: Optional[int] = None, center: bool = False) -> Groups:
    """The groups ``lagscan-matrix --clusters K`` (``k``) or ``--cluster-at T``
    (``at``) forms: the average-linkage tree (:func:`linkage`) cut into k
    groups, or at similarity T (items joined at T or above group).

    Give either items and s, or ``table`` (an N x N table of similarities).

    Raises:
        ValueError: k outside 1 ... N, ``at`` outside -1 ... 1.
        TypeError: neither or both of k and at.
    """
    if (k is None) == (at is None):
        raise TypeError("give k (a number of groups) or at (a similarity), one of them")
    count = 0 if k is None else _integer(k, "k")
    cut = 0.0 if at is None else float(at)
    if k is not None and count < 1:
        raise ValueError("k must be at least 1, not %d" % count)
    names: Optional[List[str]] = None
    if table is not None:
        if items is not None or s is not None:
            raise TypeError("give items and s, or table, not both")
        labels, sizes, medoids = _lagscan.groups_of_table(_table_array(table), count, cut, k is not None)
    else:
        if items is None or s is None:
            raise TypeError("give items and s, or table")
        sets = _set(items)
        names = sets.names
        labels, sizes, medoids = _lagscan.groups(sets.values, s, count, cut, k is not None, bool(fast),
                                                 _thread_count(threads), center)
    return Groups(_labelled(labels, names, None), sizes, medoids)
