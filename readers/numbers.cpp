/*
 * Accepts a byte range as a number only when all of it converts. parse_plain_decimal is tried
 * directly on the range first. Only when it stops early is a NUL-terminated copy made in scratch
 * for strtod, and the value is taken only if strtod consumes every byte. The decimal-comma form
 * does the same on a copy whose commas are turned into points.
 */
#include "readers/numbers.h"

#include <cstdlib>
#include <cstring>

#include "streams/parse_real.h"

namespace lagscan::readers {
namespace {

// A terminated copy of [begin, end) in scratch, with comma as point when asked.
char* terminated_copy(const char* begin, const char* end, text_buffer& scratch, bool comma_is_point) {
  // scratch is reused from call to call and only grows; its length is set to the copy plus its
  // NUL.
  const auto n = static_cast<std::int32_t>(end - begin);
  if (scratch.capacity < n + 1) scratch.reserve(std::int64_t{n} + 1, false);
  scratch.length = n + 1;
  std::memcpy(scratch.buffer, begin, static_cast<std::size_t>(n));
  scratch.buffer[n] = '\0';
  if (comma_is_point) {
    for (char* p = scratch.buffer; p != scratch.buffer + n; ++p) {
      if (*p == ',') *p = '.';
    }
  }
  return scratch.buffer;
}

// The value counts only when the whole n bytes are consumed: "1.5x" stops at the x and is refused.
bool whole_copy(char* text, std::int32_t n, double& value) {
  // strtod would pass over leading blanks; a cell that has them is not one number.
  if (n == 0 || text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r' || text[0] == '\v' ||
      text[0] == '\f') {
    return false;
  }
  double fast = 0.0;
  // Tried again on the terminated copy before strtod is asked.
  if (parse_plain_decimal(text, text + n, fast) == text + n) {
    value = fast;
    return true;
  }
  char* stop = nullptr;
  const double slow = std::strtod(text, &stop);
  if (stop != text + n) return false;
  value = slow;
  return true;
}

}  // namespace

bool whole_number(const char* begin, const char* end, double& value, text_buffer& scratch) {
  double fast = 0.0;
  // An empty range goes on to whole_copy, which refuses it.
  if (begin != end && parse_plain_decimal(begin, end, fast) == end) {
    value = fast;
    return true;
  }
  char* copy = terminated_copy(begin, end, scratch, false);
  return whole_copy(copy, static_cast<std::int32_t>(end - begin), value);
}

bool whole_number_decimal_comma(const char* begin, const char* end, double& value, text_buffer& scratch) {
  // Without a comma the text needs no rewriting. With commas, "1,5" reads as "1.5", while "1,5,6"
  // becomes "1.5.6" and is refused.
  if (std::memchr(begin, ',', static_cast<std::size_t>(end - begin)) == nullptr) {
    return whole_number(begin, end, value, scratch);
  }
  char* copy = terminated_copy(begin, end, scratch, true);
  return whole_copy(copy, static_cast<std::int32_t>(end - begin), value);
}

}  // namespace lagscan::readers
