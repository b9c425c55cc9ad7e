// Many sequences at once, through lagscan-matrix's own computation: the
// table of all pairs, one against many, and the tiles of a table.

#include <algorithm>
#include <exception>
#include <utility>

#include "api/checks.h"
#include "api/library_calls.h"
#include "api/sets.h"
#include "lagscan/lagscan.hpp"
#include "app/lag_correlation.h"
#include "matrix/fast_pairs.h"
#include "matrix/pair_visits.h"
#include "matrix/loading.h"
#include "matrix/similarity.h"
#include "sets/tiles.h"
#include "matrix/window_sums.h"

namespace lagscan {
inline namespace v0 {

// Every set must have the first set's length; input_sets raises invalid_argument otherwise. The
// rows range covers all sets, so the returned vector is whatever layout matrix::all_pairs or
// all_pairs_fast gives for the whole table.
std::vector<double> all_pairs(sequences sets, int s, const matrix_options& options) {
  return api::library_call([&] {
    api::check_width(s);
    const int threads = api::team_size(options.threads);
    api::input_sets arrays(sets, api::common_count(sets), options);
    real_array window;
    matrix::make_window(window, s);
    api::call_meter call(options.progress);
    matrix::progress_meter& meter = call.get();
    const matrix::row_range rows{0, sets.size()};
    if (options.how == method::fast) {
      // Sequences outside the window sums' domain (sums that overflow, inf
      // or nan) have their pairs formed exactly, as lagscan-matrix --fast does.
      const std::vector<char> outside = matrix::outside_fast_domain(window, arrays.pointers(), threads);
      const matrix::window_sum_rows sums = matrix::make_window_sum_rows(window, arrays.pointers(), threads);
      std::vector<double> values = matrix::all_pairs_fast(sums, rows, threads, meter);
      // The exact pass runs only when the meter has not stopped and at least one sequence is
      // flagged. After a stop, call.check raises cancelled anyway, so a partial table is never
      // returned.
      if (!meter.stopped() && std::find(outside.begin(), outside.end(), 1) != outside.end()) {
        matrix::exact_pairs_outside_domain(window, arrays.pointers(), outside, rows, values, threads);
      }
      // The progress function's own exception is rethrown here, ahead of cancelled, so the caller
      // sees why the work ended.
      call.check();
      return values;
    }
    std::vector<double> values = matrix::all_pairs(window, arrays.pointers(), rows, threads, meter);
    call.check();
    return values;
  });
}

// The result is row-major, a.size() rows by b.size() columns. With a of 2 sets and b of 3, B's
// sets sit at positions 2 to 4 of the union, so pair (1, 4) lands at 1 * 3 + (4 - 2) = 5. The
// common count is the first set of a, or of b when a is empty.
std::vector<double> all_pairs(sequences a, sequences b, int s, const matrix_options& options) {
  return api::library_call([&] {
    api::check_width(s);
    const int threads = api::team_size(options.threads);
    // A followed by B, as all_pairs of their union sees them.
    std::vector<std::span<const double>> both(a.begin(), a.end());
    both.insert(both.end(), b.begin(), b.end());
    api::input_sets arrays(both, api::common_count(a, b), options);
    real_array window;
    matrix::make_window(window, s);
    api::call_meter call(options.progress);
    std::vector<double> values(a.size() * b.size());
    const std::size_t split = a.size();
    const std::size_t width = b.size();
    // When either side is empty the result is an empty vector; no pairs are visited, but check
    // still runs.
    if (split > 0 && width > 0) {
      matrix::visit_pairs(window, arrays.pointers(), split, options.how == method::fast, threads, call.get(),
                       [&](std::size_t x, std::size_t y, double value) { values[x * width + (y - split)] = value; });
    }
    call.check();
    return values;
  });
}

std::vector<double> against(std::span<const double> reference, sequences sets, int s,
                            const matrix_options& options) {
  return api::library_call([&] {
    api::check_width(s);
    const int threads = api::team_size(options.threads);
    const std::span<const double> reference_only[] = {reference};
    // The reference gets its own input_sets with the same options, so it is prepared and centred
    // exactly as the sets are. Every set must have the reference's length.
    api::input_sets own(reference_only, reference.size(), options);
    api::input_sets arrays(sets, reference.size(), options);
    const real_array& ref = *own.pointers()[0];
    real_array window;
    matrix::make_window(window, s);
    api::call_meter call(options.progress);
    matrix::progress_meter& meter = call.get();
    std::vector<double> values;
    if (options.how == method::fast) {
      // With a single reference, element 0 of the flags is its own.
      const bool reference_outside = matrix::outside_fast_domain(window, own.pointers(), threads)[0] != 0;
      const std::vector<char> outside = matrix::outside_fast_domain(window, arrays.pointers(), threads);
      values = matrix::against_fast(window, ref, reference_outside, arrays.pointers(), outside, threads, meter);
    } else {
      values = matrix::against(window, ref, arrays.pointers(), threads, meter);
    }
    call.check();
    return values;
  });
}

tile_size tile_shape(std::size_t files, std::size_t blocks, std::size_t number) {
  return api::library_call([&] {
    matrix::tile_choice choice;
    // Beyond max_blocks the count of tiles, K (K + 1) / 2, would soon pass
    // 64 bits; nobody needs 5 * 10^11 tasks.
    if (blocks > max_blocks || !matrix::tile_of(number, blocks, choice)) {
      throw std::invalid_argument("no tile " + std::to_string(number) + " of " + std::to_string(blocks) +
                                  " blocks (blocks from 1 to " + std::to_string(max_blocks) + ")");
    }
    return tile_size{matrix::row_block(files, choice.row_block, blocks).size(),
                     matrix::row_block(files, choice.column_block, blocks).size()};
  });
}

std::vector<double> tile(sequences sets, std::size_t files, std::size_t blocks, std::size_t number, int s,
                         const matrix_options& options) {
  return api::library_call([&] {
    api::check_width(s);
    const int threads = api::team_size(options.threads);
    // tile_shape throws for a bad number or block count before any sequence is examined.
    const tile_size shape = tile_shape(files, blocks, number);
    matrix::tile_choice choice;
    matrix::tile_of(number, blocks, choice);
    // From the blocks' sizes alone: the positions of a tile's files are as
    // many as its sequences, which a wrong `files` could make billions.
    const std::size_t held_files =
        shape.rows + (choice.row_block == choice.column_block ? 0 : shape.columns);
    // A diagonal tile of 5 × 5 expects 5 sets; an off-diagonal tile of 5 × 4 expects 9, rows first
    // and then columns.
    if (held_files != sets.size()) {
      throw std::invalid_argument("tile " + std::to_string(number) + " of " + std::to_string(blocks) +
                                  " blocks of " + std::to_string(files) + " sequences holds " +
                                  std::to_string(held_files) + ", not " + std::to_string(sets.size()));
    }
    api::input_sets arrays(sets, api::common_count(sets), options);
    // The tile's own storage views the host's sequences (capacity 0: it
    // frees nothing).
    std::vector<matrix::data_file> held(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
      // Each view reuses input_sets' buffers, prepared or centred copies included, and those must
      // outlive compute_tile; they do, since arrays stays in scope.
      held[i].values.buffer = arrays.pointers()[i]->buffer;
      held[i].values.count = arrays.pointers()[i]->count;
    }
    real_array window;
    matrix::make_window(window, s);
    const bool fast = options.how == method::fast;
    const std::vector<char> outside =
        fast ? matrix::outside_fast_domain(window, arrays.pointers(), threads) : std::vector<char>();
    const matrix::row_range rows = matrix::row_block(files, choice.row_block, blocks);
    const std::size_t width = matrix::row_block(files, choice.column_block, blocks).size();
    // The diagonal as one run forms it: from the own sum of the exact path,
    // or (--fast, inside its domain) of the window sums.
    std::vector<double> diagonal;
    // Only a diagonal tile has a diagonal; its first rows.size() sets are the row block.
    // window.count >> 1 is the half width passed to the window sums.
    if (choice.row_block == choice.column_block) {
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const real_array& x = *arrays.pointers()[i];
        double own = 0;
        if (fast && !outside[i]) {
          std::vector<double> sums(matrix::window_sum_length(x.count, window.count >> 1));
          matrix::window_sums(x.buffer, x.count, window.count >> 1, sums.data());
          own = matrix::accurate_dot(sums.data(), sums.data(), sums.size());
        } else {
          own = lag_product_sum(window, x, x);
        }
        diagonal.push_back(normalised_correlation(own, own, own));
      }
    }
    matrix::tile_job job;
    job.tile = choice;
    job.s = s;
    job.fast = fast;
    job.threads = threads;
    // outside is empty on the exact path, so compute_tile gets no flags there.
    job.outside = outside;
    matrix::tile_values values = matrix::compute_tile(job, files, held);
    // On a diagonal tile width equals the row count, so i * width + i is row i's own entry,
    // overwritten after compute_tile with the value computed above.
    for (std::size_t i = 0; i < diagonal.size(); ++i) values.values[i * width + i] = diagonal[i];
    return std::move(values.values);
  });
}

}  // namespace v0
}  // namespace lagscan
