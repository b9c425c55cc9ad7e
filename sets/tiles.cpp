/*
 * Computes the values of one tile of the all-pairs table and the numbering, parsing and
 * fingerprints that a tiled run relies on. compute_tile splits the held files into the row side
 * `a` and column side `b` (one list on a diagonal), builds the window of width s, and hands them
 * to exact_tile or to fast_tile. fast_tile forms every pair from window sums through grid_pairs,
 * then re-forms the pairs of any file outside --fast's domain with exact_outside_domain. tile_of,
 * tile_number and parse_tile map between T/K and (R, C) through tiles_above. names_hash and
 * values_hash fingerprint a tile's inputs.
 */
#include "sets/tiles.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <charconv>
#include <system_error>

#include "app/lag_correlation.h"
#include "matrix/fast_pairs.h"
#include "matrix/progress.h"

namespace lagscan::matrix {
namespace {


tile_values exact_tile(const real_array& window, const std::vector<const real_array*>& a,
                       const std::vector<const real_array*>& b, tile_values tile, int threads, bool shown) {
  // Each file's lag sum with itself, the denominators of normalised_correlation; the two sides
  // share one parallel loop, indices past count_a landing in own_b.
  std::vector<double> own_a(a.size());
  std::vector<double> own_b(b.size());
  const auto count_a = static_cast<std::int64_t>(a.size());
  const auto count_b = static_cast<std::int64_t>(b.size());
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::int64_t i = 0; i < count_a + count_b; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (i < count_a) {
      own_a[k] = lag_product_sum(window, *a[k], *a[k]);
    } else {
      own_b[k - a.size()] = lag_product_sum(window, *b[k - a.size()], *b[k - a.size()]);
    }
  }
  const row_range rows = tile.rows;
  const row_range columns = tile.columns;
  // The meter's total is the number of pairs x < y in the tile: on a 3-file diagonal block, 2 + 1
  // + 0 = 3.
  std::uint64_t total = 0;
  for (std::size_t x = rows.first; x < rows.end; ++x) {
    const std::size_t from = std::max(x + 1, columns.first);
    total += columns.end > from ? columns.end - from : 0;
  }
  shown_progress meter(shown);
  meter.start(total);
  const auto first = static_cast<std::int64_t>(rows.first);
  const auto end = static_cast<std::int64_t>(rows.end);
  // Rows go one at a time to the threads; each value has its own place.
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::int64_t row = first; row < end; ++row) {
    const auto x = static_cast<std::size_t>(row);
    for (std::size_t y = std::max(x + 1, columns.first); y < columns.end; ++y) {
      // a and b are indexed by position within their block, not by file number.
      const double sum = lag_product_sum(window, *a[x - rows.first], *b[y - columns.first]);
      tile.values[(x - rows.first) * columns.size() + y - columns.first] =
          normalised_correlation(sum, own_a[x - rows.first], own_b[y - columns.first]);
      meter.count_one();
    }
  }
  meter.finish();
  return tile;
}

// The pairs of the tile with a file outside --fast's domain, anew by the
// exact path, as exact_pairs_outside_domain forms them in one run.
void exact_outside_domain(const real_array& window, const std::vector<const real_array*>& a,
                          const std::vector<const real_array*>& b, const std::vector<char>& outside_a,
                          const std::vector<char>& outside_b, tile_values& tile, int threads) {
  // The own sums of the files with a pair to form again: those outside, and
  // all of one side when the other holds one outside.
  auto own = [&](const std::vector<const real_array*>& sets, const std::vector<char>& outside, bool partner_outside) {
    // Files with no pair to form again keep a sum of 0, which is never read because their pairs
    // are skipped below.
    std::vector<double> sums(sets.size());
    const auto count = static_cast<std::int64_t>(sets.size());
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (std::int64_t k = 0; k < count; ++k) {
      const auto i = static_cast<std::size_t>(k);
      if (outside[i] || partner_outside) sums[i] = lag_product_sum(window, *sets[i], *sets[i]);
    }
    return sums;
  };
  // A single file outside on one side forces the own sums of every file on the other side, since
  // each of them pairs with it.
  auto any = [](const std::vector<char>& flags) { return std::find(flags.begin(), flags.end(), 1) != flags.end(); };
  const std::vector<double> own_a = own(a, outside_a, any(outside_b));
  const std::vector<double> own_b = own(b, outside_b, any(outside_a));
  const std::size_t width = tile.columns.size();
  const auto first = static_cast<std::int64_t>(tile.rows.first);
  const auto end = static_cast<std::int64_t>(tile.rows.end);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::int64_t row = first; row < end; ++row) {
    const auto x = static_cast<std::size_t>(row);
    for (std::size_t y = std::max(x + 1, tile.columns.first); y < tile.columns.end; ++y) {
      const std::size_t i = x - tile.rows.first;
      const std::size_t j = y - tile.columns.first;
      // Pairs with both files inside keep the value grid_pairs wrote.
      if (!outside_a[i] && !outside_b[j]) continue;
      tile.values[i * width + j] = normalised_correlation(lag_product_sum(window, *a[i], *b[j]), own_a[i], own_b[j]);
    }
  }
}

tile_values fast_tile(const real_array& window, const std::vector<const real_array*>& a,
                      const std::vector<const real_array*>& b, std::size_t files, tile_values tile,
                      std::vector<data_file>& held, const std::vector<char>& outside, int threads, bool shown) {
  // On a diagonal the column side is the row side, so its window sums are formed once and shared
  // through held_b.
  const window_sum_rows sums_a = make_window_sum_rows(window, a, threads);
  const bool diagonal = tile.rows.first == tile.columns.first;
  const window_sum_rows sums_b = diagonal ? window_sum_rows{} : make_window_sum_rows(window, b, threads);
  const bool all_inside = std::find(outside.begin(), outside.end(), 1) == outside.end();
  if (all_inside) {
    // Released only when no pair needs the exact path, because exact_outside_domain reads the raw
    // values again.
    for (data_file& file : held) file.values.release_storage();  // only the sums are needed now
  }
  const held_sums held_a{&sums_a, tile.rows.first};
  const held_sums held_b{diagonal ? &sums_a : &sums_b, tile.columns.first};
  const std::size_t width = tile.columns.size();
  auto put = [&](std::size_t x, std::size_t y, double value) {
    tile.values[(x - tile.rows.first) * width + y - tile.columns.first] = value;
  };
  shown_progress meter(shown);
  // The filter accepts every pair, so grid_pairs writes the whole tile; the outside pairs are
  // overwritten next.
  grid_pairs(held_a, held_b, files, threads, meter, put, [](std::size_t, std::size_t) { return true; });
  if (!all_inside) {
    // `outside` follows tile_files(): the row block's flags first, then the column block's, which
    // on a diagonal are the same files.
    const std::vector<char> outside_a(outside.begin(), outside.begin() + static_cast<long>(a.size()));
    const std::vector<char> outside_b = diagonal ? outside_a : std::vector<char>(outside.begin() + static_cast<long>(a.size()), outside.end());
    exact_outside_domain(window, a, b, outside_a, outside_b, tile, threads);
  }
  return tile;
}

}  // namespace

// For example, K = 3 gives 6 tiles.
std::uint64_t tile_count(std::uint64_t blocks) { return blocks * (blocks + 1) / 2; }

namespace {

// The tiles in the rows above R: K + (K - 1) + ... + (K - R + 2).
std::uint64_t tiles_above(std::uint64_t row_block, std::uint64_t blocks) {
  // For example, with K = 3: R = 2 gives 3 (row 1's tiles), and R = 3 gives 3 + 2 = 5.
  return (row_block - 1) * blocks - (row_block - 1) * (row_block - 2) / 2;
}

}  // namespace

bool tile_of(std::size_t number, std::size_t blocks, tile_choice& tile) {
  // Out-of-range K or T gives false and leaves `tile` untouched.
  if (blocks == 0 || blocks > max_blocks || number == 0 || number > tile_count(blocks)) return false;
  tile.number = number;
  tile.blocks = blocks;
  // R is the last row whose tiles above are fewer than T: a search, as K may
  // be in the billions.
  std::size_t low = 1;
  std::size_t high = blocks;
  while (low < high) {
    // Rounding up keeps the search moving when high = low + 1; tiles_above(1) is 0, below any T,
    // so low = 1 always qualifies.
    const std::size_t middle = low + (high - low + 1) / 2;
    if (tiles_above(middle, blocks) < number) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  tile.row_block = low;
  // Tile T is the (T - tiles_above(R))-th in row R, which starts at column R. K = 3, T = 5: R = 2,
  // tiles_above = 3, C = 2 + 1 = 3.
  tile.column_block = low + (number - tiles_above(low, blocks) - 1);
  return true;
}

std::size_t tile_number(std::size_t row_block, std::size_t column_block, std::size_t blocks) {
  // The inverse of tile_of: (2, 3) of 3 gives 3 + 3 - 2 + 1 = 5.
  return tiles_above(row_block, blocks) + column_block - row_block + 1;
}

bool parse_tile(const std::string& text, tile_choice& tile) {
  const std::size_t slash = text.find('/');
  auto whole = [](const std::string& digits, std::size_t& value) {
    // Signs, spaces and empty parts are refused before from_chars, which would otherwise accept a
    // leading minus; from_chars then refuses values that overflow size_t.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
  };
  std::size_t number = 0;
  std::size_t blocks = 0;
  // "5/3" gives tile (2, 3); a missing slash or T beyond K (K + 1) / 2 gives false.
  return slash != std::string::npos && whole(text.substr(0, slash), number) && whole(text.substr(slash + 1), blocks) &&
         tile_of(number, blocks, tile);
}

std::vector<std::size_t> tile_files(std::size_t files, const tile_choice& tile) {
  std::vector<std::size_t> which;
  for (std::size_t block : {tile.row_block, tile.column_block}) {
    // The order here is the order compute_tile and fingerprint_tile expect of `held`.
    const row_range range = row_block(files, block, tile.blocks);
    for (std::size_t i = range.first; i < range.end; ++i) which.push_back(i);
    if (tile.row_block == tile.column_block) break;
  }
  return which;
}

std::uint64_t names_hash(const std::vector<std::string>& names) {
  // FNV-1a's 64-bit offset basis and prime.
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::string& name : names) {
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // The zero byte ending each name keeps ["ab", "c"] and ["a", "bc"] apart.
    hash = (hash ^ 0u) * 1099511628211ull;
  }
  return hash;
}

std::uint64_t values_hash(const std::vector<data_file>& files, std::size_t first, std::size_t end) {
  // Each word goes through a multiplication and a shift, so that a change
  // in any bit reaches every bit of the hash. A file's values go round four
  // lanes, each a chain of its own, so the multiplications overlap: one
  // chain cost a tile 7% of its time, four cost under 2%.
  auto mixed = [](std::uint64_t hash, std::uint64_t word) {
    hash = (hash ^ word) * 0x9e3779b97f4a7c15ull;
    return hash ^ (hash >> 32);
  };
  auto bits_of = [](double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  };
  std::uint64_t a = 0x6a09e667f3bcc908ull;
  std::uint64_t b = 0xbb67ae8584caa73bull;
  std::uint64_t c = 0x3c6ef372fe94f82bull;
  std::uint64_t d = 0xa54ff53a5f1d36f1ull;
  for (std::size_t i = first; i < end; ++i) {
    const real_array& values = files[i].values;
    const double* v = values.buffer;
    const auto count = static_cast<std::size_t>(values.count);
    // The count is mixed in first, so that the same values cut into files differently give another
    // hash.
    a = mixed(a, static_cast<std::uint64_t>(values.count));
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
      a = mixed(a, bits_of(v[k]));
      b = mixed(b, bits_of(v[k + 1]));
      c = mixed(c, bits_of(v[k + 2]));
      d = mixed(d, bits_of(v[k + 3]));
    }
    // The last count mod 4 values go to lane a alone.
    for (; k < count; ++k) a = mixed(a, bits_of(v[k]));
  }
  // Lanes are folded in a fixed order, so swapping the values of two lanes changes the result.
  return mixed(mixed(mixed(a, b), c), d);
}

void fingerprint_tile(tile_job& job, std::size_t files, const std::vector<data_file>& held) {
  // `held` holds block R's files first, so the first row_files of them are R's and the rest C's.
  const std::size_t row_files = row_block(files, job.tile.row_block, job.tile.blocks).size();
  job.row_values = values_hash(held, 0, row_files);
  job.column_values = job.tile.row_block == job.tile.column_block ? job.row_values
                                                                    : values_hash(held, row_files, held.size());
}

tile_values compute_tile(const tile_job& job, std::size_t files, std::vector<data_file>& held) {
  const tile_choice& t = job.tile;
  const bool diagonal = t.row_block == t.column_block;
  tile_values tile;
  tile.rows = row_block(files, t.row_block, t.blocks);
  tile.columns = row_block(files, t.column_block, t.blocks);
  // Sized for the full rectangle; on a diagonal only the entries x < y are written, the rest stay
  // 0.
  tile.values.resize(tile.rows.size() * tile.columns.size());
  std::vector<const real_array*> a;
  std::vector<const real_array*> b;
  // The first rows.size() held files go to the row side, the rest to the column side; on a
  // diagonal none go to b, which then copies a.
  for (std::size_t i = 0; i < held.size(); ++i) (i < tile.rows.size() ? a : b).push_back(&held[i].values);
  if (diagonal) b = a;
  real_array window;
  make_window(window, job.s);
  return job.fast ? fast_tile(window, a, b, files, std::move(tile), held, job.outside, job.threads, job.shown)
                  : exact_tile(window, a, b, std::move(tile), job.threads, job.shown);
}

}  // namespace lagscan::matrix
