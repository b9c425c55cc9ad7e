// The x y text of the seed's data files, read with every token whole or as
// the seed's loader reads it.
//
// The same text as the loader's (streams/file_in.h): tokens between blanks,
// ' and /* */ comments, tokens paired as x y. read_xy_text, unlike the
// loader, refuses a token that is not wholly a number with its line, and
// a last x without its y; every value is then the loader's to the bit.
#pragma once

#include <string>

#include "memory/arrays.h"
#include "memory/text_buffer.h"

namespace lagscan::readers {

// The pairs of text (its terminator at text.size()), which is cleaned and
// has its comments blanked in place; x and y get one value a pair. "" when
// read; else the problem, e.g. ` line 3: "1,5" is not a number`.
std::string read_xy_text(text_buffer& text, real_array& x, real_array& y);

// The pairs of text as the loader reads a file of that text (read_pairs):
// a token by its longest numeric prefix, a last x without its y given 0.
// Raises what the loader raises (" Unclosed comment block").
void read_xy_text_as_loader(text_buffer& text, real_array& x, real_array& y);

}  // namespace lagscan::readers
