/*
 * Classifies each set by whether its own lag sum, once squared, stays within the range that
 * normalisation divides by. The sum is formed once per set from its window sums, with the sets
 * spread over threads.
 */
#include "matrix/normalisation_range.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "matrix/window_sums.h"
#include "runtime/parallel_for.h"

namespace lagscan::matrix {
namespace {

// The floor of normalised_correlation (app/lag_correlation.cpp), tested the
// way it tests its divisor.
constexpr double smallest_divisor = 1e-100;

// A finite own sum whose square is not finite overflows. Otherwise, unless the set is all zero,
// the square's root must exceed the floor. For example, own 1e-110 gives square 1e-220 and root
// 1e-110, so it underflows; own 1e160 gives an infinite square, so it overflows.
normalisation_fault fault_of(double own, bool all_zero) {
  if (!std::isfinite(own)) return normalisation_fault::none;  // not a question of scale
  const double square = own * own;
  if (!std::isfinite(square)) return normalisation_fault::overflows;
  if (!all_zero && !(std::sqrt(square) > smallest_divisor)) return normalisation_fault::underflows;
  return normalisation_fault::none;
}

}  // namespace

std::vector<normalisation_fault> normalisation_faults(const real_array& window,
                                                      const std::vector<const real_array*>& sets, int threads) {
  // h is half the window's length, rounded down.
  const std::int64_t h = window.count >> 1;
  std::vector<normalisation_fault> faults(sets.size(), normalisation_fault::none);
  const auto count = static_cast<std::int64_t>(sets.size());
  // Each thread keeps its own scratch for the window sums.
  std::vector<std::vector<double>> scratch(static_cast<std::size_t>(std::max(threads, 1)));
  parallel_for(threads, count, [&](std::int64_t k, int thread) {
    // Each call uses its own thread's scratch and writes only faults[k], so no two calls write the
    // same data.
    std::vector<double>& sums = scratch[static_cast<std::size_t>(thread)];
    const real_array& x = *sets[static_cast<std::size_t>(k)];
    sums.resize(window_sum_length(x.count, h));
    window_sums(x.buffer, x.count, h, sums.data());
    const bool all_zero = std::all_of(x.buffer, x.buffer + x.count, [](double v) { return v == 0.0; });
    faults[static_cast<std::size_t>(k)] = fault_of(accurate_dot(sums.data(), sums.data(), sums.size()), all_zero);
  });
  return faults;
}

}  // namespace lagscan::matrix
