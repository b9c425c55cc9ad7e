"""How a call on a set is run: its thread count and its progress report."""

from __future__ import annotations

import importlib
import operator
import sys
from typing import Any, Callable, Optional, Union

from ._types import ProgressReport

#: The most threads a call takes (as ``lagscan-matrix --threads``).
MAX_THREADS: int = 1024


def _integer(value: Any, name: str) -> int:
    """value as an int; a bool is refused, as True and False count nothing."""
    if isinstance(value, bool):
        raise TypeError("%s must be an integer, not bool" % name)
    return operator.index(value)


def _thread_count(threads: Optional[int], default: int = 0) -> int:
    """The library's count: 0 for all processors, at most MAX_THREADS."""
    if threads is None:
        return default
    count = _integer(threads, "threads")
    if not 0 <= count <= MAX_THREADS:
        raise ValueError("threads must be from 0 (all processors) to %d, not %d" % (MAX_THREADS, count))
    return count


class _ProgressLine:
    """Progress on standard error: a tqdm bar where tqdm is installed, a
    line redrawn in place otherwise."""

    def __init__(self) -> None:
        self._bar: Any = None
        self._shown = -1
        self._tqdm: Any = None
        try:
            self._tqdm = importlib.import_module("tqdm").tqdm  # optional, without type stubs
        except ImportError:
            pass

    def __call__(self, done: int, total: int) -> None:
        if self._tqdm is not None:
            if self._bar is None:
                self._bar = self._tqdm(total=total, desc="lagscan", unit="pair", unit_scale=True, leave=False)
            self._bar.update(done - self._bar.n)
            return
        percent = 100 * done // total if total else 100
        if percent != self._shown:
            self._shown = percent
            sys.stderr.write("\rlagscan: %d%% (%d of %d)" % (percent, done, total))
            sys.stderr.flush()

    def close(self) -> None:
        if self._bar is not None:
            self._bar.close()
        elif self._shown >= 0:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()


def _run(compute: Callable[[bool, int, Optional[ProgressReport]], Any], fast: bool, threads: Optional[int],
         progress: Union[bool, ProgressReport]) -> Any:
    count = _thread_count(threads)
    report: Optional[ProgressReport]
    line = None
    if callable(progress):
        report = progress
    elif progress is True:
        line = _ProgressLine()
        report = line
    elif progress is False:
        report = None
    else:
        raise TypeError("progress must be True, False or a function f(done, total), not %s"
                        % type(progress).__name__)
    try:
        return compute(bool(fast), count, report)
    finally:
        if line is not None:
            line.close()
