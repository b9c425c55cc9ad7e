// What the run says on standard error when its values look decided by
// something other than the signals' shapes, and no processing was asked
// for: every value close to 1 but not all exactly 1 (offsets or
// backgrounds far larger than the peaks), or one group holding nearly every
// file.
#pragma once

#include "outputs/output.h"
#include "tools/lagscan-matrix/plan.h"

namespace lagscan::matrix {

// A value at or above this, for every pair, is "close to 1".
inline constexpr double all_alike_value = 0.99;
// One group of at least this share of the files (and 10 files or more),
// with two groups or more asked for, is "nearly all".
inline constexpr double nearly_all_files = 0.9;

// Says once, on standard error, when the values or the groups of `v` look
// like that and the plan asks for neither processing nor --center.
void hint_when_backgrounds_decide(const plan& p, const pair_values& v);

}  // namespace lagscan::matrix
