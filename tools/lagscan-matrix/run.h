// Carrying out a plan: its inputs and files settled (plan_inputs,
// plan_files), then the one path of its mode, each handing the plan's
// values to the rooms below.
#pragma once

#include "tools/lagscan-matrix/plan.h"

namespace lagscan::matrix {

// The status to end with; a failure, input_error or output_error when the
// run cannot go on.
int run(plan p);

}  // namespace lagscan::matrix
