// The colours of similarity: one diverging scale, blue at -1, near white
// at 0, red at +1, grey where there is no number, for the heat map and the
// report page alike (the page takes the points and colours with its data).
#pragma once

#include <cstddef>
#include <string>

namespace lagscan::matrix {

struct colour {
  int r, g, b;
};

inline constexpr double scale_points[] = {-1.0, -0.5, 0.0, 0.5, 1.0};
inline constexpr colour scale_colours[] = {
    {0x21, 0x66, 0xac}, {0x92, 0xc5, 0xde}, {0xf7, 0xf7, 0xf7}, {0xf4, 0xa5, 0x82}, {0xb2, 0x18, 0x2b}};
inline constexpr colour not_a_number_colour{0x80, 0x80, 0x80};

// The colour of a value: mixed linearly between the two points around it
// (clamped to [-1, 1]), each channel rounded half away from zero.
colour colour_of(double value);

// "rrggbb", lower case.
std::string hex_digits(const colour& c);

}  // namespace lagscan::matrix
