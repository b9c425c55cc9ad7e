// Each file's nearest others, kept while the pairs stream past: a list of
// k for each file, not the table of all pairs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lagscan::matrix {

// Whether (a, ia) comes before (b, ib) in a file's list of nearest: the
// larger value first, NaN last, equal values by position. Every list of
// nearest (--top, the merge's, the library's, the page's) is in this order.
inline bool nearer(double a, std::uint64_t ia, double b, std::uint64_t ib) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a != b) return a > b;
  return ia < ib;
}

// One entry of a file's list of nearest.
struct candidate {
  double value;
  std::size_t position;
};

inline bool nearer(const candidate& p, const candidate& q) { return nearer(p.value, p.position, q.value, q.position); }
inline constexpr auto nearer_candidate = [](const candidate& p, const candidate& q) { return nearer(p, q); };

// Each of n files' k nearest so far, for each of `threads` threads apart,
// so that the pairs' path takes no lock: threads x n x k candidates. A list
// is a heap with its farthest candidate on top.
class nearest_lists {
 public:
  nearest_lists(std::size_t n, std::size_t k, int threads);

  // Thread `thread`'s offer of c to file `row`'s list.
  void offer(std::size_t thread, std::size_t row, candidate c) {
    candidate* heap = heaps_.data() + (thread * n_ + row) * k_;
    std::size_t& count = counts_[thread * n_ + row];
    // With nearer as the heap's order, its top is the list's farthest.
    if (count < k_) {
      heap[count++] = c;
      std::push_heap(heap, heap + count, nearer_candidate);
    } else if (nearer(c, heap[0])) {
      std::pop_heap(heap, heap + k_, nearer_candidate);
      heap[k_ - 1] = c;
      std::push_heap(heap, heap + k_, nearer_candidate);
    }
  }

  // File `row`'s k nearest over every thread's list, nearest first. The
  // order is total (positions differ), so the threads' shares do not show.
  std::vector<candidate> merged(std::size_t row) const;

 private:
  std::size_t n_;
  std::size_t k_;
  std::size_t threads_;
  std::vector<candidate> heaps_;
  std::vector<std::size_t> counts_;
};

}  // namespace lagscan::matrix
