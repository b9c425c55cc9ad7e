/*
 * Builds Savitzky-Golay weight tables once and applies them to signals, and forms a compensated
 * moving average. The constructor fills one row of window weights for each place in the window.
 * apply uses the middle row for inner values, and the edge rows over the first or last window for
 * the h values at each end. moving_average slides a Neumaier running sum one value in and one
 * value out per step.
 */
#include "prepare/smoothing.h"

#include <cmath>

#include "prepare/orthogonal_fit.h"

namespace lagscan::preparation {

savitzky_golay::savitzky_golay(std::int32_t window, std::int32_t order, std::int32_t derivative) : window_(window) {
  const std::int32_t h = window / 2;
  real_array t;
  t.reserve(window, false);
  t.count = window;
  // t runs from -1 to 1: window 5 gives h=2 and t = -1, -0.5, 0, 0.5, 1.
  for (std::int32_t j = 0; j < window; ++j) t[j] = static_cast<double>(j - h) / h;
  weights_.reserve(static_cast<std::int64_t>(window) * window, false);
  weights_.count = window * window;
  // The fit is on t = (index - middle) / h: a derivative per index step is
  // the one per unit of t over h^derivative.
  const double per_step = std::pow(1.0 / h, derivative);
  for (std::int32_t r = 0; r < window; ++r) {
    double* w = weights_.buffer + static_cast<std::int64_t>(r) * window;
    fit_weights(t.buffer, window, order, t[r], derivative, w);
    for (std::int32_t j = 0; j < window; ++j) w[j] *= per_step;
  }
}

void savitzky_golay::apply(const double* y, std::int32_t n, double* out) const {
  const std::int32_t h = window_ / 2;
  auto weigh = [this](const double* w, const double* from) {
    double sum = 0.0;
    for (std::int32_t j = 0; j < window_; ++j) sum += w[j] * from[j];
    return sum;
  };
  // With window 5 and n 10, out[0] and out[1] take rows 0 and 1 over y[0..4], and out[8] and
  // out[9] take rows 3 and 4 over y[5..9].
  for (std::int32_t i = 0; i < h; ++i) {
    out[i] = weigh(row(i), y);
    out[n - h + i] = weigh(row(h + 1 + i), y + (n - window_));
  }
  const double* middle = row(h);
  for (std::int32_t i = h; i < n - h; ++i) out[i] = weigh(middle, y + (i - h));
}

namespace {

// A sum with the rounding of each addition kept apart (Neumaier).
struct running_sum {
  double sum = 0.0;
  double lost = 0.0;

  void add(double v) {
    const double next = sum + v;
    // The low bits of the smaller operand, rounded away in next, are recovered here and
    // accumulated apart from sum.
    lost += std::fabs(sum) >= std::fabs(v) ? (sum - next) + v : (v - next) + sum;
    sum = next;
  }
  double value() const { return sum + lost; }
};

}  // namespace

void moving_average(const double* y, std::int32_t n, std::int32_t window, double* out) {
  const std::int32_t h = window / 2;
  const auto width = static_cast<double>(window);
  running_sum first;
  running_sum last;
  for (std::int32_t j = 0; j < window; ++j) {
    first.add(y[j]);
    last.add(y[n - window + j]);
  }
  // Each end value takes the same full-window average, since an order-0 fit is flat at every
  // place.
  for (std::int32_t i = 0; i < h; ++i) {
    out[i] = first.value() / width;
    out[n - 1 - i] = last.value() / width;
  }
  running_sum inner = first;
  out[h] = inner.value() / width;
  // Slides the window: for window 3 at i=2, y[3] enters and y[0] leaves, so the sum holds y[1..3].
  for (std::int32_t i = h + 1; i < n - h; ++i) {
    inner.add(y[i + h]);
    inner.add(-y[i - h - 1]);
    out[i] = inner.value() / width;
  }
}

}  // namespace lagscan::preparation
