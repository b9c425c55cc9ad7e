// Joining the parts of a tiled run (tiles.h) into the single run's output.
//
// The parts are checked before anything is written (part_checks.h): every
// one must be a whole part (its size what its head makes, its bytes what
// its checksum says), all must come from one run's
// settings (files and their names, blocks, values per file, S, --fast,
// --top), and each of the K (K + 1) / 2 tiles must be there exactly once.
// Then they are read as streams, block row by block row:
//  - every pair: for each file x of block R, its values from the tiles
//    (R, R), (R, R + 1), ..., (R, K) in turn, so at most K parts are open
//    and nothing is held but a row's values;
//  - --top k: for block R, the nearest of its files from the k-lists of the
//    K tiles that hold them, kept as k entries a file: memory for one
//    block's lists, not the table.
// The text is then the single run's (long form, or each file's k nearest),
// to the byte; with --min-similarity T, the single run's sparse long form.
#pragma once

#include <string>
#include <vector>

namespace lagscan::matrix {

struct merge_settings {
  int digits = 9;            // significant digits of the long form
  bool least_given = false;  // --min-similarity T: only the pairs at or above T
  double least = 0.0;
  std::string clusters_out;  // the connected components at T (components.h), in --clusters-out's layout
  std::size_t threads = 1;   // writers, one block row each (with an output file)
};

// Merges `parts` (paths, in any order) into output ("" for standard
// output): the long form, or with an output ending in .npy a numpy array of
// (i, j, value) records (little-endian u8, u8, f8), i and j the files'
// positions (into a file: a .npy to a pipe or a device is refused before
// anything is written). Sparse parts (--min-similarity) give the pairs they kept, and
// settings' threshold may only raise theirs. Written as output_file writes
// (output_file.h): every part is checked before the first byte is written,
// and an output file (and --clusters-out's) is there whole or not at all.
// An input_error naming the part or the tile at fault, or an output_error
// naming the output.
// With several threads and an output file, the block rows are written at
// once, each into a temporary piece, and the pieces joined in order: the
// same bytes.
void merge_parts(const std::vector<std::string>& parts, const std::string& output, const merge_settings& settings);

// A part as merge's reader finds it on its own: tile T of K (T = 0: refused,
// with the reason in `refusal`).
struct part_verdict {
  std::string path;
  std::size_t tile = 0;
  std::size_t blocks = 0;
  std::string refusal;
};

// Each of `parts` read as merge reads it (its head, names, size against the
// head, and checksum), for resuming a run: the parts refused here are those merge
// would refuse alone.
std::vector<part_verdict> check_parts(const std::vector<std::string>& parts);

}  // namespace lagscan::matrix
