#include "streams/text_scan.h"

#include <bit>
#include <cstring>

#include "streams/byte_scan.h"

namespace lagscan::text_scan {
namespace {

// The first index from i whose byte is a, b or NUL. Whole blocks are read
// only before bulk_end, the index of the text's terminator.
std::int32_t find_stop(const char* p, std::int32_t i, std::int32_t bulk_end, char a, char b) {
  using namespace byte_scan;
  for (; i + block_bytes <= bulk_end; i += block_bytes) {
    __m128i bytes = load_bytes(p + i);
    unsigned stops = bits(_mm_or_si128(_mm_or_si128(equal(bytes, a), equal(bytes, b)), equal(bytes, '\0')));
    if (stops != 0) return i + std::countr_zero(stops);
  }
  while (p[i] != a && p[i] != b && p[i] != '\0') ++i;
  return i;
}

// Blanks the rest of a block comment from i, inside depth levels of it, and
// answers the index after its closing pair, depth then 0. A text that ends
// inside the comment raises " Unclosed comment block" when it ends the file
// (at_end); otherwise it is one piece of a file whose last byte is a line
// end, and the index of its terminator is answered with depth still open.
std::int32_t blank_block_rest(char* p, std::int32_t i, std::int32_t& depth, bool at_end) {
  while (depth > 0) {
    if (p[i] == '\0' || p[i + 1] == '\0') {
      if (at_end) raise_error("Unclosed comment block");
      if (p[i] != '\0') p[i++] = ' ';
      return i;
    }
    if (p[i] == '/' && p[i + 1] == '*') {
      ++depth;
    } else if (p[i] == '*' && p[i + 1] == '/') {
      --depth;
    } else {
      p[i++] = ' ';
      continue;
    }
    p[i] = p[i + 1] = ' ';
    i += 2;
  }
  return i;
}

}  // namespace

// Blanks the comments of the n bytes at p (p[n] is NUL) from index i, where
// no comment starts before i unless the text begins depth levels inside a
// block comment; answers the depth open at the end, as blank_block_rest.
std::int32_t blank_comments(char* p, std::int32_t i, std::int32_t n, std::int32_t depth, bool at_end) {
  if (depth > 0) {
    i = blank_block_rest(p, 0, depth, at_end);
    if (depth > 0) return depth;
  }
  for (i = find_stop(p, i, n, '\'', '/'); p[i] != '\0'; i = find_stop(p, i, n, '\'', '/')) {
    if (p[i] == '\'') {
      std::int32_t line_end = find_stop(p, i, n, '\n', '\n');
      std::memset(p + i, ' ', static_cast<std::size_t>(line_end - i));
      i = line_end;
    } else if (p[i + 1] == '*') {
      p[i] = p[i + 1] = ' ';
      depth = 1;
      i = blank_block_rest(p, i + 2, depth, at_end);
      if (depth > 0) return depth;
    } else {
      ++i;
    }
  }
  return 0;
}

// The token text of next_token: the n bytes at start, then a NUL.
void set_token(text_buffer& token, const char* start, std::int32_t n) {
  if (token.capacity < n + 1) token.reserve(std::int64_t{n} + 1, true);
  token.length = n + 1;
  token.buffer[n] = '\0';
  std::memcpy(token.buffer, start, static_cast<std::size_t>(n));
}

// Turns NUL and cr in the n bytes at bytes into blanks and answers the index of
// the first apostrophe or slash, where a comment may begin (-1: none), so
// that comment removal need not pass over the text before it.
std::int32_t clean_bytes(char* bytes, std::int32_t n, char cr) {
  using namespace byte_scan;
  std::int32_t first_mark = -1;
  std::int32_t i = 0;
  for (; i + block_bytes <= n; i += block_bytes) {
    __m128i block = load_bytes(bytes + i);
    __m128i blanks = _mm_or_si128(equal(block, '\0'), equal(block, cr));
    if (bits(blanks) != 0) store_bytes(bytes + i, replace(block, blanks, ' '));
    unsigned marks = bits(_mm_or_si128(equal(block, '\''), equal(block, '/')));
    if (marks != 0 && first_mark < 0) first_mark = i + std::countr_zero(marks);
  }
  for (; i < n; ++i) {
    if (bytes[i] == '\0' || bytes[i] == cr) bytes[i] = ' ';
    if ((bytes[i] == '\'' || bytes[i] == '/') && first_mark < 0) first_mark = i;
  }
  return first_mark;
}

}  // namespace lagscan::text_scan

namespace lagscan {

void remove_comments(text_buffer& t) { text_scan::blank_comments(t.buffer, 0, t.length - 1, 0, true); }

}  // namespace lagscan
