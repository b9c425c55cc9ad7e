/*
 * Groups files by the pairs joined into them, as a union-find forest: join records a pair and its
 * two files' counts, absorb folds in another forest built over the same files, and groups numbers
 * the resulting components and picks each one's representative. Calls to join or absorb must
 * precede groups, which reads the final roots.
 */
#include "groups/components.h"

#include <algorithm>
#include <numeric>

namespace lagscan::matrix {

components::components(std::size_t files) : parent_(files), size_(files, 1), degree_(files, 0) {
  std::iota(parent_.begin(), parent_.end(), std::size_t{0});
}

std::size_t components::root(std::size_t i) {
  while (parent_[i] != i) {
    // Path halving points each visited file at its grandparent, so later walks are shorter; roots
    // are untouched because they are their own parent.
    parent_[i] = parent_[parent_[i]];
    i = parent_[i];
  }
  return i;
}

void components::unite(std::size_t a, std::size_t b) {
  std::size_t ra = root(a);
  std::size_t rb = root(b);
  if (ra == rb) return;
  // Hanging the smaller tree under the larger keeps trees shallow; the absorbed root's size
  // becomes 0.
  if (size_[ra] < size_[rb]) std::swap(ra, rb);
  parent_[rb] = ra;
  size_[ra] += size_[rb];
  size_[rb] = 0;
}

void components::join(std::size_t a, std::size_t b) {
  ++degree_[a];
  ++degree_[b];
  unite(a, b);
}

void components::absorb(components& other) {
  for (std::size_t i = 0; i < parent_.size(); ++i) {
    degree_[i] += other.degree_[i];
    // i and its root there are joined here too, without counting a pair.
    const std::size_t o = other.root(i);
    if (o != i) unite(i, o);
  }
}

grouping components::groups() {
  const std::size_t files = parent_.size();
  // Each root's first file, as the files are walked in order.
  std::vector<std::size_t> first(files, files);
  std::vector<std::size_t> roots;
  for (std::size_t i = 0; i < files; ++i) {
    const std::size_t r = root(i);
    if (first[r] == files) {
      first[r] = i;
      roots.push_back(r);
    }
  }
  // Roots were pushed in order of their first file, so the stable sort breaks size ties by first
  // file.
  std::stable_sort(roots.begin(), roots.end(), [&](std::size_t a, std::size_t b) { return size_[a] > size_[b]; });
  std::vector<std::size_t> number(files, 0);  // a root's group
  grouping out;
  out.group_of.resize(files);
  out.sizes.resize(roots.size());
  out.representative.resize(roots.size(), files);
  for (std::size_t g = 0; g < roots.size(); ++g) {
    number[roots[g]] = g;
    out.sizes[g] = size_[roots[g]];
  }
  for (std::size_t i = 0; i < files; ++i) {
    const std::size_t g = number[root(i)];
    out.group_of[i] = g;
    std::size_t& best = out.representative[g];
    // Strict > keeps the earliest file on equal counts: with pair counts 2, 3, 3 the second file
    // wins.
    if (best == files || degree_[i] > degree_[best]) best = i;
  }
  return out;
}

}  // namespace lagscan::matrix
