/*
 * Builds a format 1.0 .npy head: magic, version bytes, the dict's two-byte length, the dict, then
 * blanks and a line end up to the padded size.
 */
#include "sets/npy_header.h"

namespace lagscan::matrix {

std::string npy_head(const std::string& dict, std::size_t least) {
  std::size_t size = npy_preamble + dict.size() + 1;
  // E.g. a 70-byte dict gives 10 + 70 + 1 = 81, rounded up to 128; with least 192 it grows to 192,
  // so length is 182.
  size += (npy_alignment - size % npy_alignment) % npy_alignment;
  while (size < least) size += npy_alignment;
  const std::size_t length = size - npy_preamble;
  std::string head(npy_magic, npy_magic_size);
  head += '\x01';
  head += '\x00';
  head += static_cast<char>(length & 0xff);
  head += static_cast<char>(length >> 8);
  head += dict;
  head.append(size - 1 - head.size(), ' ');
  head += '\n';
  return head;
}

}  // namespace lagscan::matrix
