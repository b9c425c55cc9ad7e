"""Whole sets: all pairs, one against many, the condensed triangle, each
item's nearest, and the distances of a table."""

from __future__ import annotations

from typing import Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _lagscan
from ._progress import _integer, _run
from ._sets import _labelled, _pandas, _set, _table_array, _values
from ._types import Item, Items, ProgressReport, Table


def matrix(items: Items, s: int, *, other: Optional[Items] = None, fast: bool = False,
           threads: Optional[int] = None, progress: Union[bool, ProgressReport] = False,
           center: bool = False) -> Table:
    """The correlation of every pair of a set, as ``lagscan-matrix`` computes it;
    with ``other``, of every item of one set with every item of another.

    Args:
        items: the set: arrays (anything :func:`correlation` takes), the rows
            of a 2-D array, paths of data files read by :func:`read_xy`,
            mixed as you like, or a mapping of names to those; all of the
            same length.
        s: the odd window width.
        other: set B, as items is (scipy's ``cdist(A, B)``): the table is
            then len(items) x len(other), entry [i, j] the value that the
            table of items followed by other gives the pair, to the bit.
        fast: False: every entry is :func:`correlation`'s value to the last
            bit. True: window sums and matrix products (the command's
            ``--fast``), much faster for large sets: within
            (n + s/2 + 40) * 2.2e-16 of the true value whatever the data,
            which is within 1e-12 of the exact value except on data that
            alternate in sign, where the exact value's own rounding grows
            as h**2 (docs/matrix.md, "Accuracy").
        threads: how many threads to compute on (default and 0: all
            processors; at most MAX_THREADS). The values do not depend on it.
        progress: True shows progress on standard error (a tqdm bar when tqdm
            is installed, a line otherwise); a function f(done, total) is
            called instead, on this thread, several times a second; what it
            raises stops the run and is raised here.
        center: take each item's mean off before any sum, as
            ``lagscan-matrix --center`` does (the items themselves are not
            changed).

    Returns:
        An N x N float64 array, entry [i, j] = correlation(items[i], items[j], s)
        for i <= j. Each pair is formed once, so entry [j, i] is the same
        value (correlation(items[j], items[i], s) is another sum, and may
        differ from it in the last bits), as lagscan-matrix prints it. With
        names (a mapping, or all items paths) and pandas installed, a
        DataFrame labelled with them.

    Raises:
        ValueError: bad s or threads, lengths that differ, an input that is
            not one-dimensional.
        OSError kinds, DataFileError: a file that cannot be read (see
            :func:`read_xy`).
        KeyboardInterrupt: Ctrl-C; the run stops within a second.

    The GIL is released while computing.
    """
    a = _set(items)
    if other is None:
        values = _run(lambda how, count, report: _lagscan.all_pairs(a.values, s, how, count, report, center),
                      fast, threads, progress)
        return _labelled(values, a.names, a.names)
    b = _set(other, "other")
    values = _run(lambda how, count, report: _lagscan.between(a.values, b.values, s, how, count, report, center),
                  fast, threads, progress)
    if a.names is None and b.names is None:
        return values
    return _labelled(values, a.names or [str(i) for i in range(len(a.values))],
                     b.names or [str(j) for j in range(len(b.values))])


def against(ref: Item, items: Items, s: int, *, fast: bool = False, threads: Optional[int] = None,
            progress: Union[bool, ProgressReport] = False, center: bool = False) -> Table:
    """The correlation of one reference with each item of a set, as
    ``lagscan-matrix --against`` computes it.

    Args:
        ref: the reference, an array or a path.
        items, s, fast, threads, progress, center: as for :func:`matrix`.

    Returns:
        A float64 array of N values, entry [j] = correlation(ref, items[j], s),
        in the order of items; with names and pandas, a Series.

    Raises:
        As :func:`matrix`.
    """
    reference = _values(ref)
    sets = _set(items)
    values = _run(lambda how, count, report: _lagscan.against(reference, sets.values, s, how, count, report, center),
                  fast, threads, progress)
    return _labelled(values, sets.names, None)


def condensed(items: Items, s: int, *, distance: bool = False, fast: bool = False, threads: Optional[int] = None,
              progress: Union[bool, ProgressReport] = False, center: bool = False) -> npt.NDArray[np.float64]:
    """The upper triangle of :func:`matrix` without its diagonal, in the
    order of scipy's ``pdist`` (``squareform`` turns it into the table):
    N(N-1)/2 values, half the table's storage, the table never formed.

    Args:
        distance: 1 - similarity instead, within [0, 2] (a NaN similarity
            counting as -1), which ``scipy.cluster.hierarchy.linkage`` takes
            as it stands.
        items, s, fast, threads, progress, center: as for :func:`matrix`.

    Returns:
        A 1-D float64 array; each similarity has :func:`matrix`'s bits.
    """
    sets = _set(items)
    result: npt.NDArray[np.float64] = _run(
        lambda how, count, report: _lagscan.condensed(sets.values, s, bool(distance), how, count, report, center),
        fast, threads, progress)
    return result


def nearest(items: Items, s: int, top: int, *, fast: bool = False, threads: Optional[int] = None,
            progress: Union[bool, ProgressReport] = False,
            center: bool = False) -> Tuple[npt.NDArray[np.int64], npt.NDArray[np.float64]]:
    """Each item's `top` nearest others, as ``lagscan-matrix --top`` lists
    them, without the N x N table: the storage is N x k a thread besides
    the items (and their window sums with ``fast=True``), k = min(top, N - 1).

    Args:
        top: how many to list for each item, at least 1; no list holds more
            than the N - 1 others, however large `top` is.
        items, s, fast, threads, progress, center: as for :func:`matrix`.

    Returns:
        (positions, values), both N x min(top, N - 1): row i holds item i's
        nearest from the nearest on (larger values first, NaN last, equal
        values by position), each value with :func:`matrix`'s bits for that
        pair.
    """
    count = _integer(top, "top")
    if count < 1:
        raise ValueError("top must be at least 1, not %d" % count)
    sets = _set(items)
    result: Tuple[npt.NDArray[np.int64], npt.NDArray[np.float64]] = _run(
        lambda how, threads_, report: _lagscan.nearest(sets.values, s, count, how, threads_, report, center),
        fast, threads, progress)
    return result


def precomputed(table: npt.ArrayLike) -> Table:
    """The distances 1 - similarity of an N x N table such as :func:`matrix`
    returns, for ``metric="precomputed"`` in scikit-learn: bounded to
    [0, 2] (a NaN similarity counting as -1), the diagonal 0, symmetric from
    the upper triangle. A DataFrame keeps its labels."""
    values: npt.NDArray[np.float64] = _lagscan.precomputed(_table_array(table))
    pandas = _pandas()
    if pandas is not None and isinstance(table, pandas.DataFrame):
        return pandas.DataFrame(values, index=table.index, columns=table.columns)
    return values
