"""lagscan's table of all pairs on a Dask cluster: one task per tile.

The N items are cut into K blocks of consecutive items (block b: items
N(b-1)//K up to Nb//K, as ``lagscan-matrix --rows b/K``). Tile (R, C), R <= C,
holds the pairs of an item of block R and a later item of block C; the
K(K+1)/2 tiles, numbered row by row from 1 as ``lagscan-matrix --tile T/K``
numbers them, hold every pair once. Each tile is one task on a
``distributed.Client``, and every value is the one :func:`lagscan.matrix`
gives for the whole set, ``fast=True`` included, to the bit.

The items reach the workers once: each block is scattered to the cluster
once and every tile of it takes it from there (paths are read on the
workers), or, given the path of a packed set (``lagscan-matrix pack``'s
``SET.npy``) on storage the workers share, each task maps the rows of its
two blocks itself and nothing of the values passes through the client::

    >>> from distributed import Client
    >>> import lagscan.dask
    >>> with Client(n_workers=2) as client:
    ...     table = lagscan.dask.matrix(client, items, 101, blocks=8, fast=True)
    ...     nearest, values = lagscan.dask.nearest(client, "/shared/set.npy", 101, top=20, blocks=8)
    ...     lazy = lagscan.dask.table(client, items, 101, blocks=8)          # a dask.array
    ...     pairs = lagscan.dask.pairs(client, items, 101, 0.9, blocks=8)    # a dask dataframe
"""

from __future__ import annotations

import importlib
import os
from typing import Any, List, NamedTuple, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _lagscan
from ._sets import _values
from ._types import Item

#: A set here: a sequence of arrays or paths, or the rows of a 2-D array.
DaskItems = Union[Sequence[Item], npt.NDArray[Any]]
#: A set, or the path of a packed set (``.npy``) the workers can read.
Items = Union[DaskItems, str, "os.PathLike[str]"]
Floats = npt.NDArray[np.float64]
Positions = npt.NDArray[np.int64]
#: A block's files' nearest: (positions, values), each a row a file.
Lists = Tuple[Positions, Floats]

__all__ = ["matrix", "nearest", "pairs", "table", "tiles"]


def tiles(blocks: int) -> List[Tuple[int, int, int]]:
    """The tiles of `blocks` blocks as (number, R, C), in their order."""
    pairs = [(r, c) for r in range(1, blocks + 1) for c in range(r, blocks + 1)]
    return [(t + 1, r, c) for t, (r, c) in enumerate(pairs)]


def _block(files: int, block: int, blocks: int) -> Tuple[int, int]:
    return files * (block - 1) // blocks, files * block // blocks


class _SetRows(NamedTuple):
    """Rows first to end of a packed set, read where the task runs."""
    path: str
    first: int
    end: int


def _set_length(path: str) -> int:
    # Only the head is read here: the rows stay where they are.
    rows = np.load(path, mmap_mode="r")
    if rows.ndim != 2 or rows.dtype != np.dtype("<f8"):
        raise ValueError("%s: not a packed set of little-endian doubles in two dimensions" % path)
    return int(rows.shape[0])


def _items(items: DaskItems, first: int, end: int) -> List[Any]:
    # Paths go to the worker as they are, to be read there; values as float64.
    return [item if isinstance(item, (str, bytes, os.PathLike)) else np.asarray(item, dtype=np.float64)
            for item in items[first:end]]


def _load(block: Any) -> List[Floats]:
    if isinstance(block, _SetRows):
        return list(np.load(block.path, mmap_mode="r")[block.first:block.end])
    return [np.asarray(_values(item), dtype=np.float64) for item in block]


def _tile(row_block: Any, column_block: Any, files: int, blocks: int, number: int, s: int, fast: bool,
          threads: int) -> Floats:
    sets = _load(row_block) + ([] if column_block is None else _load(column_block))
    return _lagscan.tile(sets, files, blocks, number, s, bool(fast), threads)


class _Tile(NamedTuple):
    rows: Tuple[int, int]
    columns: Tuple[int, int]
    r: int
    c: int
    future: Any

    @property
    def diagonal(self) -> bool:
        # Told by the blocks: with more blocks than items, an empty block
        # starts where the next one does, so equal first rows do not tell.
        return self.r == self.c


def _submit(client: Any, items: Items, s: int, blocks: int, fast: bool, threads: int) -> Tuple[int, List[_Tile]]:
    """The tiles' futures, each with its block rows and columns."""
    if blocks < 1:
        raise ValueError("blocks must be at least 1, not %d" % blocks)
    sources: List[Any]
    if isinstance(items, (str, os.PathLike)):
        path = os.path.abspath(os.fspath(items))
        if not path.endswith(".npy"):
            raise ValueError("%s: a path here is a packed set (SET.npy); give other files as a list" % path)
        files = _set_length(path)
        sources = [_SetRows(path, *_block(files, b, blocks)) for b in range(1, blocks + 1)]
    else:
        files = len(items)
        # One scatter of each block: every tile of the block takes it from
        # the workers, not from the graph, so the values pass through the
        # scheduler once and not K times.
        sources = client.scatter([_items(items, *_block(files, b, blocks)) for b in range(1, blocks + 1)],
                                 hash=False)
    futures: List[_Tile] = []
    for number, r, c in tiles(blocks):
        future = client.submit(_tile, sources[r - 1], None if r == c else sources[c - 1], files, blocks, number, s,
                               fast, threads, pure=False)
        futures.append(_Tile(_block(files, r, blocks), _block(files, c, blocks), r, c, future))
    return files, futures


def _whole(part: Floats, diagonal: bool) -> Floats:
    # A diagonal tile's part holds its pairs above the diagonal and the
    # diagonal itself; the rest is mirrored.
    return np.triu(part) + np.triu(part, 1).T if diagonal else part


def matrix(client: Any, items: Items, s: int, *, blocks: int, fast: bool = False,
           threads: int = 1) -> npt.NDArray[np.float64]:
    """:func:`lagscan.matrix` of `items`, one task per tile on `client`.

    Args:
        client: a ``distributed.Client``.
        items: arrays or paths of data files, as :func:`lagscan.matrix` takes,
            or the path of a packed set (``.npy``) the workers can read.
        s: the odd window width.
        blocks: K, the number of blocks (K(K+1)/2 tasks).
        fast: as :func:`lagscan.matrix`.
        threads: threads a task computes on.

    Returns:
        The N x N float64 array :func:`lagscan.matrix` returns, bit for bit.
    """
    files, futures = _submit(client, items, s, blocks, fast, threads)
    result: Floats = np.empty((files, files), dtype=np.float64)
    for tile in futures:
        (r0, r1), (c0, c1) = tile.rows, tile.columns
        part: Floats = _whole(tile.future.result(), tile.diagonal)
        result[r0:r1, c0:c1] = part
        result[c0:c1, r0:r1] = part.T
        tile.future.release()
    return result


def table(client: Any, items: Items, s: int, *, blocks: int, fast: bool = False, threads: int = 1) -> Any:
    """The table of :func:`matrix` as a ``dask.array`` of K x K chunks (block
    R against block C), computed on `client` when it is asked for: for sets
    whose table fits the cluster's memory, not the client's."""
    dask: Any = importlib.import_module("dask")
    da: Any = importlib.import_module("dask.array")

    files, futures = _submit(client, items, s, blocks, fast, threads)
    grid: List[List[Any]] = [[None] * blocks for _ in range(blocks)]
    for tile in futures:
        (r0, r1), (c0, c1) = tile.rows, tile.columns
        whole = dask.delayed(_whole)(tile.future, tile.diagonal)
        grid[tile.r - 1][tile.c - 1] = da.from_delayed(whole, (r1 - r0, c1 - c0), dtype=np.float64)
        if tile.r != tile.c:
            grid[tile.c - 1][tile.r - 1] = da.from_delayed(dask.delayed(np.transpose)(whole), (c1 - c0, r1 - r0),
                                                           dtype=np.float64)
    return da.block(grid)


def _best(values: Floats, positions: Positions, top: int) -> Tuple[Positions, Floats]:
    """The `top` first of each row: larger values first, NaN last, equal
    values by position, as lagscan-matrix --top orders them."""
    nan = np.isnan(values)
    key = np.where(nan, 0.0, -values)
    order = np.lexsort((positions, key, nan), axis=-1)[:, :top]
    return np.take_along_axis(positions, order, -1), np.take_along_axis(values, order, -1)


def _tile_side(part: Floats, r0: int, r1: int, c0: int, c1: int, diagonal: bool, columns_side: bool,
               top: int) -> Lists:
    """One side of a tile's nearest: each row file's nearest among the
    tile's other files, or (columns_side, off the diagonal) each column
    file's. With more blocks than items, a block may be empty."""
    if r0 == r1 or (columns_side and c0 == c1):
        side = c1 - c0 if columns_side else r1 - r0
        return np.empty((side, 0), dtype=np.int64), np.empty((side, 0), dtype=np.float64)
    rows = np.arange(r0, r1)
    if diagonal:
        full = np.triu(part, 1) + np.triu(part, 1).T
        positions = np.broadcast_to(rows, full.shape).copy()
        keep = positions != rows[:, None]
        return _best(full[keep].reshape(len(rows), -1), positions[keep].reshape(len(rows), -1), top)
    if columns_side:
        return _best(part.T.copy(), np.broadcast_to(rows, part.T.shape).copy(), top)
    return _best(part, np.broadcast_to(np.arange(c0, c1), part.shape).copy(), top)


def _combine(a: Lists, b: Lists, top: int) -> Lists:
    return _best(np.concatenate([a[1], b[1]], axis=1), np.concatenate([a[0], b[0]], axis=1), top)


def nearest(client: Any, items: Items, s: int, top: int, *, blocks: int, fast: bool = False,
            threads: int = 1) -> Tuple[npt.NDArray[np.int64], npt.NDArray[np.float64]]:
    """Each item's `top` nearest others, one task per tile on `client`: what
    ``lagscan-matrix --top`` lists, without the whole table anywhere.

    Each tile is cut to its files' `top` nearest on its worker, and the K
    lists of a block's files are merged there, pairwise in a tree: the client
    receives N x `top` entries.

    Returns:
        (positions, values), both N x min(top, N - 1): row i holds item i's
        nearest from the nearest on (larger values first, NaN last, equal
        values by position).
    """
    if top < 1:
        raise ValueError("top must be at least 1, not %d" % top)
    files, futures = _submit(client, items, s, blocks, fast, threads)
    # No list holds more than the files - 1 others, however large top is.
    width = min(top, max(files - 1, 0))
    top = max(width, 1)
    lists: List[List[Any]] = [[] for _ in range(blocks)]  # block -> futures of its files' lists
    for tile in futures:
        (r0, r1), (c0, c1) = tile.rows, tile.columns
        for block, columns_side in [(tile.r, False)] + ([(tile.c, True)] if not tile.diagonal else []):
            lists[block - 1].append(client.submit(_tile_side, tile.future, r0, r1, c0, c1, tile.diagonal,
                                                  columns_side, top, pure=False))
    positions = np.full((files, width), -1, dtype=np.int64)
    values = np.full((files, width), np.nan)
    for block, level in enumerate(lists, start=1):
        while len(level) > 1:
            level = [client.submit(_combine, *level[i:i + 2], top, pure=False) if i + 1 < len(level) else level[i]
                     for i in range(0, len(level), 2)]
        first, end = _block(files, block, blocks)
        if end == first:
            continue
        best_p, best_v = level[0].result()
        kept = min(best_p.shape[1], width)
        positions[first:end, :kept] = best_p[:, :kept]
        values[first:end, :kept] = best_v[:, :kept]
    return positions, values


def _tile_pairs(part: Floats, r0: int, c0: int, diagonal: bool, least: float) -> Any:
    pd: Any = importlib.import_module("pandas")
    upper = np.triu(np.ones(part.shape, dtype=bool), 1) if diagonal else np.ones(part.shape, dtype=bool)
    i, j = np.nonzero(upper & (part >= least))
    return pd.DataFrame({"i": (i + r0).astype(np.int64), "j": (j + c0).astype(np.int64), "value": part[i, j]})


def pairs(client: Any, items: Items, s: int, least: float, *, blocks: int, fast: bool = False,
          threads: int = 1) -> Any:
    """The pairs i < j whose value is at least `least` (NaN never is), as a
    dask dataframe of columns i, j and value, one partition per tile in the
    tiles' order (a pair's row before its column within one): the sparse
    form of the table, which stays on the workers until it is asked for."""
    dask: Any = importlib.import_module("dask")
    dd: Any = importlib.import_module("dask.dataframe")
    pd: Any = importlib.import_module("pandas")

    _, futures = _submit(client, items, s, blocks, fast, threads)
    meta = pd.DataFrame({"i": np.array([], np.int64), "j": np.array([], np.int64), "value": np.array([], np.float64)})
    parts = [dask.delayed(_tile_pairs)(tile.future, tile.rows[0], tile.columns[0], tile.diagonal, least)
             for tile in futures]
    return dd.from_delayed(parts, meta=meta, verify_meta=False)
