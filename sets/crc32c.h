// CRC-32C (Castagnoli), the checksum of a tile's part (part_format.h).
//
// Ours rather than a library's: the parts are written on every system the
// program builds for (the Windows build included) and the checksum is one
// small routine, so no dependency is worth its packaging. CRC-32C finds
// every error of up to 32 bits in a row and every odd number of flipped
// bits, and any other damage but for one chance in 2^32; that is what a part
// carried between nodes and file systems needs, not a defence against a
// forger. Eight bytes a step through eight tables ("slicing by 8"), a few
// GB/s: far faster than the disk a part is read from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lagscan::matrix {

// The checksum of `size` bytes at `data` continued from `crc`, the checksum
// of the bytes before them (0 for none): crc32c(crc32c(0, a), b) is the
// checksum of a then b. crc32c(0, "123456789", 9) == 0xe3069283.
std::uint32_t crc32c(std::uint32_t crc, const void* data, std::size_t size) noexcept;

}  // namespace lagscan::matrix
