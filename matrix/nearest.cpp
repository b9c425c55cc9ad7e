/*
 * Keeps a separate block of k candidates and a count for each thread and file, and merges one
 * file's lists across all threads on request.
 */
#include "matrix/nearest.h"

namespace lagscan::matrix {

nearest_lists::nearest_lists(std::size_t n, std::size_t k, int threads)
    : n_(n),
      k_(k),
      threads_(static_cast<std::size_t>(threads)),
      heaps_(threads_ * n * k),
      counts_(threads_ * n) {}

std::vector<candidate> nearest_lists::merged(std::size_t row) const {
  std::vector<candidate> all;
  for (std::size_t t = 0; t < threads_; ++t) {
    // Each thread's list holds its first counts entries, in heap order. partial_sort puts the k
    // nearest of all of them in nearer order: with 4 threads and k 3, up to 12 candidates yield 3.
    const candidate* heap = heaps_.data() + (t * n_ + row) * k_;
    all.insert(all.end(), heap, heap + counts_[t * n_ + row]);
  }
  const std::size_t keep = std::min(all.size(), k_);
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(), nearer_candidate);
  all.resize(keep);
  return all;
}

}  // namespace lagscan::matrix
