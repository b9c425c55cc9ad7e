// The matrices' progress function: called on the calling thread only, with
// counts that grow to the total, and a cancel that stops a large matrix
// before its end and leaves the call as lagscan::cancelled.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "api/api_support.h"
#include "lagscan/lagscan.hpp"

namespace lagscan::testing {
namespace {

// Sets of `n` values, many enough that all their pairs take minutes.
struct large_sets {
  large_sets(std::size_t count, std::size_t n) {
    for (std::size_t k = 0; k < count; ++k) values.push_back(random_values(n, 500 + k));
    for (const auto& v : values) sets.emplace_back(v);
  }
  std::vector<std::vector<double>> values;
  std::vector<std::span<const double>> sets;
};

TEST(progress, is_reported_on_the_calling_thread_up_to_the_total) {
  large_sets data(40, 2000);
  for (method how : {method::exact, method::fast}) {
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<progress_info> seen;
    bool other_thread = false;
    matrix_options options;
    options.how = how;
    options.threads = 4;
    options.progress = [&](const progress_info& info) {
      if (std::this_thread::get_id() != caller) other_thread = true;
      seen.push_back(info);
      return true;
    };
    std::vector<double> table = all_pairs(data.sets, 101, options);
    EXPECT_EQ(table.size(), 40u * 40u);
    EXPECT_FALSE(other_thread);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().done, 0u);
    EXPECT_EQ(seen.back().done, 40u * 39u / 2);
    for (std::size_t k = 0; k < seen.size(); ++k) {
      EXPECT_EQ(seen[k].total, 40u * 39u / 2);
      if (k > 0) {
        EXPECT_GE(seen[k].done, seen[k - 1].done);
      }
    }
    seen.clear();
    std::vector<double> row = against(data.sets[0], data.sets, 101, options);
    EXPECT_EQ(row.size(), 40u);
    EXPECT_FALSE(other_thread);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back().done, 40u);
    EXPECT_EQ(seen.back().total, 40u);
  }
}

// 300 sets of 4000 values at s = 201 make 44,850 pairs, many seconds of
// work, while each set's own sum, formed before the first report, takes
// 1/150 of it. The function asks to stop at its first report of pairs done.
// What is asserted is order and counts, not the time the stop takes: the
// call ends as cancelled, the function is never asked again once it has
// said stop, and the pairs reported done fall short of the total.
TEST(progress, a_cancel_stops_a_large_matrix_before_its_end) {
  large_sets data(300, 4000);
  const std::uint64_t total = 300u * 299u / 2;
  for (int threads : {1, 4}) {
    std::size_t calls = 0;
    std::size_t calls_after_cancel = 0;
    bool cancelled_once = false;
    std::uint64_t done_at_cancel = 0;
    matrix_options options;
    options.threads = threads;
    options.progress = [&](const progress_info& info) {
      ++calls;
      if (cancelled_once) {
        ++calls_after_cancel;
        return false;
      }
      if (info.done == 0) return true;
      cancelled_once = true;
      done_at_cancel = info.done;
      return false;
    };
    EXPECT_THROW(all_pairs(data.sets, 201, options), cancelled);
    ASSERT_TRUE(cancelled_once) << "the function was never asked after the start";
    EXPECT_EQ(calls_after_cancel, 0u) << threads << " threads";
    EXPECT_LT(done_at_cancel, total);
    EXPECT_GE(calls, 2u);
  }
}

// A cancel at the first report: the function is asked once, with nothing
// done, and never again, for either method and either form.
TEST(progress, a_cancel_at_the_start_computes_nothing_more) {
  large_sets data(300, 4000);
  for (method how : {method::exact, method::fast}) {
    std::vector<std::uint64_t> seen;
    matrix_options options;
    options.how = how;
    options.threads = 2;
    options.progress = [&](const progress_info& info) {
      seen.push_back(info.done);
      return false;
    };
    EXPECT_THROW(all_pairs(data.sets, 201, options), cancelled);
    EXPECT_EQ(seen, std::vector<std::uint64_t>{0});
    seen.clear();
    EXPECT_THROW(against(data.sets[0], data.sets, 201, options), cancelled);
    EXPECT_EQ(seen, std::vector<std::uint64_t>{0});
  }
  try {
    throw cancelled();
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "cancelled");
  }
}

TEST(progress, what_the_function_throws_leaves_the_call) {
  large_sets data(50, 5000);
  struct stop_here : std::exception {};
  matrix_options options;
  options.threads = 3;
  int calls = 0;
  options.progress = [&](const progress_info&) -> bool {
    if (++calls == 2) throw stop_here();
    return true;
  };
  EXPECT_THROW(all_pairs(data.sets, 1001, options), stop_here);
}

// A count above the processors is taken as their number: the progress
// function, called by the team's first thread while the work goes on, sees
// the team's size. (libgomp would start every thread asked for, and reserve
// each one's stack, 2^31 - 1 of them for a careless count.)
TEST(progress, a_team_is_never_larger_than_the_processors) {
  large_sets data(40, 20000);
  int largest_team = 0;
  int reports = 0;
  matrix_options options;
  options.threads = 64;
  options.progress = [&](const progress_info&) {
    largest_team = std::max(largest_team, omp_get_num_threads());
    ++reports;
    return true;
  };
  all_pairs(data.sets, 201, options);
  // No more threads than processors. (Which thread reports is the
  // runtime's affair: under wine the reports may all come from one.)
  EXPECT_GE(largest_team, 1) << reports << " reports";
  EXPECT_LE(largest_team, omp_get_num_procs()) << reports << " reports";
}

}  // namespace
}  // namespace lagscan::testing
