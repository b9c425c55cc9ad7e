// Groups at the scale of a merge: the connected components of the graph
// whose edges are the pairs at or above a similarity T (single linkage cut
// at T), built from a stream of pairs in memory for the files, not for the
// pairs: a union-find forest (parent_, union by size, path halving) and a
// count of each file's pairs.
//
// Invariants: parent_[i] == i exactly for the roots; size_[r] is the number
// of files under root r (and 0 elsewhere once joined); degree_[i] is the
// number of pairs joined that name file i.
//
// The groups are numbered as grouping's (groups.h): by size, largest first,
// of equal sizes the group whose first file comes first. A group's
// representative is its member with the most pairs at or above T (the
// medoid needs the pairs below T, which a sparse merge never sees); of equal
// counts, the first; a file alone is its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "groups/groups.h"

namespace lagscan::matrix {

class components {
 public:
  explicit components(std::size_t files);

  // A pair at or above T.
  void join(std::size_t a, std::size_t b);

  // Adds other's pairs (of the same files): the groups of both streams.
  void absorb(components& other);

  grouping groups();

 private:
  std::size_t root(std::size_t i);
  void unite(std::size_t a, std::size_t b);

  std::vector<std::size_t> parent_;
  std::vector<std::size_t> size_;
  std::vector<std::uint64_t> degree_;
};

}  // namespace lagscan::matrix
