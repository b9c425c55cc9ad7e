#include "sets/part_checks.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "streams/input_error.h"
#include "outputs/table.h"
#include "sets/merge.h"
#include "sets/tiles.h"

namespace lagscan::matrix {
namespace {

std::uint64_t tile_of_part(const part& p) {
  return tile_number(p.fields.row_block, p.fields.column_block, p.fields.blocks);
}

// Checks every list of nearest of a part with --top: each entry a file of
// the other block, not the file itself.
void check_lists(const part& p) {
  part_reader in(p.path);
  in.seek(p.body_offset());
  auto check = [&](row_range owners, row_range others, std::uint64_t length) {
    for (std::size_t x = owners.first; x < owners.end; ++x) {
      for (std::uint64_t k = 0; k < length; ++k) {
        const std::uint64_t y = in.word();
        in.number();
        if (!others.holds(static_cast<std::size_t>(y)) || y == x) {
          throw input_error(p.path + ": its lists of nearest are damaged");
        }
      }
    }
  };
  check(p.rows, p.columns, p.row_list());
  if (!p.diagonal()) check(p.columns, p.rows, p.column_list());
}

// Checks every pair of a sparse part: in order, inside its tile, above the
// diagonal.
void check_pairs(const part& p) {
  part_reader in(p.path);
  in.seek(p.body_offset());
  bool seen = false;
  std::uint64_t last_x = 0;
  std::uint64_t last_y = 0;
  for (std::uint64_t k = 0; k < p.fields.entries; ++k) {
    const std::uint64_t x = in.word();
    const std::uint64_t y = in.word();
    in.number();
    if (!p.rows.holds(static_cast<std::size_t>(x)) || !p.columns.holds(static_cast<std::size_t>(y)) || y <= x ||
        (seen && (x < last_x || (x == last_x && y <= last_y)))) {
      throw input_error(p.path + ": its pairs are damaged");
    }
    last_x = x;
    last_y = y;
    seen = true;
  }
}

// The first setting in which b differs from a, as words for a message.
std::string difference(const part_fields& a, const part_fields& b) {
  auto says = [](const char* what, std::uint64_t x, std::uint64_t y) {
    return std::string(what) + " " + std::to_string(y) + ", not " + std::to_string(x);
  };
  if (a.files != b.files) return says("files", a.files, b.files);
  if (a.blocks != b.blocks) return says("blocks", a.blocks, b.blocks);
  if (a.hash != b.hash) return "another list of files";
  if (a.s != b.s) return says("S", a.s, b.s);
  if (a.fast != b.fast) return b.fast ? "--fast" : "without --fast";
  if (a.top != b.top) return says("--top", a.top, b.top);
  if ((a.center & 1) != (b.center & 1)) return (b.center & 1) != 0 ? "--center" : "without --center";
  if (a.kernel != b.kernel) return says("kernel version", a.kernel, b.kernel);
  if (a.sparse != b.sparse || a.least != b.least) {
    return b.sparse ? "--min-similarity " + value_text(threshold_of(b), 17) +
                          (a.sparse ? ", not " + value_text(threshold_of(a), 17) : ", not every pair")
                    : "every pair, not --min-similarity " + value_text(threshold_of(a), 17);
  }
  return "";
}

// Every part that holds block b must have read the same values for it; a
// part computed before its files changed (and left in place) differs here.
void check_values(const std::vector<part>& parts, std::uint64_t blocks) {
  std::vector<const part*> first(blocks + 1, nullptr);  // the first part read holding each block
  for (const part& p : parts) {
    for (const auto& [block, hash] : {std::pair{p.fields.row_block, p.fields.row_values},
                                      std::pair{p.fields.column_block, p.fields.column_values}}) {
      const part*& seen = first[block];
      if (seen == nullptr) {
        seen = &p;
        continue;
      }
      const std::uint64_t seen_hash = seen->fields.row_block == block ? seen->fields.row_values : seen->fields.column_values;
      if (seen_hash != hash) {
        throw input_error("tiles " + tile_name(seen->fields) + " and " + tile_name(p.fields) + " (" + seen->path +
                          ", " + p.path + ") read other values for block " + std::to_string(block) +
                          ": the files changed between their runs; compute the stale tiles again");
      }
    }
  }
}

// The parts read, each against the first: one run's settings, and one count
// of values a file among the parts that hold files.
std::vector<part> read_together(const std::vector<std::string>& paths) {
  std::vector<part> parts;
  parts.reserve(paths.size());
  std::size_t counted = paths.size();  // the first part that holds files, for their count
  for (const std::string& path : paths) {
    part p = read_part(path);
    if (!parts.empty()) {
      const std::string differs = difference(parts[0].fields, p.fields);
      if (!differs.empty()) throw input_error(path + " does not belong with " + parts[0].path + ": " + differs);
      if (p.prepared != parts[0].prepared) {
        throw input_error(path + " does not belong with " + parts[0].path + ": " +
                          (p.prepared.empty() ? "without processing" : "prepared as " + p.prepared) + ", not " +
                          (parts[0].prepared.empty() ? "unprocessed" : parts[0].prepared));
      }
    }
    const bool holds_files = p.rows.size() + p.columns.size() != 0;
    if (counted != paths.size() && holds_files && p.fields.count != parts[counted].fields.count) {
      throw input_error(path + " does not belong with " + parts[counted].path + ": values a file " +
                        std::to_string(p.fields.count) + ", not " + std::to_string(parts[counted].fields.count));
    }
    if (counted == paths.size() && holds_files) counted = parts.size();
    parts.push_back(std::move(p));
  }
  return parts;
}

// The positions of the parts by tile, equal tiles in the order given; a
// doubled tile refused, the one named the one whose second part comes
// first.
std::vector<std::size_t> tile_order(const std::vector<part>& parts) {
  std::vector<std::size_t> order(parts.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&parts](std::size_t a, std::size_t b) { return tile_of_part(parts[a]) < tile_of_part(parts[b]); });
  std::size_t doubled = parts.size();
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (tile_of_part(parts[order[k]]) == tile_of_part(parts[order[k - 1]]) &&
        (doubled == parts.size() || order[k] < order[doubled])) {
      doubled = k;
    }
  }
  if (doubled != parts.size()) {
    const part& second = parts[order[doubled]];
    std::size_t first = doubled;
    while (first > 0 && tile_of_part(parts[order[first - 1]]) == tile_of_part(second)) --first;
    throw input_error(parts[order[first]].path + " and " + second.path + " are both tile " + tile_name(second.fields));
  }
  return order;
}

// Refuses parts of distinct tiles, in `order`, that are fewer than the
// tiles, naming the first eight missing.
void refuse_missing(const std::vector<part>& parts, const std::vector<std::size_t>& order) {
  const part_fields& fields = parts[0].fields;
  const std::uint64_t tiles = tile_count(fields.blocks);
  if (parts.size() == tiles) return;
  std::string missing;
  std::size_t listed = 0;
  std::uint64_t t = 1;
  auto list_up_to = [&](std::uint64_t end) {
    for (; t < end && listed < 8; ++t, ++listed) {
      tile_choice tile;
      tile_of(t, fields.blocks, tile);
      part_fields f = fields;
      f.row_block = tile.row_block;
      f.column_block = tile.column_block;
      missing += (missing.empty() ? "--tile " : ", --tile ") + tile_name(f);
    }
  };
  for (std::size_t k : order) {
    list_up_to(tile_of_part(parts[k]));
    t = tile_of_part(parts[k]) + 1;
  }
  list_up_to(tiles + 1);
  const std::uint64_t missing_count = tiles - parts.size();
  throw input_error(std::to_string(missing_count) + " of " + std::to_string(tiles) + " tiles have no part: " + missing +
                    (missing_count > 8 ? ", ..." : ""));
}

}  // namespace

std::string tile_name(const part_fields& f) {
  return std::to_string(tile_number(f.row_block, f.column_block, f.blocks)) + "/" + std::to_string(f.blocks) +
         " (block " + std::to_string(f.row_block) + " against block " + std::to_string(f.column_block) + ")";
}

double threshold_of(const part_fields& f) {
  double least = 0.0;
  std::memcpy(&least, &f.least, sizeof least);
  return least;
}

std::vector<part> checked_parts(const std::vector<std::string>& paths, std::vector<std::string>& names) {
  if (paths.empty()) throw input_error("no parts to merge");
  std::vector<part> parts = read_together(paths);
  const std::vector<std::size_t> order = tile_order(parts);
  refuse_missing(parts, order);
  std::vector<part> by_tile;
  by_tile.reserve(parts.size());
  for (std::size_t k : order) by_tile.push_back(std::move(parts[k]));
  const part_fields& fields = by_tile[0].fields;
  names.reserve(static_cast<std::size_t>(fields.files));
  for (part& p : by_tile) {
    if (!p.diagonal()) continue;
    for (std::string& name : p.names) names.push_back(std::move(name));
    p.names = {};
  }
  if (names_hash(names) != fields.hash) throw input_error("the parts' names do not match their heads");
  check_values(by_tile, fields.blocks);
  for (const part& p : by_tile) {
    if (fields.top != 0) check_lists(p);
    if (fields.sparse != 0) check_pairs(p);
  }
  // Last, so that a part whose head or layout is wrong is named for that.
  for (const part& p : by_tile) check_checksum(p);
  return by_tile;
}

std::vector<part_verdict> check_parts(const std::vector<std::string>& paths) {
  std::vector<part_verdict> verdicts;
  for (const std::string& path : paths) {
    part_verdict& verdict = verdicts.emplace_back();
    verdict.path = path;
    try {
      const part p = read_part(path);
      check_checksum(p);
      verdict.tile = tile_of_part(p);
      verdict.blocks = p.fields.blocks;
    } catch (const input_error& error) {
      verdict.refusal = error.what();
    }
  }
  return verdicts;
}

}  // namespace lagscan::matrix
