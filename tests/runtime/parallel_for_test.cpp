// parallel_for carries a failure out of an OpenMP region of the kind it was
// raised with, the same failure whatever the threads' timing, and otherwise
// runs every iteration once.
#include "runtime/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace lagscan {
namespace {

// A kind of the program's own, as input_error and output_error are: a
// loop that rethrew everything as one kind would lose it.
struct own_fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a loop raised: its kind and words, or "none".
std::string raised_by(int threads, std::int64_t count, const std::vector<std::int64_t>& failing,
                      loop_schedule schedule) {
  try {
    parallel_for(
        threads, count,
        [&](std::int64_t i) {
          for (std::size_t k = 0; k < failing.size(); ++k) {
            if (failing[k] != i) continue;
            switch (k % 3) {
              case 0: throw own_fault("own " + std::to_string(i));
              case 1: throw std::bad_alloc();
              default: throw std::logic_error("logic " + std::to_string(i));
            }
          }
        },
        schedule);
  } catch (const own_fault& fault) {
    return std::string("own_fault: ") + fault.what();
  } catch (const std::bad_alloc&) {
    return "bad_alloc";
  } catch (const std::logic_error& error) {
    return std::string("logic_error: ") + error.what();
  }
  return "none";
}

struct failure_case {
  const char* what;
  std::vector<std::int64_t> failing;  // the first listed throws own_fault, the second bad_alloc, the third logic_error
  std::string raised;
};

TEST(parallel_for, raises_the_lowest_failed_iterations_exception_of_its_own_kind) {
  const std::vector<failure_case> cases = {
      {"nothing fails", {}, "none"},
      {"one own fault", {40}, "own_fault: own 40"},
      {"out of memory stays out of memory", {90, 17}, "bad_alloc"},
      {"a logic error stays one", {300, 200, 5}, "logic_error: logic 5"},
      {"the lowest wins over an earlier-listed one", {300, 2}, "bad_alloc"},
      {"the first iteration", {0, 299}, "own_fault: own 0"},
      {"the last iteration alone", {299}, "own_fault: own 299"},
  };
  for (const failure_case& c : cases) {
    for (const loop_schedule schedule : {loop_schedule{1, false}, loop_schedule{16, false}, loop_schedule{1, true}}) {
      // The same failure on every try, however the threads ran.
      for (int attempt = 0; attempt < 20; ++attempt) {
        EXPECT_EQ(raised_by(4, 300, c.failing, schedule), c.raised)
            << c.what << ", chunk " << schedule.chunk << (schedule.in_turn ? " in turn" : " dynamic");
      }
    }
  }
}

TEST(parallel_for, runs_every_iteration_once_and_every_one_before_a_failure) {
  for (const loop_schedule schedule : {loop_schedule{1, false}, loop_schedule{7, false}, loop_schedule{1, true}}) {
    std::vector<std::atomic<int>> runs(500);
    parallel_for(3, 500, [&](std::int64_t i) { runs[static_cast<std::size_t>(i)].fetch_add(1); }, schedule);
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << "iteration " << i;

    std::vector<std::atomic<int>> before(500);
    EXPECT_THROW(parallel_for(
                     3, 500,
                     [&](std::int64_t i) {
                       before[static_cast<std::size_t>(i)].fetch_add(1);
                       if (i == 250) throw own_fault("250");
                     },
                     schedule),
                 own_fault);
    for (std::size_t i = 0; i <= 250; ++i) ASSERT_EQ(before[i].load(), 1) << "iteration " << i;
  }
}

TEST(parallel_for, tells_each_iteration_a_thread_of_the_team_and_runs_nothing_for_no_count) {
  std::vector<int> thread_of(200, -1);
  parallel_for(4, 200, [&](std::int64_t i, int thread) { thread_of[static_cast<std::size_t>(i)] = thread; });
  for (int thread : thread_of) {
    EXPECT_GE(thread, 0);
    EXPECT_LT(thread, 4);
  }
  int ran = 0;
  parallel_for(4, 0, [&](std::int64_t) { ++ran; });
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace lagscan
