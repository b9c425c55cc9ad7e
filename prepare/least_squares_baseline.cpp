#include "prepare/least_squares_baseline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "memory/arrays.h"

namespace lagscan::preparation {
namespace {

void size_to(real_array& a, std::int32_t n) {
  a.reserve(n, false);
  a.count = n;
}

}  // namespace

void solve_penalised(const double* y, const double* w, std::int32_t n, double penalty, double* z) {
  // The bands of D'D: row r of D is (1, -2, 1) at r, r + 1, r + 2.
  real_array diagonal;
  size_to(diagonal, n);
  real_array first;
  size_to(first, n);   // first[i]: entry (i, i + 1)
  real_array second;
  size_to(second, n);  // second[i]: entry (i, i + 2)
  for (std::int32_t i = 0; i < n; ++i) diagonal[i] = first[i] = second[i] = 0.0;
  for (std::int32_t r = 0; r + 2 < n; ++r) {
    diagonal[r] += 1.0;
    diagonal[r + 1] += 4.0;
    diagonal[r + 2] += 1.0;
    first[r] += -2.0;
    first[r + 1] += -2.0;
    second[r] += 1.0;
  }
  // L D L': d the pivots, l1[i] = L(i, i - 1), l2[i] = L(i, i - 2).
  real_array d;
  size_to(d, n);
  real_array l1;
  size_to(l1, n);
  real_array l2;
  size_to(l2, n);
  for (std::int32_t i = 0; i < n; ++i) {
    const double a0 = w[i] + penalty * diagonal[i];
    l2[i] = i >= 2 ? penalty * second[i - 2] / d[i - 2] : 0.0;
    l1[i] = i >= 1 ? (penalty * first[i - 1] - (i >= 2 ? l2[i] * d[i - 2] * l1[i - 1] : 0.0)) / d[i - 1] : 0.0;
    d[i] = a0 - (i >= 2 ? l2[i] * l2[i] * d[i - 2] : 0.0) - (i >= 1 ? l1[i] * l1[i] * d[i - 1] : 0.0);
  }
  for (std::int32_t i = 0; i < n; ++i) {
    double v = w[i] * y[i];
    if (i >= 1) v -= l1[i] * z[i - 1];
    if (i >= 2) v -= l2[i] * z[i - 2];
    z[i] = v;
  }
  for (std::int32_t i = n - 1; i >= 0; --i) {
    double v = z[i] / d[i];
    if (i + 1 < n) v -= l1[i + 1] * z[i + 1];
    if (i + 2 < n) v -= l2[i + 2] * z[i + 2];
    z[i] = v;
  }
}

bool least_squares_baseline(const double* y, std::int32_t n, double penalty, double asymmetry, double* base) {
  real_array w;
  size_to(w, n);
  real_array last;
  size_to(last, n);
  double largest = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    w[i] = 1.0;
    largest = std::max(largest, std::fabs(y[i]));
  }
  // Where the baseline meets the data (a flat stretch, a fit that is whole)
  // y > z is decided by rounding and the weights may flip for ever between
  // solutions that differ in their last bits: a solve that moves no value
  // by more than this has settled too.
  const double still = 1e-12 * largest;
  for (std::int32_t solve = 0; solve < least_squares_baseline_solves; ++solve) {
    if (solve > 0) std::memcpy(last.buffer, base, sizeof(double) * static_cast<std::size_t>(n));
    solve_penalised(y, w.buffer, n, penalty, base);
    bool changed = false;
    double moved = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
      const double next = y[i] > base[i] ? asymmetry : 1.0 - asymmetry;
      changed = changed || next != w[i];
      w[i] = next;
      if (solve > 0) moved = std::max(moved, std::fabs(base[i] - last[i]));
    }
    if (!changed || (solve > 0 && moved <= still)) return true;
  }
  return false;
}

}  // namespace lagscan::preparation
