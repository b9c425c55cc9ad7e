// Baselines: the slow background under a signal's peaks, estimated so that
// it can be taken off. Each writes the baseline into `base` (n values, not
// y) and leaves y as it was; what they cost is per signal of n values.
#pragma once

#include <cstdint>

namespace lagscan::preparation {

// base[i] = min of y[j] for |j - i| <= window / 2 (the window cut at the
// ends). O(n): each index enters and leaves a queue of rising values once.
void rolling_minimum(const double* y, std::int32_t n, std::int32_t window, double* base);

// The rolling maximum of the rolling minimum, both of `window`: the
// morphological opening, a rolling ball with a flat ball, which follows the
// background up to the foot of each peak narrower than the window and
// never rises above y. O(n).
void opening(const double* y, std::int32_t n, std::int32_t window, double* base);

// SNIP: `iterations` passes over a copy v of y; pass k (1, 2, ...) sets
// v[i] = min(v[i], (v[i - k] + v[i + k]) / 2) for k <= i < n - k, from the
// previous pass's values, clipping ever wider peaks. O(n * iterations);
// 2 * iterations < n.
void snip(const double* y, std::int32_t n, std::int32_t iterations, double* base);

// The least-squares polynomial of `degree` < n through (x[i], y[i]), or
// through (i, y[i]) when x is null; x is scaled onto [-1, 1] first and the
// fit is taken on orthogonal polynomials (orthogonal_fit.h).
// O(n * degree).
void polynomial(const double* x, const double* y, std::int32_t n, std::int32_t degree, double* base);

}  // namespace lagscan::preparation
