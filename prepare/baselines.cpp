/*
 * Estimates the slow background of a signal four ways, each into a caller's array. A monotone
 * index queue gives the sliding minimum, and the opening takes the sliding maximum of those
 * minima. SNIP clips peaks pass by pass, and the polynomial maps x onto [-1, 1] before
 * fit_polynomial.
 */
#include "prepare/baselines.h"

#include <algorithm>
#include <cstring>

#include "memory/arrays.h"
#include "prepare/orthogonal_fit.h"

namespace lagscan::preparation {
namespace {

// The extreme of y over |j - i| <= h for every i, as ranked by `before`
// (less: the minimum). The queue holds indices whose values rise (or fall)
// from its head, the head being the extreme of the window.
template <class Before>
void rolling_extreme(const double* y, std::int32_t n, std::int32_t window, double* out, Before before) {
  const std::int32_t h = window / 2;
  growable_array<std::int64_t> queue;
  // Each index is pushed once at most, so n slots suffice and the queue never wraps.
  queue.reserve(n, false);
  std::int64_t* q = queue.buffer;
  std::int32_t head = 0;
  std::int32_t tail = 0;
  std::int32_t next = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    for (const std::int32_t last = std::min(n - 1, i + h); next <= last; ++next) {
      while (tail > head && !before(y[q[tail - 1]], y[next])) --tail;
      q[tail++] = next;
    }
    while (q[head] < i - h) ++head;
    out[i] = y[q[head]];
  }
}

}  // namespace

void rolling_minimum(const double* y, std::int32_t n, std::int32_t window, double* base) {
  rolling_extreme(y, n, window, base, [](double a, double b) { return a < b; });
}

void opening(const double* y, std::int32_t n, std::int32_t window, double* base) {
  real_array lows;
  lows.reserve(n, false);
  rolling_minimum(y, n, window, lows.buffer);
  rolling_extreme(lows.buffer, n, window, base, [](double a, double b) { return a > b; });
}

void snip(const double* y, std::int32_t n, std::int32_t iterations, double* base) {
  real_array previous;
  previous.reserve(n, false);
  std::memcpy(base, y, sizeof(double) * static_cast<std::size_t>(n));
  for (std::int32_t k = 1; k <= iterations; ++k) {
    std::memcpy(previous.buffer, base, sizeof(double) * static_cast<std::size_t>(n));
    const double* v = previous.buffer;
    // Reads only the previous pass, and the k values at each end are kept. v = 0, 0, 10, 0, 0 with
    // k = 1 gives base[2] = min(10, 0) = 0.
    for (std::int32_t i = k; i < n - k; ++i) base[i] = std::min(v[i], (v[i - k] + v[i + k]) / 2.0);
  }
}

void polynomial(const double* x, const double* y, std::int32_t n, std::int32_t degree, double* base) {
  real_array t;
  t.reserve(n, false);
  t.count = n;
  double low = 0.0;
  double high = static_cast<double>(n - 1);
  if (x != nullptr) {
    low = *std::min_element(x, x + n);
    high = *std::max_element(x, x + n);
  }
  // x from 100 to 900 gives middle 500 and half 400, so 100 maps to -1 and 900 to 1.
  const double middle = low / 2.0 + high / 2.0;
  const double half = high / 2.0 - low / 2.0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double at = x != nullptr ? x[i] : static_cast<double>(i);
    // Equal x everywhere gives half 0, and then every t is 0.
    t[i] = half > 0.0 ? (at - middle) / half : 0.0;
  }
  fit_polynomial(t.buffer, y, n, degree, base);
}

}  // namespace lagscan::preparation
