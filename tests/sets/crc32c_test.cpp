// The parts' checksum on its own: the published CRC-32C check values, and a
// checksum continued across any cut the same as in one piece, so that the
// eight-byte steps and the bytes left over agree.
#include "sets/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lagscan::matrix {
namespace {

struct known_value {
  const char* name;
  std::vector<unsigned char> bytes;
  std::uint32_t crc;
};

std::vector<unsigned char> counting(int first, int step) {
  std::vector<unsigned char> bytes;
  for (int k = 0; k < 32; ++k) bytes.push_back(static_cast<unsigned char>(first + step * k));
  return bytes;
}

// "123456789" is the check value of every CRC catalogue; the four of 32
// bytes are those of iSCSI's definition of CRC-32C.
const std::vector<known_value> known_values = {
    {"nothing", {}, 0x00000000u},
    {"the_check_string", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xe3069283u},
    {"thirty_two_zeros", std::vector<unsigned char>(32, 0x00), 0x8a9136aau},
    {"thirty_two_ones", std::vector<unsigned char>(32, 0xff), 0x62a8ab43u},
    {"counting_up", counting(0, 1), 0x46dd794eu},
    {"counting_down", counting(31, -1), 0x113fdb5cu},
};

class crc32c_values : public ::testing::TestWithParam<known_value> {};

TEST_P(crc32c_values, are_the_published_ones) {
  const known_value& c = GetParam();
  EXPECT_EQ(crc32c(0, c.bytes.data(), c.bytes.size()), c.crc);
}

INSTANTIATE_TEST_SUITE_P(known, crc32c_values, ::testing::ValuesIn(known_values),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(crc32c, continued_across_any_cut_is_the_checksum_in_one_piece) {
  std::vector<unsigned char> bytes;
  for (int k = 0; k < 41; ++k) bytes.push_back(static_cast<unsigned char>(k * 37 + 11));
  for (std::size_t size = 0; size <= bytes.size(); ++size) {
    const std::uint32_t whole = crc32c(0, bytes.data(), size);
    for (std::size_t cut = 0; cut <= size; ++cut) {
      const std::uint32_t first = crc32c(0, bytes.data(), cut);
      ASSERT_EQ(crc32c(first, bytes.data() + cut, size - cut), whole) << size << " bytes cut at " << cut;
    }
  }
}

TEST(crc32c, every_single_flipped_bit_changes_it) {
  std::vector<unsigned char> bytes(100, 0x5a);
  const std::uint32_t clean = crc32c(0, bytes.data(), bytes.size());
  for (std::size_t bit = 0; bit < bytes.size() * 8; ++bit) {
    bytes[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    EXPECT_NE(crc32c(0, bytes.data(), bytes.size()), clean) << "bit " << bit;
    bytes[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
  }
}

}  // namespace
}  // namespace lagscan::matrix
