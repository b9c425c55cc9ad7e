// The one colour scale of the heat map and the report page
// (outputs/colour_scale.h); the page's own mixing of it is tested under
// Node (numbers.test.js) with the same cases.
#include "outputs/colour_scale.h"

#include <gtest/gtest.h>

#include <limits>

namespace lagscan::testing {
namespace {

TEST(colour_scale, mixes_its_neighbouring_points_rounding_half_away_from_zero) {
  const struct {
    double value;
    const char* colour;
  } cases[] = {
      {-1.0, "2166ac"}, {-3.0, "2166ac"}, {0.0, "f7f7f7"}, {1.0, "b2182b"}, {7.0, "b2182b"}, {0.5, "f4a582"},
      // Halfway from f7f7f7 to f4a582: 245.5, 206, 188.5 round to 246, 206, 189.
      {0.25, "f6cebd"},
      // A quarter of the way from 2166ac to 92c5de: 61.25, 125.75, 184.5.
      {-0.875, "3d7eb9"},
      {std::numeric_limits<double>::quiet_NaN(), "808080"},
  };
  for (const auto& c : cases) EXPECT_EQ(matrix::hex_digits(matrix::colour_of(c.value)), c.colour) << c.value;
}

}  // namespace
}  // namespace lagscan::testing
