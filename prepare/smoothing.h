// Smoothing and derivatives by Savitzky-Golay filters, and the moving
// average.
//
// A Savitzky-Golay filter of odd window w = 2h + 1 and order m gives each
// value the least-squares polynomial of degree m through the w values
// around it, taken at its middle (or that polynomial's first or second
// derivative, per index step). The h values at each end, which have no
// window around them, take the polynomial through the first (last) w
// values at their own place, as scipy's savgol_filter does with its
// default mode 'interp'. The weights depend on (w, m, derivative) alone:
// they are made once (w rows of w weights, O(w^2 m)) and applied to every
// signal at O(n w).
//
// The moving average is the filter of order 0 (its ends too), formed at
// O(n) from one running sum carried with compensation: each value added
// and each one leaving subtracted, the rounding of every step kept apart,
// so that the sum does not drift along a long signal.
#pragma once

#include <cstdint>

#include "memory/arrays.h"

namespace lagscan::preparation {

class savitzky_golay {
 public:
  // window odd and at least 3, order < window, derivative 0, 1 or 2 and
  // at most order: the caller has checked them (pipeline.h).
  savitzky_golay(std::int32_t window, std::int32_t order, std::int32_t derivative);
  savitzky_golay(const savitzky_golay&) = delete;
  savitzky_golay& operator=(const savitzky_golay&) = delete;

  std::int32_t window() const { return window_; }

  // out[i] for i < n, n >= window; out is not y.
  void apply(const double* y, std::int32_t n, double* out) const;

 private:
  const double* row(std::int32_t r) const { return weights_.buffer + static_cast<std::int64_t>(r) * window_; }

  std::int32_t window_;
  // Row r: the weights of the window's values for the fit taken at its
  // r-th place; row h is the one every inner value takes.
  real_array weights_;
};

// The centred moving average of odd width `window` <= n, with the ends of
// the order-0 filter; out may not be y.
void moving_average(const double* y, std::int32_t n, std::int32_t window, double* out);

}  // namespace lagscan::preparation
