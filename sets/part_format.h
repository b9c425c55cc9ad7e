// The part a tile task writes (set_files.h) and the merge reads (merge.h).
//
// A part, every number a little-endian 64-bit word:
//   "LGSPART3", then the head's words in part_fields' order (below);
//   the names of block R, then of block C when C != R, each as its length
//   and its bytes;
//   the body:
//   - with top 0: for each file x of R in order, the values of (x, y) for
//     the files y of C after x, in order;
//   - sparse: the same pairs, only those whose value is at least T, each as
//     x, y and its value;
//   - with top k: for each file x of R, its nearest files of C (other than
//     x) as (position, value) in nearest's order, min(k, those files) of
//     them; then, when C != R, for each file y of C its nearest files of R
//     the same way;
//   and last the CRC-32C (crc32c.h) of every byte before it, so that a part
//   damaged on its way between nodes is refused rather than merged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "matrix/similarity.h"

namespace lagscan::matrix {

// A part's first bytes; its last digit is the layout's version (2: without
// the checksum, lists padded to k entries; 1: without the fingerprints).
inline constexpr char part_magic[] = "LGSPART3";
inline constexpr std::size_t part_magic_size = 8;

// The version of the pairs' arithmetic, exact and --fast: raised whenever a
// pair's bits may change, so that a part of another version is refused
// (2: --fast's inner products from the Gram kernel of matrix/gram.h).
inline constexpr std::uint64_t pair_kernel_version = 2;

// The head's words after the magic, in their order, each listed here alone:
//   files, blocks (K), row_block (R), column_block (C), count (values per
//   file), s, fast (0/1), top (0: every pair), hash (names_hash of every
//   name), names_bytes, center (0/1), kernel (pair_kernel_version),
//   row_values and column_values (the fingerprints of the values of blocks
//   R and C as the task read them, values_hash; C's is R's on the
//   diagonal), sparse (0/1: --min-similarity), least (the bits of its
//   threshold T, 0 when not sparse), entries (the pairs a sparse part keeps).
#define LAGSCAN_PART_FIELDS(field)                                                                        \
  field(files) field(blocks) field(row_block) field(column_block) field(count) field(s) field(fast)       \
      field(top) field(hash) field(names_bytes) field(center) field(kernel) field(row_values)             \
          field(column_values) field(sparse) field(least) field(entries)

struct part_fields {
#define LAGSCAN_PART_FIELD(name) std::uint64_t name = 0;
  LAGSCAN_PART_FIELDS(LAGSCAN_PART_FIELD)
#undef LAGSCAN_PART_FIELD
};

#define LAGSCAN_PART_FIELD(name) +1
inline constexpr std::size_t part_field_count = 0 LAGSCAN_PART_FIELDS(LAGSCAN_PART_FIELD);
#undef LAGSCAN_PART_FIELD

inline constexpr std::uint64_t part_head_bytes = part_magic_size + 8 * part_field_count;
inline constexpr std::uint64_t part_checksum_bytes = 8;

// A part as its head and names describe it.
struct part {
  std::string path;
  part_fields fields;
  row_range rows;
  row_range columns;
  std::vector<std::string> names;  // of its block, on a diagonal tile
  bool diagonal() const { return fields.row_block == fields.column_block; }
  std::uint64_t body_offset() const { return part_head_bytes + fields.names_bytes; }
  // The entries of each list of nearest of a file of R, and of C.
  std::uint64_t row_list() const;
  std::uint64_t column_list() const;
};

// Reads and checks a part's head and names, keeping the names when it is a
// tile of the diagonal, and its size against what the head makes: an
// input_error naming the part when it is not a whole part of this version.
// A damaged head costs no more memory or time than the file's bytes.
part read_part(const std::string& path);

// Reads the whole part and compares its checksum: an input_error when they
// differ.
void check_checksum(const part& p);

// The number of the values of tile p that file x of its rows holds.
std::uint64_t values_of_row(const part& p, std::size_t x);

// A part read as a stream, from its start or from a place in it; a read
// past its end is an input_error naming it.
class part_reader {
 public:
  explicit part_reader(const std::string& path);
  ~part_reader();
  part_reader(const part_reader&) = delete;
  part_reader& operator=(const part_reader&) = delete;

  void bytes(void* out, std::size_t size);
  std::uint64_t word();
  double number();
  void seek(std::uint64_t offset);

 private:
  std::string path_;
  std::FILE* file_;
};

// Writes a part to an open binary stream, from its magic and head to its
// checksum. A failed write shows when the stream is closed.
class part_writer {
 public:
  // Writes the magic and the head.
  part_writer(std::FILE* file, const part_fields& fields);
  void word(std::uint64_t value) { bytes(&value, sizeof value); }
  void number(double value) { bytes(&value, sizeof value); }
  void text(const std::string& s);
  // Writes the checksum of every byte before it: the part's end.
  void finish();

 private:
  void bytes(const void* data, std::size_t size);
  void flush();
  std::FILE* file_;
  std::vector<char> buffer_;  // bytes not yet in the checksum nor written
  std::uint32_t crc_ = 0;
};

}  // namespace lagscan::matrix
