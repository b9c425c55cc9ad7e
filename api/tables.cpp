// The table of all pairs in the shapes other tools take: its condensed
// upper triangle, and each sequence's nearest, neither holding the table.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "api/checks.h"
#include "api/library_calls.h"
#include "api/sets.h"
#include "lagscan/lagscan.hpp"
#include "groups/clustering.h"
#include "matrix/nearest.h"
#include "matrix/pair_visits.h"
#include "matrix/similarity.h"
#include "sets/tiles.h"

namespace lagscan {
namespace {

// The state every call on a whole set starts from.
struct set_call {
  // The comma operator runs check_width before team_size. Members then initialise in declaration
  // order, threads, arrays, window, call, so a width error comes before a thread error, which
  // comes before any input error.
  set_call(sequences sets, int s, const matrix_options& options)
      : threads((api::check_width(s), api::team_size(options.threads))),
        arrays(sets, api::common_count(sets), options),
        call(options.progress) {
    matrix::make_window(window, s);
  }
  int threads;
  api::input_sets arrays;
  real_array window;
  api::call_meter call;
};

}  // namespace

inline namespace v0 {

std::vector<double> condensed(sequences sets, int s, measure kind, const matrix_options& options) {
  return api::library_call([&] {
    set_call run(sets, s, options);
    const std::size_t n = sets.size();
    // n = 4 gives 6 slots; fewer than 2 sequences give an empty result.
    std::vector<double> values(n < 2 ? 0 : n * (n - 1) / 2);
    const bool distances = kind == measure::distance;
    matrix::visit_pairs(run.window, run.arrays.pointers(), 0, options.how == method::fast, run.threads, run.call.get(),
                     [&](std::size_t x, std::size_t y, double value) {
                       // Distances are derived per pair through distance_of as each value arrives.
                       values[matrix::condensed_index(n, x, y)] = distances ? matrix::distance_of(value) : value;
                     });
    run.call.check();
    return values;
  });
}

neighbours nearest(sequences sets, int s, std::size_t top, const matrix_options& options) {
  return api::library_call([&] {
    // top is checked before the set is built, so top 0 fails even on bad sets.
    if (top == 0) throw std::invalid_argument("top must be at least 1");
    set_call run(sets, s, options);
    const std::size_t n = sets.size();
    // No list holds more than the n - 1 others, however large top is.
    const std::size_t k = std::min(top, n > 0 ? n - 1 : 0);
    matrix::nearest_lists lists(n, k, run.threads);
    if (k > 0) {
      matrix::visit_pairs(run.window, run.arrays.pointers(), 0, options.how == method::fast, run.threads,
                       run.call.get(), [&](std::size_t x, std::size_t y, double value) {
                         // Each pair is offered to both of its ends, in the calling thread's own
                         // slot; lists.merged later combines the slots of each sequence.
                         const auto thread = static_cast<std::size_t>(omp_get_thread_num());
                         lists.offer(thread, x, {value, y});
                         lists.offer(thread, y, {value, x});
                       });
    }
    run.call.check();
    neighbours result;
    result.top = k;
    // Slots a merged list does not reach keep no_item and NaN.
    result.positions.assign(n * k, no_item);
    result.values.assign(n * k, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = 0; i < n; ++i) {
      const std::vector<matrix::candidate> best = lists.merged(i);
      for (std::size_t j = 0; j < best.size(); ++j) {
        result.positions[i * k + j] = best[j].position;
        result.values[i * k + j] = best[j].value;
      }
    }
    return result;
  });
}

}  // namespace v0
}  // namespace lagscan
