// Numbers of a data text read whole or not at all.
//
// The seed's loader reads a token as atof does, its longest numeric prefix
// ("1,5" gives 1, "abc" 0). The readers here take a cell or token only when
// all of it is a number, and then give the value that loader gives for the
// same text, to the bit: the same conversion (parse_real.h) decides it.
#pragma once

#include <cstdint>

#include "memory/text_buffer.h"

namespace lagscan::readers {

// Whether the bytes [begin, end) are wholly one number in the C library's
// syntax (no blanks around it); if so its value goes to value. scratch holds
// a terminated copy when the C library must be asked.
bool whole_number(const char* begin, const char* end, double& value, text_buffer& scratch);

// The same for a cell of a table whose separator is not a comma: a comma
// there is the decimal point ("1,5" is 1.5), so the value is that of the
// text with a point in its place.
bool whole_number_decimal_comma(const char* begin, const char* end, double& value, text_buffer& scratch);

}  // namespace lagscan::readers
