// The run's processing (--x-range, --baseline, --smooth, --derivative;
// prepare/pipeline.h) applied to the files taking part, after they are
// read and fingerprinted and before --center.
#pragma once

#include <cstddef>
#include <vector>

#include "matrix/loading.h"
#include "prepare/pipeline.h"

namespace lagscan::matrix {

// Runs `steps` on files[kept[k]] for every k, and on files[0] as well when
// `reference` (--against's), on up to `threads` threads. A step that does
// not fit a file is a failure naming the first such file in the run's
// order and the step.
void prepare_files(const preparation::pipeline& steps, std::vector<data_file>& files, const std::vector<std::size_t>& kept,
                   bool reference, int threads);

}  // namespace lagscan::matrix
