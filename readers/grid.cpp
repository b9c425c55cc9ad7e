/*
 * Compares x axes, builds grid points and resamples a signal onto a grid by linear interpolation.
 * grid_points reads FROM:TO:STEP, or else takes a path's first signal through read_signals and
 * uses its x. resample checks that x increases, walks the grid with an interval index that moves
 * forward, and hands each point to interpolate.
 */
#include "readers/grid.h"

#include <cmath>
#include <cstdlib>

#include "readers/numbers.h"

namespace lagscan::readers {
namespace {

std::string number_text(double v) {
  char text[32];
  // Nine significant digits, for the messages only.
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

// numpy's interp at one point g inside [x[0], x[n-1]], with j its interval.
double interpolate(const real_array& x, const real_array& y, std::int32_t j, double g) {
  const std::int32_t last = x.count - 1;
  // j is last only when g equals the last x; this also keeps x[j + 1] from being read.
  if (j == last || x[j] == g) return y[j];
  const double slope = (y[j + 1] - y[j]) / (x[j + 1] - x[j]);
  double value = slope * (g - x[j]) + y[j];
  // When the form from x[j] gives nan, the form from x[j + 1] is tried; if that also gives nan and
  // both y are equal, y[j] is the value.
  if (std::isnan(value)) {  // as numpy: a nan one way is tried the other
    value = slope * (g - x[j + 1]) + y[j + 1];
    if (std::isnan(value) && y[j] == y[j + 1]) value = y[j];
  }
  return value;
}

}  // namespace

std::int32_t first_other_x(const real_array& a, const real_array& b) {
  // Counts that differ give 0, two empty axes are the same.
  if (a.count != b.count || a.count == 0) return a.count == b.count ? -1 : 0;
  // For 0, 1, ..., 10 (eleven points) the mean step is 1, so the points may differ by up to 1e-6;
  // the negated test makes a nan difference count as differing.
  const double scale = a.count > 1 ? std::fabs(a[a.count - 1] - a[0]) / (a.count - 1) : std::fabs(a[0]);
  const double allowed = x_tolerance * scale;
  for (std::int32_t i = 0; i < a.count; ++i) {
    if (!(std::fabs(a[i] - b[i]) <= allowed)) return i;
  }
  return -1;
}

std::string grid_points(const std::string& text, const read_options& options, real_array& points) {
  const std::size_t first = text.find(':');
  // Exactly two colons are needed; the third find below rejects more.
  const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  text_buffer scratch;
  double from = 0.0;
  double to = 0.0;
  double step = 0.0;
  if (second != std::string::npos && text.find(':', second + 1) == std::string::npos &&
      whole_number(text.data(), text.data() + first, from, scratch) &&
      whole_number(text.data() + first + 1, text.data() + second, to, scratch) &&
      whole_number(text.data() + second + 1, text.data() + text.size(), step, scratch)) {
    if (!(step > 0.0) || !(to >= from) || !std::isfinite(from) || !std::isfinite(to)) {
      return "give FROM:TO:STEP with FROM <= TO and STEP > 0";
    }
    // The 1e-9 keeps an end lost to rounding: 0:0.3:0.1 divides to 2.9999999999999996, which
    // floors to 3 only with it, giving the 4 points 0, 0.1, 0.2, 0.3.
    const double steps = std::floor((to - from) / step + 1e-9);
    // Written as a negation so that a nan or infinite count is refused too.
    if (!(steps < 1e8)) return "more than 10^8 points";
    // Each point is from + k * step, not a running sum, so no error piles up along the grid.
    for (std::int64_t k = 0; k <= static_cast<std::int64_t>(steps); ++k) points.append(from + static_cast<double>(k) * step);
    return "";
  }
  // Anything else is taken as a data file's path.
  std::vector<signal> read = read_signals(text, options);
  if (!read[0].problem.empty()) return read[0].name + ":" + read[0].problem;
  if (read[0].x.count == 0) return text + ": it holds no x";
  for (double v : read[0].x) points.append(v);
  return "";
}

std::string resample(const real_array& x, const real_array& y, const real_array& grid, real_array& out) {
  if (x.count == 0 || x.count != y.count) return " no x to resample by";
  // Strictly increasing; a nan in x fails too.
  for (std::int32_t i = 1; i < x.count; ++i) {
    if (!(x[i] > x[i - 1])) return " its x does not increase at x = " + number_text(x[i]);
  }
  out.reserve(grid.count, false);
  out.count = 0;
  std::int32_t j = 0;
  for (double g : grid) {
    // A point outside x is refused, not extrapolated; a nan point also fails.
    if (!(g >= x[0] && g <= x[x.count - 1])) {
      return " the grid point " + number_text(g) + " lies outside its x, " + number_text(x[0]) + " to " +
             number_text(x[x.count - 1]);
    }
    // The grid mostly increases: the interval is sought from the last one.
    if (g < x[j]) j = 0;
    while (j + 1 < x.count && x[j + 1] <= g) ++j;
    out.append(interpolate(x, y, j, g));
  }
  return "";
}

}  // namespace lagscan::readers
