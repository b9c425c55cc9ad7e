// The asymmetric least squares baseline (Eilers and Boelens): the z that
// minimises
//
//   sum_i w_i (y_i - z_i)^2 + penalty * sum_i (z_i - 2 z_{i+1} + z_{i+2})^2,
//
// with w_i = asymmetry where y_i > z_i (a peak above the baseline counts
// little) and 1 - asymmetry elsewhere, found by solving for z with the
// weights of the last z until the weights stop changing (or a solve moves
// no value by more than 1e-12 of the largest |y|). Each solve is
// (W + penalty D'D) z = W y, D the second differences: a symmetric
// positive definite pentadiagonal system, factored as L D L' with two
// bands below the diagonal, O(n) each; the first solve takes every weight
// as 1.
#pragma once

#include <cstdint>

namespace lagscan::preparation {

// The most solves before the weights are said not to settle.
constexpr std::int32_t least_squares_baseline_solves = 50;

// z of y (n >= 3 values) into base; false when the weights still changed
// at the last of the allowed solves (base then holds that last z).
// penalty > 0, 0 < asymmetry < 1. O(n) per solve.
bool least_squares_baseline(const double* y, std::int32_t n, double penalty, double asymmetry, double* base);

// One solve of (diag(w) + penalty D'D) z = w y, as above: the system the
// iteration solves, on its own for the tests.
void solve_penalised(const double* y, const double* w, std::int32_t n, double penalty, double* z);

}  // namespace lagscan::preparation
