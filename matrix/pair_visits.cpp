#include "matrix/pair_visits.h"

#include <algorithm>
#include <cstdint>

#include "app/lag_correlation.h"
#include "matrix/fast_pairs.h"
#include "matrix/similarity.h"

namespace lagscan::matrix {
namespace {

// The own sums C(X, X) of the sets flagged in `needed`, by the exact path.
std::vector<double> exact_own_sums(const real_array& window, const std::vector<const real_array*>& sets,
                                   const std::vector<char>& needed, int threads) {
  std::vector<double> own(sets.size());
  const auto count = static_cast<std::int64_t>(sets.size());
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::int64_t k = 0; k < count; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (needed[i]) own[i] = lag_product_sum(window, *sets[i], *sets[i]);
  }
  return own;
}

// Which pairs a visit hands out: x < y, x among `rows`, and with split > 0
// x < split <= y.
struct pair_region {
  std::size_t split = 0;
  row_range rows;
  bool holds(std::size_t x, std::size_t y) const {
    return rows.holds(x) && (split == 0 || (x < split && y >= split));
  }
  std::uint64_t pairs(std::size_t n) const {
    std::uint64_t count = 0;
    for (std::size_t x = rows.first; x < rows.end && (split == 0 || x < split); ++x) {
      count += n - std::max(x + 1, split);
    }
    return count;
  }
};

// The pairs of `region` that `keep` keeps, by the exact path of all_pairs:
// the earlier sequence as A, each own sum formed once. Rows go one at a
// time to the threads, so the long ones spread.
void exact_pairs(const real_array& window, const std::vector<const real_array*>& sets, const pair_region& region,
                 const std::vector<double>& own, int threads, progress_meter* meter,
                 const std::function<bool(std::size_t, std::size_t)>& keep, const pair_visitor& put) {
  const std::size_t n = sets.size();
  const std::size_t split = region.split;
  const std::size_t last = split > 0 ? std::min(split, region.rows.end) : region.rows.end;
  const auto first = static_cast<std::int64_t>(region.rows.first);
  const auto end = static_cast<std::int64_t>(std::max(last, region.rows.first));
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::int64_t row = first; row < end; ++row) {
    const auto x = static_cast<std::size_t>(row);
    for (std::size_t y = std::max(x + 1, split); y < n; ++y) {
      if (meter != nullptr && meter->stopped()) break;
      if (!keep(x, y)) continue;
      put(x, y, normalised_correlation(lag_product_sum(window, *sets[x], *sets[y]), own[x], own[y]));
      if (meter != nullptr) meter->count_one();
    }
  }
}

// A set made ready for visits of any of its pairs: the own sums, and for
// the fast path the window sums' grid of the whole set, as all_pairs_fast
// forms it (a pair's bits depend on its two positions and the set's size
// alone), formed once however many regions are visited.
class pair_former {
 public:
  pair_former(const real_array& window, const std::vector<const real_array*>& sets, std::size_t split, bool fast,
              int threads)
      : window_(window), sets_(sets), split_(split), fast_(fast), threads_(threads) {
    const std::size_t n = sets.size();
    if (!fast) {
      own_ = exact_own_sums(window, sets, std::vector<char>(n, 1), threads);
      return;
    }
    outside_ = outside_fast_domain(window, sets, threads);
    all_inside_ = std::find(outside_.begin(), outside_.end(), 1) == outside_.end();
    sums_ = make_window_sum_rows(window, sets, threads);
    if (all_inside_) return;
    // The pairs with a sequence outside the domain, as
    // exact_pairs_outside_domain forms them: exact own sums for both.
    std::vector<char> needed(n, 0);
    const auto at_split = outside_.begin() + static_cast<std::ptrdiff_t>(split);
    const bool any_a = std::find(outside_.begin(), at_split, 1) != at_split;
    const bool any_b = std::find(at_split, outside_.end(), 1) != outside_.end();
    for (std::size_t i = 0; i < n; ++i) {
      const bool partner_outside = split == 0 ? true : (i < split ? any_b : any_a);
      needed[i] = outside_[i] || partner_outside;
    }
    own_ = exact_own_sums(window, sets, needed, threads);
  }

  // The pairs of `rows` (and of the split the set was made ready for).
  void visit(row_range rows, progress_meter& meter, const pair_visitor& put) const {
    const pair_region region{split_, rows};
    auto wanted = [&region](std::size_t x, std::size_t y) { return region.holds(x, y); };
    if (!fast_) {
      meter.start(region.pairs(sets_.size()));
      exact_pairs(window_, sets_, region, own_, threads_, &meter, wanted, put);
      meter.finish();
      return;
    }
    // The tiles grid_pairs cuts the set into, for the same threads.
    const std::size_t side = grid_side(sets_.size(), threads_);
    auto tile_wanted = [&](std::size_t ta, std::size_t tb) {
      const bool holds_rows = ta * side < rows.end && (ta + 1) * side > rows.first;
      return holds_rows && (split_ == 0 || (ta * side < split_ && (tb + 1) * side > split_));
    };
    auto inside_put = [&](std::size_t x, std::size_t y, double value) {
      if (wanted(x, y) && !outside_[x] && !outside_[y]) put(x, y, value);
    };
    const held_sums all{&sums_, 0};
    grid_pairs(all, all, sets_.size(), threads_, meter, inside_put, tile_wanted);
    if (all_inside_ || meter.stopped()) return;
    exact_pairs(window_, sets_, region, own_, threads_, nullptr,
                [&](std::size_t x, std::size_t y) { return wanted(x, y) && (outside_[x] || outside_[y]); }, put);
  }

 private:
  const real_array& window_;
  const std::vector<const real_array*>& sets_;
  std::size_t split_;
  bool fast_;
  int threads_;
  std::vector<char> outside_;
  bool all_inside_ = true;
  window_sum_rows sums_;
  std::vector<double> own_;
};

}  // namespace

void visit_pairs(const real_array& window, const std::vector<const real_array*>& sets, std::size_t split, bool fast,
                 int threads, progress_meter& meter, const pair_visitor& put) {
  pair_former(window, sets, split, fast, threads).visit(row_range{0, sets.size()}, meter, put);
}

void visit_row_blocks(const real_array& window, const std::vector<const real_array*>& sets, row_range rows,
                      bool fast, int threads, std::size_t block_bytes, const progress_report& report,
                      const row_block_sink& take) {
  if (rows.size() == 0) return;
  const std::size_t n = sets.size();
  // Whole rows of the grid's tiles, so that a tile is formed in one block
  // only: the exact path has no tiles, but the same blocks do no harm.
  const std::size_t side = grid_side(n, threads);
  const std::size_t tile_row_bytes = side * std::max<std::size_t>(n, 1) * sizeof(double);
  const std::size_t block_rows = side * std::max<std::size_t>(1, block_bytes / tile_row_bytes);
  const std::uint64_t total = pair_region{0, rows}.pairs(n);
  std::uint64_t before = 0;
  const pair_former former(window, sets, 0, fast, threads);
  std::vector<double> values;
  for (std::size_t first = rows.first; first < rows.end;) {
    // The first block ends on a tile row's edge; the others are whole.
    const std::size_t end = std::min(rows.end, (first / side) * side + block_rows);
    const row_range block{first, end};
    const bool last = end == rows.end;
    const std::uint64_t pairs = pair_region{0, block}.pairs(n);
    progress_report counted;
    if (report) {
      // A block's meter counts the whole tiles it forms, some of whose pairs
      // lie outside the rows (the first block's first tile row): its share
      // of them stands for the block's own pairs.
      counted = [&](const progress_state& state) {
        const auto share = state.total == 0 ? 0.0 : static_cast<double>(state.done) / static_cast<double>(state.total);
        const auto done = state.finished ? pairs : static_cast<std::uint64_t>(share * static_cast<double>(pairs));
        return report(progress_state{before + std::min(done, pairs), total, state.finished && last});
      };
    }
    progress_meter meter(counted, progress_line_interval);
    // Every entry (x, y), y > x, of the block is formed below; the others
    // are not read, so the storage of the last block is taken as it is.
    values.resize(block.size() * n);
    former.visit(block, meter, [&](std::size_t x, std::size_t y, double value) {
      values[(x - block.first) * n + y] = value;
    });
    if (std::exception_ptr failure = meter.failure()) std::rethrow_exception(failure);
    if (meter.stopped()) return;
    take(values, block);
    before += pairs;
    first = end;
  }
}

}  // namespace lagscan::matrix
