// Every pair of a set handed to a function as it is formed, with the bits
// the table of all pairs gives it, without forming that table: for what is
// kept of the pairs (each file's nearest, a condensed table, the pairs of
// set A against set B) rather than the table itself.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "matrix/progress.h"
#include "matrix/similarity.h"
#include "memory/arrays.h"

namespace lagscan::matrix {

// Hands every pair (x, y), x < y, of `sets` to put(x, y, value) once, with
// the bits all_pairs gives entry (x, y) for the whole set (with `fast`,
// those of the window sums' grid of the whole set, the pairs of a set
// outside its domain formed exactly). With split > 0 only the pairs
// x < split <= y: set A (the first `split`) against set B (the rest).
// put is called from up to `threads` threads at once, on pairs that differ;
// omp_get_thread_num() tells its thread, below `threads`. It must not throw
// nor take storage. Once the meter stops, no more pairs are handed out.
using pair_visitor = std::function<void(std::size_t, std::size_t, double)>;
void visit_pairs(const real_array& window, const std::vector<const real_array*>& sets, std::size_t split, bool fast,
                 int threads, progress_meter& meter, const pair_visitor& put);

// The rows `rows` of the table of all pairs, a block of rows at a time and
// in order, for the long form, which needs a pair once and never the whole
// table: take(values, block) gets rows block.first .. block.end - 1 as the
// table holds them (block.size() x sets.size(), row by row), but only the
// entries (x, y), y > x, are formed, with the bits all_pairs gives them. A
// block is whole rows of the grid's tiles (grid_pairs), about block_bytes
// of values or one tile row, so each tile is formed once over the blocks.
// Progress goes to `report` (none when empty) as one count over all the
// blocks. take is called on the calling thread and may throw.
using row_block_sink = std::function<void(const std::vector<double>&, row_range)>;
void visit_row_blocks(const real_array& window, const std::vector<const real_array*>& sets, row_range rows,
                      bool fast, int threads, std::size_t block_bytes, const progress_report& report,
                      const row_block_sink& take);

}  // namespace lagscan::matrix
