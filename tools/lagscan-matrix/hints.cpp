#include "tools/lagscan-matrix/hints.h"

#include <algorithm>
#include <string>

#include "tools/lagscan-matrix/command.h"

namespace lagscan::matrix {
namespace {

// Every value of the whole table (off its diagonal) or of --against's list
// close to 1, but not every one 1 (files that are the same are alike for
// real); false for fewer than three files or for a block of rows.
bool all_alike(const pair_values& v) {
  const std::size_t n = v.names.size();
  if (n < 3 || v.values.empty()) return false;
  bool all_one = true;
  auto close = [&all_one](double x) {
    all_one = all_one && x == 1.0;
    return x >= all_alike_value;
  };
  if (!v.reference.empty()) return std::all_of(v.values.begin(), v.values.end(), close) && !all_one;
  if (v.rows.first != 0 || v.rows.end != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (!close(v.values[i * n + j])) return false;
    }
  }
  return !all_one;
}

}  // namespace

void hint_when_backgrounds_decide(const plan& p, const pair_values& v) {
  if (p.values.center || p.prepared.any() || p.quiet) return;
  const std::size_t n = v.names.size();
  std::string seen;
  if (all_alike(v)) {
    seen = "every value is " + std::to_string(all_alike_value).substr(0, 4) + " or more";
  } else if (v.groups != nullptr && v.groups->sizes.size() >= 2 && n >= 10 &&
             static_cast<double>(v.groups->sizes[0]) >= nearly_all_files * static_cast<double>(n)) {
    seen = "one group holds " + std::to_string(v.groups->sizes[0]) + " of the " + std::to_string(n) + " files";
  }
  if (seen.empty()) return;
  say("note: " + seen + ": offsets or backgrounds, not the signals' shapes, may decide the values; --center, "
      "--baseline and --smooth take them off (docs/prepare.md)");
}

}  // namespace lagscan::matrix
