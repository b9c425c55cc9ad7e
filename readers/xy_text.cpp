/*
 * Reads x y pairs from a text, tokens going to x and y by turns. Both readers first drop CRs and
 * blank the comments in place. read_xy_text then takes each token only when all of it is a number,
 * and names the line of the first one that is not. read_xy_text_as_loader hands the cleaned text
 * to pair_reader, which reports no problem.
 */
#include "readers/xy_text.h"

#include "readers/numbers.h"
#include "streams/except_3.h"
#include "streams/text_scan.h"

namespace lagscan::readers {
namespace {

// Line numbers from 1, counting the LFs before at.
std::int32_t line_of(const char* begin, const char* at) {
  std::int32_t line = 1;
  for (const char* p = begin; p != at; ++p) line += *p == '\n' ? 1 : 0;
  return line;
}

}  // namespace

std::string read_xy_text(text_buffer& text, real_array& x, real_array& y) {
  const std::int32_t n = text.size();
  char* const begin = text.buffer;
  const std::int32_t first_mark = text_scan::clean_bytes(begin, n, '\r');
  // Comments are blanked only when clean_bytes gives a mark of 0 or more.
  if (first_mark >= 0) {
    try {
      text_scan::blank_comments(begin, first_mark, n, 0, true);
    } catch (except_3* error) {
      std::string problem = error->text.c_str();
      release_error(error);
      return problem;
    }
  }
  const char_set& spaces = space_set();
  const char_set& delimiters = delimiter_set();
  const auto bound = static_cast<std::uint8_t>(delimiters.end_of_members());
  const auto space_bound = static_cast<std::uint8_t>(spaces.end_of_members());
  const char* const end = begin + n;
  text_buffer scratch;
  bool y_next = false;
  const char* token = text_scan::past_spaces(begin, spaces, space_bound);
  // The NUL at size() ends the scan.
  while (*token != '\0') {
    const char* stop = text_scan::token_end(token, end, delimiters, bound);
    double value = 0.0;
    if (!whole_number(token, stop, value, scratch)) {
      return " line " + std::to_string(line_of(begin, token)) + ": \"" + std::string(token, stop) +
             "\" is not a number";
    }
    (y_next ? y : x).append(value);
    // Tokens alternate x then y, so an odd count leaves y_next set.
    y_next = !y_next;
    token = text_scan::past_spaces(stop, spaces, space_bound);
  }
  // The line named is the text's last.
  if (y_next) return " line " + std::to_string(line_of(begin, end)) + ": an x without its y at the end";
  return "";
}

void read_xy_text_as_loader(text_buffer& text, real_array& x, real_array& y) {
  const std::int32_t n = text.size();
  const std::int32_t first_mark = text_scan::clean_bytes(text.buffer, n, '\r');
  if (first_mark >= 0) text_scan::blank_comments(text.buffer, first_mark, n, 0, true);
  text_scan::pair_reader reader(y, &x);
  reader.read(text.buffer, text.buffer + n);
  reader.finish();
}

}  // namespace lagscan::readers
