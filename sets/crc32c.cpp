#include "sets/crc32c.h"

#include <array>

namespace lagscan::matrix {
namespace {

// The reflected polynomial 0x1EDC6F41.
constexpr std::uint32_t polynomial = 0x82f63b78u;

using tables = std::array<std::array<std::uint32_t, 256>, 8>;

// tables[0] is the byte-at-a-time table; tables[k][b] is the checksum of
// byte b followed by k zero bytes, so that eight lookups take eight bytes.
constexpr tables make_tables() {
  tables t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t crc = b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? polynomial : 0u);
    t[0][b] = crc;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xffu];
  }
  return t;
}

constexpr tables table = make_tables();

}  // namespace

std::uint32_t crc32c(std::uint32_t crc, const void* data, std::size_t size) noexcept {
  const auto* bytes = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (; size >= 8; size -= 8, bytes += 8) {
    // The bytes in their file order, whatever the machine's.
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    for (int k = 0; k < 4; ++k) {
      low |= static_cast<std::uint32_t>(bytes[k]) << (8 * k);
      high |= static_cast<std::uint32_t>(bytes[4 + k]) << (8 * k);
    }
    low ^= crc;
    crc = table[7][low & 0xffu] ^ table[6][(low >> 8) & 0xffu] ^ table[5][(low >> 16) & 0xffu] ^ table[4][low >> 24] ^
          table[3][high & 0xffu] ^ table[2][(high >> 8) & 0xffu] ^ table[1][(high >> 16) & 0xffu] ^
          table[0][high >> 24];
  }
  for (; size > 0; --size, ++bytes) crc = (crc >> 8) ^ table[0][(crc ^ *bytes) & 0xffu];
  return ~crc;
}

}  // namespace lagscan::matrix
