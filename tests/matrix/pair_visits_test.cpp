// The long form's rows a block at a time, as lagscan-matrix writes them
// without the whole table: the blocks follow one another over the rows
// asked for, each ends on an edge of the grid's tiles (so no tile is formed
// twice), every pair (x, y), y > x, has the bits of the whole table, exact
// and --fast, with sequences outside --fast's domain among them; progress
// is one count over all the blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "matrix/fast_pairs.h"
#include "matrix/pair_visits.h"
#include "matrix/progress.h"
#include "matrix/similarity.h"
#include "support/bits.h"

namespace lagscan::matrix {
namespace {

using lagscan::testing::bits_of;

constexpr std::size_t set_files = 301;  // past a 256-file tile: remainders at every side
constexpr std::int32_t values = 60;
constexpr std::int32_t width = 11;

// Random walks; file 9 so large and file 40 holding a NaN that --fast forms
// their pairs by the exact path.
struct walk_set {
  std::vector<real_array> arrays{set_files};
  std::vector<const real_array*> pointers;
  walk_set() {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> step;
    for (std::size_t f = 0; f < set_files; ++f) {
      double y = 0.0;
      arrays[f].reserve(values, false);
      for (std::int32_t i = 0; i < values; ++i) {
        y += step(rng);
        const double value = f == 9 ? y * 1e300 : (f == 40 && i == 7) ? std::numeric_limits<double>::quiet_NaN() : y;
        arrays[f].append(value);
      }
      pointers.push_back(&arrays[f]);
    }
  }
};

// The whole table as the program formed it before it wrote the long form
// by blocks: all_pairs, or the window sums' table with the pairs outside
// their domain formed again exactly.
std::vector<double> whole_table(const real_array& window, const std::vector<const real_array*>& sets, bool fast) {
  const row_range all{0, sets.size()};
  if (!fast) return all_pairs(window, sets, all, 2, false);
  std::vector<double> table = all_pairs_fast(make_window_sum_rows(window, sets, 2), all, 2, false);
  exact_pairs_outside_domain(window, sets, outside_fast_domain(window, sets, 2), all, table, 2);
  return table;
}

struct blocks_case {
  const char* name;
  bool fast;
  int threads;
  row_range rows;
  std::size_t block_bytes;  // 1: a tile row a block
};

void PrintTo(const blocks_case& c, std::ostream* os) { *os << c.name; }

class row_blocks : public ::testing::TestWithParam<blocks_case> {
 protected:
  static void SetUpTestSuite() {
    set = new walk_set;
    window = new real_array;
    make_window(*window, width);
    exact = new std::vector<double>(whole_table(*window, set->pointers, false));
    fast = new std::vector<double>(whole_table(*window, set->pointers, true));
  }
  static void TearDownTestSuite() {
    delete fast;
    delete exact;
    delete window;
    delete set;
  }
  static walk_set* set;
  static real_array* window;
  static std::vector<double>* exact;
  static std::vector<double>* fast;
};
walk_set* row_blocks::set = nullptr;
real_array* row_blocks::window = nullptr;
std::vector<double>* row_blocks::exact = nullptr;
std::vector<double>* row_blocks::fast = nullptr;

TEST_P(row_blocks, follow_one_another_on_tile_edges_with_the_whole_tables_bits) {
  const blocks_case& c = GetParam();
  const std::vector<double>& table = c.fast ? *fast : *exact;
  const std::size_t side = grid_side(set_files, c.threads);
  std::vector<progress_state> reports;
  const progress_report report = [&reports](const progress_state& state) {
    reports.push_back(state);
    return true;
  };
  std::vector<row_range> blocks;
  int wrong = 0;
  visit_row_blocks(*window, set->pointers, c.rows, c.fast, c.threads, c.block_bytes, report,
                   [&](const std::vector<double>& got, row_range block) {
                     blocks.push_back(block);
                     ASSERT_EQ(got.size(), block.size() * set_files);
                     for (std::size_t x = block.first; x < block.end; ++x) {
                       for (std::size_t y = x + 1; y < set_files; ++y) {
                         const double value = got[(x - block.first) * set_files + y];
                         if (bits_of(value) != bits_of(table[x * set_files + y]) && ++wrong <= 3) {
                           ADD_FAILURE() << "(" << x << ", " << y << ") = " << value << " against "
                                         << table[x * set_files + y];
                         }
                       }
                     }
                   });
  EXPECT_EQ(wrong, 0);

  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.front().first, c.rows.first);
  EXPECT_EQ(blocks.back().end, c.rows.end);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    EXPECT_GT(blocks[b].size(), 0u);
    if (b + 1 < blocks.size()) {
      EXPECT_EQ(blocks[b + 1].first, blocks[b].end);
      EXPECT_EQ(blocks[b].end % side, 0u) << "block " << b << " ends inside a tile row";
    }
    if (c.block_bytes == 1) {
      EXPECT_LE(blocks[b].size(), side);
    }
  }

  std::uint64_t pairs = 0;
  for (std::size_t x = c.rows.first; x < c.rows.end; ++x) pairs += set_files - 1 - x;
  ASSERT_FALSE(reports.empty());
  std::uint64_t done = 0;
  for (std::size_t r = 0; r < reports.size(); ++r) {
    EXPECT_EQ(reports[r].total, pairs);
    EXPECT_GE(reports[r].done, done) << "report " << r;
    done = reports[r].done;
    EXPECT_EQ(reports[r].finished, r + 1 == reports.size()) << "report " << r;
  }
  EXPECT_EQ(reports.back().done, pairs);
}

INSTANTIATE_TEST_SUITE_P(
    long_form, row_blocks,
    ::testing::Values(blocks_case{"exact_a_tile_row_a_block", false, 3, {0, set_files}, 1},
                      blocks_case{"fast_a_tile_row_a_block", true, 3, {0, set_files}, 1},
                      blocks_case{"fast_one_thread_256_file_tiles", true, 1, {0, set_files}, 1},
                      blocks_case{"fast_rows_starting_inside_a_tile", true, 2, {70, 290}, 1},
                      blocks_case{"fast_two_tile_rows_a_block", true, 8, {0, set_files}, 2 * 64 * set_files * 8},
                      blocks_case{"exact_one_block", false, 2, {5, set_files}, std::size_t{1} << 30},
                      blocks_case{"fast_last_row_alone", true, 3, {set_files - 1, set_files}, 1}));

}  // namespace
}  // namespace lagscan::matrix
