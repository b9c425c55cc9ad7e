// The groups of a merge: the connected components of the pairs at or above
// T, numbered by size then by first file, each with the member of most pairs
// as its representative. Each row a small graph whose answer is worked by
// hand.
#include "groups/components.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace lagscan::matrix {
namespace {

struct graph_case {
  const char* name;
  std::size_t files;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::vector<std::size_t> group_of;
  std::vector<std::size_t> sizes;
  std::vector<std::size_t> representative;
};

void PrintTo(const graph_case& c, std::ostream* os) { *os << c.name; }

class components_of : public ::testing::TestWithParam<graph_case> {};

TEST_P(components_of, pairs_give_the_groups_and_representatives) {
  const graph_case& c = GetParam();
  components forest(c.files);
  for (const auto& [a, b] : c.pairs) forest.join(a, b);
  const grouping g = forest.groups();
  EXPECT_EQ(g.group_of, c.group_of);
  EXPECT_EQ(g.sizes, c.sizes);
  EXPECT_EQ(g.representative, c.representative);
}

// Writers of a merge each keep groups of their own pairs; joined, they are
// the groups of all the pairs.
TEST_P(components_of, forests_of_parts_of_the_pairs_absorbed_give_the_same_groups) {
  const graph_case& c = GetParam();
  components even(c.files);
  components odd(c.files);
  for (std::size_t k = 0; k < c.pairs.size(); ++k) (k % 2 ? odd : even).join(c.pairs[k].first, c.pairs[k].second);
  even.absorb(odd);
  const grouping g = even.groups();
  EXPECT_EQ(g.group_of, c.group_of);
  EXPECT_EQ(g.sizes, c.sizes);
  EXPECT_EQ(g.representative, c.representative);
}

INSTANTIATE_TEST_SUITE_P(
    graphs, components_of,
    ::testing::Values(
        graph_case{"no_pairs_every_file_alone", 3, {}, {0, 1, 2}, {1, 1, 1}, {0, 1, 2}},
        // A chain joins its ends though they are no pair (single linkage);
        // the middle files have two pairs, the first of them represents.
        graph_case{"a_chain_is_one_group", 4, {{0, 1}, {1, 2}, {2, 3}}, {0, 0, 0, 0}, {4}, {1}},
        // The larger group first, though its first file comes later.
        graph_case{"larger_groups_first", 5, {{3, 4}, {1, 3}}, {1, 0, 2, 0, 0}, {3, 1, 1}, {3, 0, 2}},
        // Equal sizes: the group whose first file comes first.
        graph_case{"equal_sizes_by_first_file", 4, {{2, 3}, {0, 1}}, {0, 0, 1, 1}, {2, 2}, {0, 2}},
        // A star's centre has the most pairs; joins that close a cycle
        // count for the representative but change no group.
        graph_case{"a_star_is_represented_by_its_centre", 5, {{0, 4}, {1, 4}, {2, 4}, {0, 1}}, {0, 0, 0, 1, 0},
                   {4, 1}, {4, 3}},
        // Union by size must keep the roots right when a small tree is
        // joined under a large one from either side.
        graph_case{"joins_from_either_side", 6, {{0, 1}, {2, 3}, {3, 4}, {4, 2}, {5, 1}, {2, 0}}, {0, 0, 0, 0, 0, 0},
                   {6}, {2}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace lagscan::matrix
