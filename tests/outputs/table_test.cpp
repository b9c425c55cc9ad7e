// The arithmetic of lagscan-matrix's tables, on its own: where a row starts
// in a block of rows, the order of best matches, a line of the long form.
#include "outputs/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace lagscan::matrix {
namespace {

struct offset_case {
  const char* name;
  std::size_t row, first, n;
  std::uint64_t expected;
};

void PrintTo(const offset_case& c, std::ostream* os) { *os << c.name; }

class row_offsets : public ::testing::TestWithParam<offset_case> {};

// Through a 32-bit type (long under mingw-w64) the offsets past 2^31 would
// wrap, and a table of 46,341 files or more would be read out of place.
TEST_P(row_offsets, hold_every_place_of_a_large_table) {
  const offset_case& c = GetParam();
  EXPECT_EQ(static_cast<std::uint64_t>(row_offset(c.row, c.first, c.n)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    cases, row_offsets,
    ::testing::Values(offset_case{"first_row", 0, 0, 3, 0}, offset_case{"a_small_table", 2, 0, 3, 6},
                      offset_case{"a_block_of_rows", 7, 5, 10, 20},
                      offset_case{"last_row_below_two_to_the_31", 46339, 0, 46340, 2147349260u},
                      offset_case{"first_row_past_two_to_the_31", 46341, 0, 46341, 2147488281u},
                      offset_case{"past_two_to_the_32", 65537, 0, 65537, 4295098369u},
                      offset_case{"a_block_of_100000_rows_of_100000_files", 149999, 100000, 100000, 4999900000u},
                      offset_case{"a_block_far_into_the_table", 250000, 50000, 300000, 60000000000u}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(best_first, larger_values_first_nan_last_ties_in_index_order) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> values = {0.5, nan, 0.9, 0.5, -1.0};
  EXPECT_EQ(best_first(values, skip_none), (std::vector<std::size_t>{2, 0, 3, 4, 1}));
  EXPECT_EQ(best_first(values, 2), (std::vector<std::size_t>{0, 3, 4, 1}));
  EXPECT_EQ(best_first(values, 1), (std::vector<std::size_t>{2, 0, 3, 4}));
}

// The first `most` alone come from a partial sort: they must be the full
// order's first, when the cut falls inside a run of equal values, among the
// NaN, or past the end.
TEST(best_first, the_first_most_are_the_full_orders_first) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> values;
  for (int i = 0; i < 200; ++i) values.push_back(i % 7 == 0 ? nan : (i % 5 == 0 ? 0.0 : -0.0) + (i * 37 % 11) / 10.0);
  for (std::size_t skip : {skip_none, std::size_t{3}, std::size_t{199}}) {
    const std::vector<std::size_t> whole = best_first(values, skip);
    for (std::size_t most : {0u, 1u, 5u, 19u, 20u, 21u, 150u, 170u, 199u, 200u, 500u}) {
      const std::size_t kept = std::min(most, whole.size());
      EXPECT_EQ(best_first(values, skip, most), std::vector<std::size_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept)))
          << "skip " << skip << ", most " << most;
    }
  }
}

// A line is made on the stack when it fits and written in pieces when it
// does not: the bytes must be the same either way.
TEST(write_pair_line, long_and_short_names_give_the_same_line) {
  const table_options options{table_format::long_form, 9, 0};
  testing::temp_dir dir;
  const std::string path = (dir.path() / "line").string();
  // 494 fills the stack's 512 bytes exactly.
  for (std::size_t length : {1u, 493u, 494u, 495u, 600u, 5000u}) {
    const std::string a(length, 'a');
    const std::string b = "b\tc";
    std::FILE* out = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(out, nullptr);
    write_pair_line(out, a, b, -0.123456789012, options);
    std::rewind(out);
    std::string written;
    for (int c; (c = std::fgetc(out)) != EOF;) written += static_cast<char>(c);
    std::fclose(out);
    EXPECT_EQ(written, a + "\tb\tc\t-0.123456789\n") << "a name of " << length;
  }
}

}  // namespace
}  // namespace lagscan::matrix
