"""lagscan.dask on a real distributed.LocalCluster of 2 worker processes:
one task per tile gives lagscan.matrix's table to the bit, exact and fast,
as an array, a dask.array or the sparse pairs, from arrays, paths or a
packed set, and each item's nearest as lagscan-matrix --top lists them;
the values pass through the scheduler once."""

import warnings

import numpy as np
import pytest

import lagscan
import lagscan.dask

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    # Worker processes, as on a cluster: each imports the module anew. Every
    # wait is bounded, so a cluster that does not come up fails the test.
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                       silence_logs=40)
    with distributed.Client(cluster, timeout=30) as connected:
        yield connected
    cluster.close(timeout=20)


def sets(files, values, seed):
    """Waves, noise and large offsets; one constant item and one of ties."""
    rng = np.random.default_rng(seed)
    x = np.arange(values)
    out = [np.sin(0.05 * x * (1 + f % 7)) + rng.normal(0, 0.3, values) + (1e5 if f % 11 == 0 else 0)
           for f in range(files)]
    out[5] = np.full(values, 2.5)
    out[6] = out[7].copy()
    return out


def bits(a):
    return np.ascontiguousarray(a).view(np.uint64)


# 300 items: blocks of 100, 75 or 60 cut the 256-item tiles of the fast
# path's grid anywhere.
@pytest.mark.parametrize("fast", [False, True], ids=["exact", "fast"])
@pytest.mark.parametrize("blocks", [1, 4, 5])
def test_tiles_assemble_lagscan_matrix_to_the_bit(client, fast, blocks):
    items = sets(300, 40, 25)
    whole = lagscan.matrix(items, 11, fast=fast)
    tiled = lagscan.dask.matrix(client, items, 11, blocks=blocks, fast=fast)
    assert np.array_equal(bits(tiled), bits(whole))


def test_paths_are_read_on_the_workers(client, tmp_path):
    items = sets(12, 30, 3)
    paths = []
    for i, values in enumerate(items):
        path = tmp_path / ("f%d.xy" % i)
        path.write_text("".join("%d %r\n" % (k, v) for k, v in enumerate(values.tolist())))
        paths.append(str(path))
    assert np.array_equal(bits(lagscan.dask.matrix(client, paths, 5, blocks=3)), bits(lagscan.matrix(items, 5)))


def reference_nearest(table, top):
    """lagscan-matrix --top's order from the whole table: larger first, NaN
    last, equal values by position, the item itself left out; no list
    longer than the others."""
    files = table.shape[0]
    top = min(top, max(files - 1, 0))
    positions = np.full((files, top), -1)
    values = np.full((files, top), np.nan)
    for i in range(files):
        others = [j for j in range(files) if j != i]
        order = sorted(others, key=lambda j: (np.isnan(table[i, j]), -np.nan_to_num(table[i, j]), j))[:top]
        positions[i, :len(order)] = order
        values[i, :len(order)] = table[i, order]
    return positions, values


@pytest.mark.parametrize("fast", [False, True], ids=["exact", "fast"])
def test_nearest_are_those_of_the_whole_table(client, fast):
    items = sets(90, 30, 7)
    items[9] = np.zeros(30)  # NaN against every other item
    table = lagscan.matrix(items, 9, fast=fast)
    for top, blocks in [(4, 3), (200, 4), (10**9, 2)]:
        positions, values = lagscan.dask.nearest(client, items, 9, top, blocks=blocks, fast=fast)
        want_positions, want_values = reference_nearest(table, top)
        assert np.array_equal(positions, want_positions)
        assert np.array_equal(bits(values), bits(want_values))
        # The same as the local call, which holds no table either.
        local_positions, local_values = lagscan.nearest(items, 9, top, fast=fast)
        assert np.array_equal(positions, local_positions)
        assert np.array_equal(bits(values), bits(local_values))


# Fewer items than blocks: some blocks are empty, and their tiles hold no
# pair (as lagscan-matrix --tile's parts of two empty blocks).
@pytest.mark.parametrize("fast", [False, True], ids=["exact", "fast"])
@pytest.mark.parametrize("files, blocks", [(1, 2), (2, 3), (3, 8), (5, 6)])
def test_fewer_items_than_blocks(client, fast, files, blocks):
    items = sets(12, 20, 4)[:files]
    table = lagscan.matrix(items, 5, fast=fast)
    assert np.array_equal(bits(lagscan.dask.matrix(client, items, 5, blocks=blocks, fast=fast, threads=0)),
                          bits(table))
    positions, values = lagscan.dask.nearest(client, items, 5, 2, blocks=blocks, fast=fast)
    want_positions, want_values = reference_nearest(table, 2)
    assert np.array_equal(positions, want_positions)
    assert np.array_equal(bits(values), bits(want_values))


def test_a_packed_set_is_read_by_the_workers(client, tmp_path):
    items = sets(40, 30, 11)
    path = tmp_path / "set.npy"
    np.save(path, np.array(items))
    assert np.array_equal(bits(lagscan.dask.matrix(client, str(path), 5, blocks=3)), bits(lagscan.matrix(items, 5)))
    positions, values = lagscan.dask.nearest(client, path, 5, 3, blocks=4, fast=True)
    want_positions, want_values = reference_nearest(lagscan.matrix(items, 5, fast=True), 3)
    assert np.array_equal(positions, want_positions)
    assert np.array_equal(bits(values), bits(want_values))


def test_the_table_as_a_dask_array(client):
    items = sets(50, 30, 5)
    lazy = lagscan.dask.table(client, items, 7, blocks=3, fast=True)
    assert lazy.shape == (50, 50) and lazy.numblocks == (3, 3)
    assert np.array_equal(bits(lazy.compute()), bits(lagscan.matrix(items, 7, fast=True)))


# Thresholds below, inside and above the values; NaN pairs are never kept.
@pytest.mark.parametrize("least", [-2.0, 0.5, 0.999, 2.0])
def test_the_pairs_at_or_above_a_threshold(client, least):
    items = sets(60, 30, 9)
    items[9] = np.zeros(30)
    whole = lagscan.matrix(items, 7)
    i, j = np.triu_indices(60, 1)
    keep = whole[i, j] >= least
    got = lagscan.dask.pairs(client, items, 7, least, blocks=4).compute()
    got = got.sort_values(["i", "j"])
    assert np.array_equal(got["i"].to_numpy(), i[keep]) and np.array_equal(got["j"].to_numpy(), j[keep])
    assert np.array_equal(bits(got["value"].to_numpy()), bits(whole[i, j][keep]))


def _count_scheduler_bytes(address):
    """Counts what this process writes to or, as the scheduler, from the
    scheduler at `address` (every write's bytes, as the comm reports them)."""
    import distributed.comm.tcp as tcp

    if not hasattr(tcp.TCP, "lagscan_counted"):
        original = tcp.TCP.write

        async def write(self, msg, serializers=None, on_error="message"):
            written = await original(self, msg, serializers, on_error)
            if address in (self.local_address, self.peer_address):
                tcp.TCP.lagscan_counted += written
            return written

        tcp.TCP.write = write
        tcp.TCP.lagscan_counted = 0
    return tcp.TCP.lagscan_counted


def test_the_values_pass_through_the_scheduler_once(client):
    # The scheduler lives in this process (LocalCluster); the workers count
    # what they send it. 300 items of 500 values: 1.2 MB, in 5 blocks.
    address = client.scheduler.address

    def through_scheduler():
        return _count_scheduler_bytes(address) + sum(client.run(_count_scheduler_bytes, address).values())

    items = sets(300, 500, 13)
    values_bytes = 300 * 500 * 8
    top = 5
    before = through_scheduler()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        positions, _ = lagscan.dask.nearest(client, items, 11, top, blocks=5)
    moved = through_scheduler() - before
    assert not [w for w in caught if "Large object" in str(w.message)]
    # The values once, the nearest once (N x top x 16 bytes), and the
    # messages of 15 tiles and their 45 reductions; giving each task its
    # blocks would pass the values 5 times.
    assert values_bytes < moved < values_bytes + 300 * top * 16 + 400_000, moved
    assert positions.shape == (300, top)


def test_bad_tiles_are_refused(client):
    items = sets(12, 8, 1)[:4]
    with pytest.raises(ValueError, match="blocks must be at least 1"):
        lagscan.dask.matrix(client, items, 3, blocks=0)
    with pytest.raises(ValueError, match="no tile 7 of 3 blocks"):
        lagscan._lagscan.tile(items, 4, 3, 7, 3, False, 1)
    with pytest.raises(ValueError, match="tile 2 of 3 blocks of 4 sequences holds 2, not 4"):
        lagscan._lagscan.tile(items, 4, 3, 2, 3, False, 1)
