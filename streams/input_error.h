// A fault in what was given to read (a packed set, a part of a tiled run):
// its message names the file and says what is wrong with it. It sits with
// the readers, below every room that reads such a file, so that the
// library's objects (packed sets) raise it without the program's outputs.
#pragma once

#include <stdexcept>

namespace lagscan {

struct input_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace lagscan
