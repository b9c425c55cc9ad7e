/*
 * Shared groundwork for the many-sequence calls: option texts become checked pipelines, host
 * sequences become arrays, and the host's progress function becomes a matrix meter. input_sets
 * either borrows each sequence or copies it, runs the steps and then centres it. A call builds its
 * call_meter before the work, passes get() to the kernels and calls check() afterwards.
 */
#include "api/sets.h"

#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include "api/checks.h"
#include "matrix/center.h"
#include "matrix/similarity.h"
#include "prepare/prepared.h"

namespace lagscan::api {
namespace {

// The library's progress function is asked more often than the program's
// line is drawn, so that a cancel takes effect soon.
constexpr double progress_interval = 0.1;  // seconds

matrix::progress_report report_to(const progress_function& progress) {
  if (!progress) return {};
  // The lambda holds progress by reference, so the progress function must outlive the meter; an
  // empty function gives an empty report.
  return [&progress](const matrix::progress_state& state) {
    return progress(progress_info{static_cast<std::size_t>(state.done), static_cast<std::size_t>(state.total)});
  };
}

}  // namespace

preparation::pipeline pipeline_of(const prepare_options& options) {
  try {
    return preparation::parse_pipeline(options.x_range, options.baseline, options.smooth, options.derivative);
  } catch (const preparation::bad_parameter& fault) {
    throw std::invalid_argument(fault.what());
  }
}

// arrays_ is sized once and never resized, so the addresses stored in pointers_ stay valid.
input_sets::input_sets(sequences sets, std::size_t count, const matrix_options& options) : arrays_(sets.size()) {
  pointers_.reserve(sets.size());
  const preparation::pipeline steps = pipeline_of(options.prepare);
  std::unique_ptr<preparation::prepared_pipeline> ready;
  if (steps.any()) ready = std::make_unique<preparation::prepared_pipeline>(steps);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    check_same_count(count, sets[i].size());
    borrowed_values check(sets[i]);  // the size limit
    real_array& array = arrays_[i];
    // An empty sequence is always borrowed, even with centring or steps. The steps run before
    // centring, so the mean taken off is the prepared values' mean.
    if ((options.center || ready) && check.get().count > 0) {
      array.reserve(check.get().count, false);
      std::memcpy(array.buffer, sets[i].data(), sets[i].size() * sizeof(double));
      array.count = check.get().count;
      if (ready) {
        try {
          ready->apply(array, nullptr);
        } catch (const preparation::bad_parameter& fault) {
          throw std::invalid_argument(fault.what());
        }
      }
      if (options.center) matrix::center_values(array);
    } else {
      array.buffer = const_cast<double*>(sets[i].data());  // read only: no kernel writes its inputs
      array.count = check.get().count;
    }
    pointers_.push_back(&array);
  }
}

std::size_t common_count(sequences sets) { return sets.empty() ? 0 : sets[0].size(); }

// With a empty and b holding sets of 7 values, the count is 7; with both empty, it is 0.
std::size_t common_count(sequences a, sequences b) { return a.empty() ? common_count(b) : a[0].size(); }

call_meter::call_meter(const progress_function& progress) : meter_(report_to(progress), progress_interval) {}

void call_meter::check() const {
  // The stored failure is tested before the stop, so an exception thrown by the progress function
  // wins over cancelled.
  if (std::exception_ptr failure = meter_.failure()) std::rethrow_exception(failure);
  if (meter_.stopped()) throw cancelled();
}

}  // namespace lagscan::api
