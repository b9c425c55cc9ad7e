// x grids: whether two signals lie on the same x, and signals resampled
// onto one grid by linear interpolation.
#pragma once

#include <cstdint>
#include <string>

#include "memory/arrays.h"
#include "readers/signals.h"

namespace lagscan::readers {

// Two x axes of one count are the same when no point differs from its
// partner by more than x_tolerance times the first axis's mean step
// (|x[n-1] - x[0]| / (n - 1); for one point, times its magnitude). Answers
// -1 when they are the same, else the first index where they differ.
inline constexpr double x_tolerance = 1e-6;
std::int32_t first_other_x(const real_array& a, const real_array& b);

// The points of a grid, from FROM:TO:STEP (FROM + k STEP for k = 0, 1, ...
// up to TO, which is reached when it lies within STEP * 1e-9 of a point) or
// from a data file's x (its first signal's, read with options). "" or the
// problem.
std::string grid_points(const std::string& text, const read_options& options, real_array& points);

// y on x resampled onto grid into out, as numpy's interp computes it, to
// the bit: between x[j] <= g < x[j + 1], slope (y[j+1] - y[j]) / (x[j+1] -
// x[j]) times (g - x[j]) plus y[j]; y[j] where g is x[j]. x must increase
// strictly and hold every point of grid. "" or the problem.
std::string resample(const real_array& x, const real_array& y, const real_array& grid, real_array& out);

}  // namespace lagscan::readers
