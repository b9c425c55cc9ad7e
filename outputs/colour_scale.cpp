/*
 * Maps a similarity to a colour on the five-point scale and writes a colour as six hex digits.
 */
#include "outputs/colour_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace lagscan::matrix {

colour colour_of(double value) {
  if (std::isnan(value)) return not_a_number_colour;
  const double v = std::clamp(value, -1.0, 1.0);
  std::size_t k = 0;
  while (k + 2 < std::size(scale_points) && v > scale_points[k + 1]) ++k;
  const double t = (v - scale_points[k]) / (scale_points[k + 1] - scale_points[k]);
  auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  const colour& lo = scale_colours[k];
  const colour& hi = scale_colours[k + 1];
  return {mix(lo.r, hi.r), mix(lo.g, hi.g), mix(lo.b, hi.b)};
}

std::string hex_digits(const colour& c) {
  // Seven bytes hold six digits and the terminator when each channel is within 0..255.
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

}  // namespace lagscan::matrix
