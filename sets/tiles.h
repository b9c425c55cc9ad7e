// Tiles of the table of all pairs, for runs spread over many tasks that each
// read only some of the files.
//
// The N files are cut into K blocks of consecutive files (block b holds the
// rows of --rows b/K). Tile (R, C), R <= C, holds the pairs of a file of
// block R and a later file of block C; the K (K + 1) / 2 tiles hold every
// pair once. They are numbered row by row from 1, so that tile T of K is
// what job array task T computes:
//
//   T:   1      2      ...  K      K+1    ...  2K-1   ...  K(K+1)/2
//   R,C: 1,1    1,2    ...  1,K    2,2    ...  2,K    ...  K,K
//
// A tile task reads the files of its two blocks alone and writes a part;
// merge_parts (merge.h) joins the K (K + 1) / 2 parts into the single run's
// output. A pair's value is the same bits in a tile as in one run, --fast
// included (grid_pairs).
//
// The layout of a part is in part_format.h.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "matrix/nearest.h"
#include "matrix/loading.h"
#include "matrix/similarity.h"

namespace lagscan::matrix {

struct tile_choice {
  std::size_t number = 1;  // T, from 1
  std::size_t blocks = 1;  // K
  std::size_t row_block = 1;
  std::size_t column_block = 1;
};

// The most blocks a tiled run may have: K (K + 1) / 2 and every tile's
// number then fit 63 bits.
inline constexpr std::uint64_t max_blocks = (std::uint64_t{1} << 32) - 1;

// K (K + 1) / 2, for 1 <= K <= max_blocks.
std::uint64_t tile_count(std::uint64_t blocks);

// Tile T of K; false unless 1 <= K <= max_blocks and 1 <= T <= K (K + 1) / 2.
bool tile_of(std::size_t number, std::size_t blocks, tile_choice& tile);

// The number of tile (R, C) of K, R <= C.
std::size_t tile_number(std::size_t row_block, std::size_t column_block, std::size_t blocks);

// "T/K" as tile T of K, each a whole number in decimal digits (a T of any
// size: the last of K = max_blocks has 19 digits); false when the text is
// not that.
bool parse_tile(const std::string& text, tile_choice& tile);

// The positions of the files a tile needs: block R's, then block C's when
// it is another.
std::vector<std::size_t> tile_files(std::size_t files, const tile_choice& tile);

// A hash of the list of every file's name (FNV-1a over the names, each
// ended by a zero byte), so that parts of different lists do not merge.
std::uint64_t names_hash(const std::vector<std::string>& names);

// A fingerprint of the values of files [first, end), in order: each file's
// count and the bits of its values, mixed word by word. Two blocks that
// read other values (a set packed again after a correction) differ here
// even under the same names.
std::uint64_t values_hash(const std::vector<data_file>& files, std::size_t first, std::size_t end);

// A tile's values: entry (x, y) at (x - rows.first) * columns.size() +
// (y - columns.first), for the pairs x < y of the tile (the rest unused).
struct tile_values {
  row_range rows;
  row_range columns;
  std::vector<double> values;
  double at(std::size_t x, std::size_t y) const { return values[(x - rows.first) * columns.size() + y - columns.first]; }
};

// What a tile run computes and how.
struct tile_job {
  tile_choice tile;
  std::int32_t s = 1;  // window width
  bool fast = false;
  int top = 0;
  int threads = 1;
  bool shown = false;  // a progress line
  bool center = false;  // the values were centred (--center) before the sums
  std::string prepared;  // their processing (preparation::describe), "" for none
  bool sparse = false;  // --min-similarity: only the pairs at or above `least`
  double least = 0.0;
  // values_hash of the files of block R and of block C as read (before
  // --center), which the part records.
  std::uint64_t row_values = 0;
  std::uint64_t column_values = 0;
  // With --fast, 1 for each file of tile_files() outside the domain of the
  // window sums (outside_fast_domain): its pairs go by the exact path, as in
  // one run. Empty: none.
  std::vector<char> outside;
};

// The values of a tile of a set of `files` files from `held`, the files of
// tile_files() in that order, all of one count; with --fast their values
// are let go once their window sums are formed (unless some lie outside
// the domain).
tile_values compute_tile(const tile_job& job, std::size_t files, std::vector<data_file>& held);

// Sets job.row_values and job.column_values from `held`, the files of
// tile_files() of a set of `files` files in that order, as read.
void fingerprint_tile(tile_job& job, std::size_t files, const std::vector<data_file>& held);

}  // namespace lagscan::matrix
