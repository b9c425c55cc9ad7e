// A double's bits, for tests that hold values to the bit: two NaNs or two
// zeros of other signs compare as they are stored, not as numbers.
#pragma once

#include <cstdint>
#include <cstring>

namespace lagscan::testing {

inline std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

}  // namespace lagscan::testing
