// A loop over 0 .. count - 1 on an OpenMP team, whose failures leave it as
// they would leave a serial loop. An exception that escapes a region's
// thread ends the process (std::terminate: "terminate called after
// throwing", status 134), so each iteration runs inside a catch here, and
// the thread that started the loop raises the failure again once the
// region has ended, of its own kind: a caller still tells an input_error
// from an output_error, and turns std::bad_alloc into "out of memory".
//
//   parallel_for(threads, count, [&](std::int64_t i) { ... });
//   parallel_for(threads, count, [&](std::int64_t i, int thread) { ... });
//
// The failure raised is that of the lowest-numbered iteration that failed,
// whatever the threads' timing: once iteration k has failed, iterations
// after k are passed over, and those before it (already handed out, as
// both schedules hand out in order, or not yet reached) still run. Without
// a failure every iteration runs exactly once.
//
// The second form is also told which of the team's threads (0 .. threads
// - 1) runs the iteration, for scratch made per thread before the loop.
#pragma once

#include <omp.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <type_traits>

namespace lagscan {

// How iterations go to threads: `chunk` at a time, to whichever thread is
// free (dynamic), or in turn (static: chunk c to thread c mod threads).
struct loop_schedule {
  std::int64_t chunk = 1;
  bool in_turn = false;
};

namespace detail {

class loop_failure {
 public:
  bool passes_over(std::int64_t i) const noexcept { return i > first_.load(std::memory_order_relaxed); }
  void keep(std::int64_t i, std::exception_ptr raised) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (i >= first_.load(std::memory_order_relaxed)) return;
    raised_ = raised;
    first_.store(i, std::memory_order_relaxed);
  }
  void raise() const {
    if (raised_) std::rethrow_exception(raised_);
  }

 private:
  std::mutex mutex_;  // a mutex, not an atomic wait: see docs/testing.md
  std::exception_ptr raised_;
  std::atomic<std::int64_t> first_{std::numeric_limits<std::int64_t>::max()};
};

template <typename Body>
void run_iteration(Body& body, std::int64_t i, loop_failure& failure) noexcept {
  if (failure.passes_over(i)) return;
  try {
    if constexpr (std::is_invocable_v<Body&, std::int64_t, int>) {
      body(i, omp_get_thread_num());
    } else {
      body(i);
    }
  } catch (...) {
    failure.keep(i, std::current_exception());
  }
}

}  // namespace detail

template <typename Body>
void parallel_for(int threads, std::int64_t count, Body&& body, loop_schedule schedule = {}) {
  detail::loop_failure failure;
  const std::int64_t chunk = schedule.chunk;
  if (schedule.in_turn) {
#pragma omp parallel for num_threads(threads) schedule(static, chunk)
    for (std::int64_t i = 0; i < count; ++i) detail::run_iteration(body, i, failure);
  } else {
#pragma omp parallel for num_threads(threads) schedule(dynamic, chunk)
    for (std::int64_t i = 0; i < count; ++i) detail::run_iteration(body, i, failure);
  }
  failure.raise();
}

}  // namespace lagscan
