// Many data files read at once, each keeping its own failure: a file that
// cannot be read does not stop the others, and the caller decides what its
// failure means (keep going, or stop naming each).
#pragma once

#include <string>
#include <vector>

#include "memory/arrays.h"

namespace lagscan::matrix {

// One data file: its values, or why they could not be read.
struct data_file {
  std::string name;     // as the user gave it
  real_array values;    // the y of every x y pair
  std::string problem;  // empty when read; else the reader's message, e.g. " Cannot open file a.xy"
};

// Reads file.name into file.values with read_numbers; on a failure, the
// reader's message goes to file.problem and nothing is raised.
void load_file(data_file& file) noexcept;

// Reads every file with read_numbers on up to `threads` threads. A file
// that fails keeps its message in problem; nothing is raised.
std::vector<data_file> load_files(const std::vector<std::string>& names, int threads);

}  // namespace lagscan::matrix
