// The x y text of the seed's data files, read with every token whole.
//
// The same text as the loader's (streams/file_in.h): tokens between blanks,
// ' and /* */ comments, tokens paired as x y. Unlike the loader, a token
// that is not wholly a number refuses the text with its line, and so does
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

}  // namespace lagscan::readers
