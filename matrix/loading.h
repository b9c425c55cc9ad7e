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
  real_array x;         // their x, where the file holds one
  std::string problem;  // empty when read; else the reader's message, e.g. " Cannot open file a.xy"
};

// Reads file.name, the x y text of one signal, into file.values and file.x
// as read_pairs reads it (through gzip when its name ends in .gz); on a
// failure, the reader's message goes to file.problem and nothing is raised.
void load_file(data_file& file) noexcept;

// Reads every file as load_file does on up to `threads` threads. A file
// that fails keeps its message in problem; nothing is raised.
std::vector<data_file> load_files(const std::vector<std::string>& names, int threads);

}  // namespace lagscan::matrix
