// What a run of lagscan-matrix merge is to do, decided before a part is
// read: check the parts or merge them, the merge's settings, and every
// refusal made. Like the main command's plan (plan.h) it is made in two
// steps: make_merge_plan from the options alone, plan_merge_inputs once the
// parts' list is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sets/merge.h"
#include "tools/lagscan-matrix/options.h"

namespace lagscan::matrix {

enum class merge_mode {
  merge,  // the parts joined into the single run's output
  check,  // each part judged alone, for resuming a run
};

struct merge_plan {
  merge_mode mode = merge_mode::merge;
  // The PARTs; after plan_merge_inputs, those of --files-from's list too.
  std::vector<std::string> parts;
  std::string files_from;
  std::string output;  // "" for standard output
  bool digits_given = false;
  int threads = 0;  // as given (0: the library's)
  merge_settings settings;
};

// The plan of merge's options, or a failure with status_usage.
merge_plan make_merge_plan(const settings& options);

// Takes `parts` (the PARTs, then the paths listed) as the parts to merge,
// refusing none, --check with an output, a threshold that is not a number
// and an output that is also an input; settles the writers, asking
// library_threads only when --threads was not given.
void plan_merge_inputs(merge_plan& p, std::vector<std::string> parts, std::int32_t (*library_threads)());

}  // namespace lagscan::matrix
