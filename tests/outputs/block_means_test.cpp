// The means of blocks of the table in the tree's order (outputs/block_means.h),
// which the heat map and the report page draw beyond their cells.
#include "outputs/block_means.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace lagscan::testing {
namespace {

using matrix::block_means;

// 5 files in the order 4, 2, 0, 3, 1, blocks of 2: positions {4, 2},
// {0, 3}, {1}. The table's value of files i and j is 10 i + j, so a block's
// mean is 10 (mean of its rows' files) + (mean of its columns' files), by
// hand; file 3's row and column hold NaN, left out of the means.
TEST(block_means, average_each_block_of_the_order_without_nan) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> table(25);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) table[static_cast<std::size_t>(i * 5 + j)] = i == 3 || j == 3 ? nan : 10.0 * i + j;
  }
  const std::vector<std::size_t> order = {4, 2, 0, 3, 1};
  const std::vector<double> expected = {
      10 * 3.0 + 3.0, 10 * 3.0 + 0.0, 10 * 3.0 + 1.0,  // rows {4, 2}
      10 * 0.0 + 3.0, 10 * 0.0 + 0.0, 10 * 0.0 + 1.0,  // rows {0, 3}: 3 is NaN
      10 * 1.0 + 3.0, 10 * 1.0 + 0.0, 10 * 1.0 + 1.0,  // row {1}
  };
  for (int threads : {1, 3}) EXPECT_EQ(block_means(table, 5, order, 2, threads), expected) << threads;
}

TEST(block_means, are_nan_where_a_block_holds_no_number_and_the_cells_where_blocks_are_single) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> table = {nan, nan, 0.5, nan};
  const std::vector<double> means = block_means(table, 2, {1, 0}, 1, 1);
  ASSERT_EQ(means.size(), 4u);
  EXPECT_TRUE(std::isnan(means[0]));  // (1, 1)
  EXPECT_EQ(means[1], 0.5);           // (1, 0)
  EXPECT_TRUE(std::isnan(means[2]));  // (0, 1)
  EXPECT_TRUE(std::isnan(means[3]));  // (0, 0)
  EXPECT_TRUE(block_means({}, 0, {}, 1, 1).empty());
}

}  // namespace
}  // namespace lagscan::testing
