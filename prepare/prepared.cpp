/*
 * Runs a parsed pipeline over one signal at a time, in place. The constructor builds the
 * Savitzky-Golay filters once so that each signal reuses them. apply cuts the x range, takes the
 * baseline off, smooths and differentiates, always in that order. Each size is checked against the
 * signal's length after the cut. A step that cannot run on this signal throws bad_parameter,
 * quoting its text as describe() gives that step alone.
 */
#include "prepare/prepared.h"

#include <cstring>
#include <string>

#include "prepare/baselines.h"
#include "prepare/least_squares_baseline.h"

namespace lagscan::preparation {
namespace {

// The option and text of each step, as describe() gives them.
std::string option_of(const std::string& described) {
  const std::size_t space = described.find(' ');
  // The first space divides the step's name from its text, so "smooth sg:11:3" becomes "--smooth
  // sg:11:3".
  return "--" + described.substr(0, space) + " " + described.substr(space + 1);
}

std::string text_of(const pipeline& steps, int which) {
  // A pipeline holding only this step makes describe() give that step alone. center is false, so
  // no "; center" is added.
  pipeline one;
  if (which == 0) one.range = steps.range;
  if (which == 1) one.baseline = steps.baseline;
  if (which == 2) one.smoothing = steps.smoothing;
  if (which == 3) one.derivative = steps.derivative;
  return option_of(describe(one, false));
}

void refuse_on(const pipeline& steps, int which, const std::string& why) {
  throw bad_parameter(text_of(steps, which) + ": " + why);
}

std::string values_text(std::int32_t n) { return std::to_string(n) + (n == 1 ? " value" : " values"); }

}  // namespace

prepared_pipeline::prepared_pipeline(const pipeline& steps) : steps_(steps) {
  if (steps.smoothing.method == smoothing_method::savitzky_golay) {
    // Built once here for reuse across signals; the moving average needs nothing built.
    smoother_ = std::make_unique<savitzky_golay>(steps.smoothing.window, steps.smoothing.order, 0);
  }
  if (steps.derivative.derivative != 0) {
    differentiator_ = std::make_unique<savitzky_golay>(steps.derivative.window, steps.derivative.order,
                                                       steps.derivative.derivative);
  }
}

void prepared_pipeline::take_range(real_array& values, const real_array* x) const {
  const x_range& range = steps_.range;
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < values.count; ++i) {
    const double at = x != nullptr ? (*x)[i] : static_cast<double>(i);
    // Compacts in place and keeps the order; kept never passes i, so each value is read before its
    // slot is written. With no x the index serves as x, so 0:9 keeps the first ten values.
    if (at >= range.from && at <= range.to) values[kept++] = values[i];
  }
  if (kept == 0) {
    // The message gives the first and last x, or 0 and count - 1 when there is no x.
    const double last = x != nullptr && x->count > 0 ? (*x)[x->count - 1] : static_cast<double>(values.count - 1);
    const double first = x != nullptr && x->count > 0 ? (*x)[0] : 0.0;
    refuse_on(steps_, 0,
              "no value lies in it (x runs from " + number_text(first) + " to " + number_text(last) + ")");
  }
  values.count = kept;
}

void prepared_pipeline::take_baseline(real_array& values, const real_array* x, real_array& scratch) const {
  const baseline_step& b = steps_.baseline;
  const std::int32_t n = values.count;
  const double* y = values.buffer;
  double* base = scratch.buffer;
  switch (b.method) {
    case baseline_method::none: return;
    case baseline_method::rolling_minimum:
    case baseline_method::opening:
      if (b.size > n) refuse_on(steps_, 1, "the window is longer than the signal (" + values_text(n) + ")");
      if (b.method == baseline_method::rolling_minimum) {
        rolling_minimum(y, n, b.size, base);
      } else {
        opening(y, n, b.size, base);
      }
      break;
    case baseline_method::snip:
      // Widening to 64 bits keeps 2 * iterations from overflowing. With n = 10, 4 iterations
      // (window 9) pass and 5 (window 11) are refused.
      if (2 * static_cast<std::int64_t>(b.size) + 1 > n) {
        refuse_on(steps_, 1, "the widest window, 2 * iterations + 1, is longer than the signal (" + values_text(n) + ")");
      }
      snip(y, n, b.size, base);
      break;
    case baseline_method::polynomial:
      // fit_polynomial stops the program on degree >= n, so that case is refused here as a
      // bad_parameter first.
      if (b.size >= n) refuse_on(steps_, 1, "the degree needs more values than the signal's " + values_text(n));
      polynomial(x != nullptr ? x->buffer : nullptr, y, n, b.size, base);
      break;
    case baseline_method::least_squares:
      if (n < 3) refuse_on(steps_, 1, "it needs at least 3 values, not " + values_text(n));
      if (!least_squares_baseline(y, n, b.penalty, b.asymmetry, base)) {
        refuse_on(steps_, 1,
                  "the weights did not settle in " + std::to_string(least_squares_baseline_solves) + " solves");
      }
      break;
  }
  // Only reached by a method that wrote base; none has already returned.
  for (std::int32_t i = 0; i < n; ++i) values[i] -= base[i];
}

void prepared_pipeline::apply(real_array& values, const real_array* x) const {
  if (steps_.range.given) take_range(values, x);
  const std::int32_t n = values.count;
  real_array scratch;
  scratch.reserve(n, false);
  // The range's values keep their x: a baseline on x sees the same x.
  real_array kept_x;
  const real_array* x_kept = x;
  // Repeats take_range's test on the original x, so kept_x lines up one for one with the kept
  // values.
  if (x != nullptr && steps_.range.given) {
    kept_x.reserve(n, false);
    for (std::int32_t i = 0; i < x->count; ++i) {
      if ((*x)[i] >= steps_.range.from && (*x)[i] <= steps_.range.to) kept_x.append((*x)[i]);
    }
    x_kept = &kept_x;
  }
  // scratch holds the baseline until it is subtracted, and the filters below then reuse it.
  take_baseline(values, x_kept, scratch);
  const auto filter = [&](int which, std::int32_t window, auto&& run) {
    if (window > n) refuse_on(steps_, which, "the window is longer than the signal (" + values_text(n) + ")");
    // The filter writes into scratch rather than into the values it is still reading. The result
    // is copied back so that the next filter reads it.
    run(scratch.buffer);
    std::memcpy(values.buffer, scratch.buffer, sizeof(double) * static_cast<std::size_t>(n));
  };
  // Checked before smoother_, which exists only for Savitzky-Golay smoothing.
  if (steps_.smoothing.method == smoothing_method::moving_average) {
    filter(2, steps_.smoothing.window, [&](double* out) { moving_average(values.buffer, n, steps_.smoothing.window, out); });
  } else if (smoother_) {
    filter(2, steps_.smoothing.window, [&](double* out) { smoother_->apply(values.buffer, n, out); });
  }
  if (differentiator_) {
    filter(3, steps_.derivative.window, [&](double* out) { differentiator_->apply(values.buffer, n, out); });
  }
}

}  // namespace lagscan::preparation
