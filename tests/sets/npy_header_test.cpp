// The .npy head every .npy of the program starts with: numpy's version
// 1.0, its dict's length little-endian, padded with blanks and a line end
// to a multiple of 64 bytes, and to at least the size asked for, so that a
// head written again with a longer shape keeps its size.
#include "sets/npy_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lagscan::matrix {
namespace {

struct head_case {
  const char* name;
  std::string dict;
  std::size_t least;
  std::size_t size;
};

const std::vector<head_case> heads = {
    {"short_dict", "{'descr': '<f8', 'fortran_order': False, 'shape': (3, 4), }", 0, 128},
    {"dict_filling_64_bytes_less_its_preamble_and_line_end", std::string(53, 'x'), 0, 64},
    {"dict_one_byte_over", std::string(54, 'x'), 0, 128},
    {"least_above_the_dict", std::string(20, 'x'), 192, 192},
    {"least_not_a_multiple_of_64", std::string(20, 'x'), 130, 192},
    {"least_below_the_dict", std::string(120, 'x'), 64, 192},
};

class npy_heads : public ::testing::TestWithParam<head_case> {};

TEST_P(npy_heads, are_padded_to_64_bytes_and_at_least_the_size_asked) {
  const head_case& c = GetParam();
  const std::string head = npy_head(c.dict, c.least);
  ASSERT_EQ(head.size(), c.size);
  EXPECT_EQ(head.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  const std::size_t length = static_cast<unsigned char>(head[8]) | static_cast<std::size_t>(static_cast<unsigned char>(head[9])) << 8;
  EXPECT_EQ(length, c.size - 10);
  EXPECT_EQ(head.substr(10, c.dict.size()), c.dict);
  EXPECT_EQ(head.find_first_not_of(' ', 10 + c.dict.size()), c.size - 1);
  EXPECT_EQ(head.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(sizes, npy_heads, ::testing::ValuesIn(heads),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace lagscan::matrix
