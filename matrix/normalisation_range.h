// Whether a set's pairs can be normalised at all. A value divides its lag
// sum by sqrt(C(X, X) * C(Y, Y)) (and by 1e-100 when that root is not above
// 1e-100), so the product of two own sums must neither overflow nor fall to
// the floor. Files of about 1e75 and more make it overflow long before
// their sums do (the value is then 0, on the diagonal too); files of about
// 1e-50 and less make it underflow, or their own sum itself does (the value
// is then the lag sum times 1e100). Both lie inside --fast's domain
// (fast_pairs.h), in which the sums themselves stay finite.
//
// The test is made on each set alone: when neither of two sets fails it,
// their product lies between the two sets' own squares, so their pair is
// normalised soundly; a set that fails it fails at least on its own pair.
#pragma once

#include <vector>

#include "matrix/similarity.h"

namespace lagscan::matrix {

enum class normalisation_fault : char {
  none,       // C(X, X)^2 is a normal number above the floor, or X is all zero
  overflows,  // C(X, X)^2 is not finite, C(X, X) itself being finite
  underflows, // X holds a value other than 0, but sqrt(C(X, X)^2) is not above 1e-100
};

// Each set's fault, from its own sum formed by the compensated window sums
// (within a few units in the last place of the true sum). A set whose sums
// are not finite is left to outside_fast_domain and answers none. O(n + h)
// a set, on up to `threads` threads.
std::vector<normalisation_fault> normalisation_faults(const real_array& window,
                                                      const std::vector<const real_array*>& sets, int threads);

}  // namespace lagscan::matrix
