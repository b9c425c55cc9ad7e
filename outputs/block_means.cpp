/*
 * Averages square blocks of the n x n table as it would look reordered by `order`. Each file first
 * gets the block of its place in the order. Each band of block rows is then summed on its own
 * thread from those rows as stored, into per-column-block totals. For example, n = 10 and block =
 * 4 give side = 3, and the last block holds places 8 and 9 only.
 */
#include "outputs/block_means.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lagscan::matrix {

std::vector<double> block_means(const std::vector<double>& values, std::size_t n, const std::vector<std::size_t>& order,
                                std::size_t block, int threads) {
  const std::size_t side = n == 0 ? 0 : (n + block - 1) / block;
  std::vector<double> means(side * side, std::numeric_limits<double>::quiet_NaN());
  std::vector<std::uint32_t> block_of(n);
  // block_of is indexed by file, not by place, so a row's columns can be read in memory order.
  for (std::size_t p = 0; p < n; ++p) block_of[order[p]] = static_cast<std::uint32_t>(p / block);
  const auto sides = static_cast<std::int64_t>(side);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::int64_t br = 0; br < sides; ++br) {
    // Each band has its own totals, so the threads never share a sum.
    std::vector<double> sum(side, 0.0);
    std::vector<std::size_t> count(side, 0);
    const std::size_t first = static_cast<std::size_t>(br) * block;
    for (std::size_t p = first; p < std::min(n, first + block); ++p) {
      const double* row = values.data() + order[p] * n;
      for (std::size_t q = 0; q < n; ++q) {
        const double v = row[q];
        if (std::isnan(v)) continue;
        sum[block_of[q]] += v;
        ++count[block_of[q]];
      }
    }
    for (std::size_t bc = 0; bc < side; ++bc) {
      // A block whose count stays 0 (all NaN) keeps the NaN it was filled with.
      if (count[bc] > 0) means[static_cast<std::size_t>(br) * side + bc] = sum[bc] / static_cast<double>(count[bc]);
    }
  }
  return means;
}

}  // namespace lagscan::matrix
