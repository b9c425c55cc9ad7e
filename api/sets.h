// What the calls on many sequences share: the host's sets seen as our
// arrays (or centred copies of them), and the progress function as the
// matrix values' meter.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "lagscan/lagscan.hpp"
#include "matrix/progress.h"
#include "memory/arrays.h"
#include "prepare/pipeline.h"

namespace lagscan::api {

// The host's sequences, all of `count` values, as our arrays: views of the
// host's values (capacity 0, they free nothing), or with options' center or
// prepare copies in our heap run through the steps and with each one's mean
// taken off as lagscan-matrix --center takes it. std::invalid_argument with
// the command's words for another count or a step that does not fit,
// std::length_error beyond our arrays' limit.
class input_sets {
 public:
  input_sets(sequences sets, std::size_t count, const matrix_options& options);
  input_sets(const input_sets&) = delete;
  input_sets& operator=(const input_sets&) = delete;
  const std::vector<const real_array*>& pointers() const { return pointers_; }
  std::size_t size() const { return pointers_.size(); }

 private:
  std::vector<real_array> arrays_;
  std::vector<const real_array*> pointers_;
};

// The steps of options, checked; std::invalid_argument with the command's
// words for a text that is not a step.
preparation::pipeline pipeline_of(const prepare_options& options);

// The length every set of a call must have: the first one's, 0 for none.
std::size_t common_count(sequences sets);
std::size_t common_count(sequences a, sequences b);

// The library's progress function seen as the matrix values' meter.
class call_meter {
 public:
  explicit call_meter(const progress_function& progress);
  matrix::progress_meter& get() { return meter_; }
  // After the work: what the progress function threw, or cancelled when it
  // asked to stop.
  void check() const;

 private:
  matrix::progress_meter meter_;
};

}  // namespace lagscan::api
