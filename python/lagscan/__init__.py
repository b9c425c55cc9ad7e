"""How alike sampled signals are, over a window of lags.

lagscan measures two sequences of reals by a normalised, triangle-weighted
sum of their lagged cross-products over the lags -(s-1)/2 ... (s-1)/2 of an
odd window width s. This module computes it on numpy arrays, to the same bits
as the ``lagscan`` command prints for files holding the same values, and for
whole sets at once as the ``lagscan-matrix`` command does::

    >>> import numpy as np, lagscan
    >>> a = np.sin(np.linspace(0, 20, 1000))
    >>> lagscan.correlation(a, np.roll(a, 3), 11)      # one pair
    >>> lagscan.matrix([a, 2 * a, "b.xy"], 11)          # all pairs, N x N
    >>> lagscan.against("ref.xy", ["x.xy", "y.xy"], 11) # one against many
    >>> lagscan.matrix(set_a, 11, other=set_b)          # |A| x |B|, as scipy's cdist
    >>> lagscan.condensed(items, 11, distance=True)     # scipy's pdist order
    >>> lagscan.nearest(items, 11, top=5)                # each item's 5 nearest, no N x N table
    >>> lagscan.linkage(items, 11)                       # the tree, as scipy's linkage gives it
    >>> lagscan.groups(items, 11, k=3).labels            # flat groups, as lagscan-matrix --clusters
    >>> lagscan.lag_profile(a, np.roll(a, 3), 11).best_lag

Values are anything numpy turns into a 1-D array of reals (lists, arrays of
any real dtype, strided views); a C-contiguous float64 array is read in place.
A set of items is a sequence of values or paths, the rows of a 2-D array, or
a mapping of names to values or paths: with names (a mapping, or paths) the
tables come back as pandas DataFrames labelled with them when pandas is
installed. ``center=True`` takes each item's mean off first, as
``lagscan-matrix --center`` does.
Files are read by the command's own loader (:func:`read_xy`). The work runs
without the GIL, so other Python threads go on meanwhile, and Ctrl-C stops a
long matrix.
"""

from __future__ import annotations

from . import _lagscan
from ._files import DataFileError, read_xy
from ._pairs import LagProfile, correlation, lag_profile, lag_sum
from ._progress import MAX_THREADS
from ._tables import against, condensed, matrix, nearest, precomputed
from ._trees import Groups, groups, linkage
from ._types import Item as Item, Items as Items, PathLike as PathLike  # the signatures' types
from ._types import ProgressReport as ProgressReport, Table as Table

__all__ = [
    "DataFileError",
    "Groups",
    "LagProfile",
    "MAX_THREADS",
    "__version__",
    "against",
    "condensed",
    "correlation",
    "groups",
    "lag_profile",
    "lag_sum",
    "linkage",
    "matrix",
    "nearest",
    "precomputed",
    "prepare",
    "read_xy",
    "report",
]

#: The library's version, as ``lagscan-matrix --version`` prints it.
__version__: str = _lagscan.version()

# The public classes are the package's own, wherever they are defined (their
# repr, pickles and help name lagscan).
for _public in (DataFileError, LagProfile, Groups):
    _public.__module__ = __name__
del _public

from .report import report  # noqa: E402  (it uses the functions above)
from .preparing import prepare, with_prepare as _with_prepare  # noqa: E402

# prepare= on every function that computes (lagscan.preparing).
correlation = _with_prepare(correlation, items=("a", "b"))
lag_sum = _with_prepare(lag_sum, items=("a", "b"))
lag_profile = _with_prepare(lag_profile, items=("a", "b"))
matrix = _with_prepare(matrix, sets=("items", "other"))
against = _with_prepare(against, sets=("items",), items=("ref",))
condensed = _with_prepare(condensed, sets=("items",))
nearest = _with_prepare(nearest, sets=("items",))
linkage = _with_prepare(linkage, sets=("items",))
groups = _with_prepare(groups, sets=("items",))
report = _with_prepare(report, sets=("items",))
