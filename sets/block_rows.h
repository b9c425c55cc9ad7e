// A block row of the merged output, read from the parts of its tiles: the
// merge writes block row 1, 2, ..., K in turn (or a few at once), so memory
// holds no more than a chunk of one block row.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "groups/components.h"
#include "outputs/table.h"
#include "sets/part_format.h"

namespace lagscan::matrix {

// Where the merged pairs go: the long form's lines, or the records of a
// .npy; and the groups of the pairs kept, when asked for.
class pair_sink {
 public:
  pair_sink(std::FILE* out, bool npy, const std::vector<std::string>& names, const table_options& options,
            components* groups)
      : out_(out), npy_(npy), names_(names), options_(options), groups_(groups) {}

  void pair(std::uint64_t x, std::uint64_t y, double value);
  std::uint64_t count() const { return count_; }
  bool failed() const { return failed_; }

 private:
  std::FILE* out_;
  bool npy_;
  const std::vector<std::string>& names_;
  const table_options& options_;
  components* groups_;
  std::uint64_t count_ = 0;
  bool failed_ = false;
};

// Block row r's pairs from `parts` (checked, in tile order), of a run of
// `files` files: for each of its files, its pairs with later files, from the
// tiles (r, r), (r, r + 1), ..., (r, K) in turn.
void write_every_pair(pair_sink& out, const std::vector<part>& parts, std::size_t files, std::size_t r);

// Block row r's files' nearest, from the lists of the K tiles that hold
// them.
void write_nearest(pair_sink& out, const std::vector<part>& parts, std::size_t r);

}  // namespace lagscan::matrix
