"""One pair of sequences: its value, its lag sum and its lag profile."""

from __future__ import annotations

from typing import NamedTuple, Optional

import numpy as np
import numpy.typing as npt

from . import _lagscan
from ._progress import _thread_count


class LagProfile(NamedTuple):
    """The cross-correlation of two sequences lag by lag (see :func:`lag_profile`)."""

    #: The lags m = -r ... r where the sequences overlap, r = min((s-1)/2, n-1).
    lags: npt.NDArray[np.intc]
    #: For each lag, the sum over i of a[i] * b[i + m].
    sums: npt.NDArray[np.float64]
    #: The sums over sqrt(C0(a, a) * C0(b, b)), C0 being the lag-0 sum.
    normalised: npt.NDArray[np.float64]
    #: The lag of the largest normalised value (of equal ones the smallest
    #: |m|, then the negative one; NaNs are passed over).
    best_lag: int


def correlation(a: npt.ArrayLike, b: npt.ArrayLike, s: int, *, threads: Optional[int] = None) -> float:
    """The lagged cross-correlation of a and b over a window of width s.

    The value is the ``lagscan`` command's for two files holding the values
    of a and b, to the last bit (the command prints it with nine digits).

    Args:
        a, b: sequences of the same length: anything numpy turns into a 1-D
            array of reals (lists, int or float32 arrays, strided views). A
            C-contiguous float64 array is read in place, without a copy.
        s: the odd window width; the lags run from -(s-1)/2 to (s-1)/2.
        threads: the most threads to compute on: 0 for every processor,
            at most MAX_THREADS, and above the processors taken as their
            number. Long sequences share their lag sums among them; short
            ones, where starting threads would cost more than it saves, take
            one. The default is one thread: on a machine that other work
            keeps busy, a team waits for its slowest member and lost to one
            thread by 1.5-10 times. The value is the same bits on any number.

    Returns:
        sum_m w[m] C_m(a, b) / sqrt(sum_m w[m] C_m(a, a) * sum_m w[m] C_m(b, b)),
        C_m being the sum of a[i] * b[i + m] over the overlap and w the
        triangular weights 1, 2, ..., h+1, ..., 2, 1; a root not above 1e-100
        is replaced by 1e-100 (all-zero data gives 0).

    Raises:
        ValueError: s even, not positive or too large; lengths that differ;
            an input that is not one-dimensional; threads outside
            0 ... MAX_THREADS.
        TypeError: s or threads not an integer.
    """
    return _lagscan.correlation(a, b, s, _thread_count(threads, default=1))


def lag_sum(a: npt.ArrayLike, b: npt.ArrayLike, s: int) -> float:
    """The weighted lag sum C(a, b) = sum_m w[m] C_m(a, b), the numerator of
    :func:`correlation` (C_m: the sum of a[i] * b[i + m]; w: the triangular
    weights of width s). Arguments and errors as for :func:`correlation`."""
    return _lagscan.lag_sum(a, b, s)


def lag_profile(a: npt.ArrayLike, b: npt.ArrayLike, s: int, center: bool = False) -> LagProfile:
    """The cross-correlation function of a and b over the lags of a window
    of width s.

    For each lag m in -r ... r (r = min((s-1)/2, n-1): the lags where a and
    b overlap): the sum C_m(a, b) of a[i] * b[i + m] and that sum normalised
    by sqrt(C_0(a, a) * C_0(b, b)), computed by the same kernels as
    :func:`correlation` (adding w[m] * sums in ascending m gives
    :func:`lag_sum` to the bit). If b is a copy of a delayed by k samples,
    the best lag is k.

    Args and errors as for :func:`correlation`; ``center=True`` takes each
    one's mean off first, as :func:`matrix` with ``center=True`` does (the
    profile the page of ``report(..., center=True)`` shows).

    Returns:
        LagProfile(lags, sums, normalised, best_lag).
    """
    lags, sums, normalised, best = _lagscan.profile(a, b, s, center)
    return LagProfile(lags, sums, normalised, best)
