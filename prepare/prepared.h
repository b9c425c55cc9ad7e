// A pipeline made ready to run on many signals: its Savitzky-Golay weights
// made once, then each signal processed on its own (any thread may run
// apply on its own signal at once). The steps and their order are
// pipeline.h's.
//
// Cost per signal of n values: the range O(n); the baselines min and
// opening O(n), snip O(n * iterations), als O(n) per solve (at most 50),
// poly O(n * degree); smoothing sg O(n * window), mean O(n); the derivative
// O(n * window). Storage: a few arrays of n from the project's heap.
#pragma once

#include <memory>

#include "memory/arrays.h"
#include "prepare/pipeline.h"
#include "prepare/smoothing.h"

namespace lagscan::preparation {

class prepared_pipeline {
 public:
  explicit prepared_pipeline(const pipeline& steps);

  const pipeline& steps() const { return steps_; }

  // Runs the steps on values in place; x, when given, holds each value's x
  // (else x is the value's index from 0). The range may leave fewer values.
  // bad_parameter when a step does not fit this signal.
  void apply(real_array& values, const real_array* x) const;

 private:
  void take_range(real_array& values, const real_array* x) const;
  void take_baseline(real_array& values, const real_array* x, real_array& scratch) const;

  pipeline steps_;
  std::unique_ptr<savitzky_golay> smoother_;
  std::unique_ptr<savitzky_golay> differentiator_;
};

}  // namespace lagscan::preparation
