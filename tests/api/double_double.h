// Double-double arithmetic (a value as an unevaluated sum hi + lo, about 106
// bits) for the tests' reference values: the lag sums of the correlation in
// about 32 digits, so that each mode's rounding shows against the true value.
// The error-free steps are Knuth's two-sum and Dekker's product.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace lagscan::testing {

struct double_double {
  double hi = 0.0;
  double lo = 0.0;
};

inline double_double two_sum(double a, double b) {
  double s = a + b;
  double v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

inline double_double fast_two_sum(double a, double b) {  // |a| >= |b|
  double s = a + b;
  return {s, b - (s - a)};
}

// Dekker's split of a into two halves of 26 bits, whose products are exact;
// not std::fma, which some C libraries for Windows round wrongly.
inline double_double split(double a) {
  double c = 134217729.0 * a;  // 2^27 + 1
  double hi = c - (c - a);
  return {hi, a - hi};
}

inline double_double two_product(double a, double b) {
  double p = a * b;
  double_double x = split(a), y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

// The accurate addition: both halves added error-free, so a sum that
// cancels keeps its digits.
inline double_double operator+(double_double a, double_double b) {
  double_double s = two_sum(a.hi, b.hi);
  double_double t = two_sum(a.lo, b.lo);
  s.lo += t.hi;
  s = fast_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return fast_two_sum(s.hi, s.lo);
}

inline double_double operator-(double_double a) { return {-a.hi, -a.lo}; }
inline double_double operator-(double_double a, double_double b) { return a + -b; }

inline double_double operator*(double_double a, double_double b) {
  double_double p = two_product(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return fast_two_sum(p.hi, p.lo);
}

inline double_double operator/(double_double a, double_double b) {
  double q1 = a.hi / b.hi;
  double_double r = a - b * double_double{q1, 0.0};
  double q2 = r.hi / b.hi;
  r = r - b * double_double{q2, 0.0};
  double q3 = r.hi / b.hi;
  return fast_two_sum(q1, q2) + double_double{q3, 0.0};
}

inline double_double sqrt(double_double a) {
  if (a.hi <= 0.0) return {0.0, 0.0};
  double x = std::sqrt(a.hi);
  double_double root{x, 0.0};
  return root + (a - root * root) / double_double{2.0 * x, 0.0};
}

// The window sums Xs[k] = x[max(0, k - h)] + ... + x[min(n - 1, k)] for
// k = 0 ... n - 1 + h, by a running sum in double-double.
inline std::vector<double_double> window_sums_dd(std::span<const double> x, std::int64_t h) {
  const auto n = static_cast<std::int64_t>(x.size());
  std::vector<double_double> sums(static_cast<std::size_t>(n == 0 ? 0 : n + h));
  double_double running;
  for (std::int64_t k = 0; k < static_cast<std::int64_t>(sums.size()); ++k) {
    if (k < n) running = running + double_double{x[static_cast<std::size_t>(k)], 0.0};
    const std::int64_t leaving = k - h - 1;
    if (leaving >= 0 && leaving < n) running = running - double_double{x[static_cast<std::size_t>(leaving)], 0.0};
    sums[static_cast<std::size_t>(k)] = running;
  }
  return sums;
}

// C(X, Y) = sum over k of Xs[k] * Ys[k], the triangle-weighted lag sum.
inline double_double weighted_lag_sum_dd(std::span<const double> x, std::span<const double> y, std::int64_t h) {
  const std::vector<double_double> xs = window_sums_dd(x, h);
  const std::vector<double_double> ys = window_sums_dd(y, h);
  double_double total;
  for (std::size_t k = 0; k < xs.size(); ++k) total = total + xs[k] * ys[k];
  return total;
}

// The same sum the long way, lag by lag with its weight h + 1 - |m|: the
// check that the reference's own identity holds.
inline double_double weighted_lag_sum_by_lags_dd(std::span<const double> x, std::span<const double> y,
                                                 std::int64_t h) {
  const auto n = static_cast<std::int64_t>(x.size());
  double_double total;
  for (std::int64_t m = -h; m <= h; ++m) {
    double_double lag;
    for (std::int64_t i = std::max<std::int64_t>(0, -m); i < n && i + m < n; ++i)
      lag = lag + two_product(x[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i + m)]);
    total = total + lag * double_double{static_cast<double>(h + 1 - (m < 0 ? -m : m)), 0.0};
  }
  return total;
}

}  // namespace lagscan::testing
