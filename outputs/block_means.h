// The table seen from afar: the means of square blocks of it, for the heat
// map and the report page when a set has more files than they draw cells.
#pragma once

#include <cstddef>
#include <vector>

namespace lagscan::matrix {

// The means of the n x n values (row by row) over blocks of `block`
// neighbouring files of `order` (the tree's leaf order): side x side of
// them, side = ceil(n / block), row by row. NaNs are left out of a mean;
// a block of only NaNs is NaN. Each row is read in file order, its values
// added into their column's block, so that the reads run through memory
// rather than through the order; rows of blocks on up to `threads` threads.
std::vector<double> block_means(const std::vector<double>& values, std::size_t n, const std::vector<std::size_t>& order,
                                std::size_t block, int threads);

}  // namespace lagscan::matrix
