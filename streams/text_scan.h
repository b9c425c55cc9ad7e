// The data-text scanner: what a data file's text is made of, apart from
// how the file is reached (file_in.h). Cleaning turns NUL and CR into
// blanks; comments (' to the end of a line, /* ... */ nesting) are blanked
// in place; tokens are separated by space_set() and end at delimiter_set().
// A text is scanned in pieces that end at line ends, so that the same code
// serves a whole load, a file read a buffer at a time, and a text that
// comes from elsewhere (a decompressed file).
#pragma once

#include <bit>
#include <cstdint>

#include "memory/arrays.h"
#include "memory/text_buffer.h"
#include "runtime/per_thread.h"
#include "streams/byte_scan.h"
#include "streams/char_set.h"
#include "streams/parse_real.h"

namespace lagscan::text_scan {

// The token text of next_token: the n bytes at start, then a NUL.
void set_token(text_buffer& token, const char* start, std::int32_t n);

// Turns NUL and cr in the n bytes at bytes into blanks and answers the index
// of the first apostrophe or slash, where a comment may begin (-1: none).
std::int32_t clean_bytes(char* bytes, std::int32_t n, char cr);

// Blanks the comments of the n bytes at p (p[n] is NUL) from index i, where
// no comment starts before i unless the text begins depth levels inside a
// block comment. Answers the depth of block comment still open at the end;
// when at_end (the text ends the file) an open one raises
// " Unclosed comment block" instead.
std::int32_t blank_comments(char* p, std::int32_t i, std::int32_t n, std::int32_t depth, bool at_end);

// No space is at or above bound: most bytes a token starts with are, which
// one compare tells without the table.
inline const char* past_spaces(const char* p, const char_set& spaces, std::uint8_t bound) {
  while (static_cast<std::uint8_t>(*p) < bound && spaces.contains(*p)) ++p;
  return p;
}

// Where the token at p ends: its first byte in delimiters. No delimiter is
// at or above bound, so a block without bytes below it is passed whole.
inline const char* token_end(const char* p, const char* bulk_end, const char_set& delimiters, std::uint8_t bound) {
  using namespace byte_scan;
  while (p + block_bytes <= bulk_end) {
    unsigned low = bits(below(load_bytes(p), bound));
    if (low == 0) {
      p += block_bytes;
      continue;
    }
    p += std::countr_zero(low);
    if (delimiters.contains(*p)) return p;
    ++p;
  }
  while (!delimiters.contains(*p)) ++p;
  return p;
}

// The y values of a file's text, taken a piece at a time. Pieces end at line
// ends, which no token or line comment crosses; a pair may still be split
// between two pieces, so whether the next token is an x or a y is kept.
class pair_reader {
 public:
  // With xs, each pair's x is converted too (as a y is) and appended there.
  explicit pair_reader(real_array& into, real_array* xs = nullptr) : values(into), x_values(xs) {}

  // The tokens of the cleaned text from p to its terminator at end.
  void read(const char* p, const char* end) {
    p = past_spaces(p, spaces, space_bound);
    while (*p != '\0') {
      if (!y_next) {
        if (x_values != nullptr) {
          x_values->append(y_value(p, end));
          p = past_spaces(p, spaces, space_bound);
        } else {
          p = past_spaces(token_end(p, end, delimiters, bound), spaces, space_bound);  // the command never looks at x
        }
        y_next = true;
        if (*p == '\0') return;
      }
      values.append(y_value(p, end));
      y_next = false;
      p = past_spaces(p, spaces, space_bound);
    }
  }

  // At the end of the file an x without its y still gives a value: that of
  // the empty token.
  void finish() {
    if (!y_next) return;
    const char* empty = "";
    values.append(y_value(empty, empty));
    y_next = false;
  }

 private:
  // The value of the y token at p, which p then passes. A plain number is
  // read where it stands; it is the whole token when a delimiter follows it.
  // Other tokens go through the calling thread's token buffer, as
  // next_token would put them there; it is taken for the first y even when
  // that is a plain number, since a thread without one raises there.
  double y_value(const char*& p, const char* end) {
    if (token == nullptr) token = &token_buffer();
    const char* start = p;
    double value = 0.0;
    p = parse_plain_decimal(start, end, value);
    if (p == nullptr || !delimiters.contains(*p)) {
      p = token_end(start, end, delimiters, bound);
      auto n = static_cast<std::int32_t>(p - start);
      set_token(token->text, start, n);
      value = parse_real(token->text.buffer, n);
    }
    return value;
  }

  real_array& values;
  real_array* x_values;
  string_out* token = nullptr;
  bool y_next = false;
  const char_set& spaces = space_set();
  const char_set& delimiters = delimiter_set();
  const std::uint8_t bound = static_cast<std::uint8_t>(delimiters.end_of_members());
  const std::uint8_t space_bound = static_cast<std::uint8_t>(spaces.end_of_members());
};

}  // namespace lagscan::text_scan
