#include "sets/set_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "sets/part_format.h"
#include "streams/input_error.h"

namespace lagscan::matrix {
namespace {

// x's nearest among the files `others` (x itself left out), `top` of them
// or as many as there are, in nearest's order.
void write_part_nearest(part_writer& out, std::size_t x, row_range others, const tile_values& tile, int top) {
  std::vector<std::pair<double, std::size_t>> candidates;
  for (std::size_t y = others.first; y < others.end; ++y) {
    if (y == x) continue;
    candidates.emplace_back(x < y ? tile.at(x, y) : tile.at(y, x), y);
  }
  const std::size_t keep = std::min(candidates.size(), static_cast<std::size_t>(top));
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<long>(keep), candidates.end(),
                    [](const auto& p, const auto& q) { return nearer(p.first, p.second, q.first, q.second); });
  for (std::size_t k = 0; k < keep; ++k) {
    out.word(candidates[k].second);
    out.number(candidates[k].first);
  }
}

// Calls visit(x, y) for every pair of the tile, x < y, in row order.
template <class Visit>
void each_pair(const tile_values& tile, Visit&& visit) {
  for (std::size_t x = tile.rows.first; x < tile.rows.end; ++x) {
    for (std::size_t y = std::max(x + 1, tile.columns.first); y < tile.columns.end; ++y) visit(x, y);
  }
}

// The head of the part of `tile`, computed by `job` from files of `count`
// values.
part_fields head_of(const tile_job& job, const std::vector<std::string>& names, std::int32_t count,
                    const tile_values& tile) {
  const tile_choice& t = job.tile;
  part_fields f;
  f.files = names.size();
  f.blocks = t.blocks;
  f.row_block = t.row_block;
  f.column_block = t.column_block;
  f.count = static_cast<std::uint64_t>(count);
  f.s = static_cast<std::uint64_t>(job.s);
  f.fast = job.fast ? 1 : 0;
  f.top = static_cast<std::uint64_t>(job.top);
  f.hash = names_hash(names);
  for (const row_range& range : {tile.rows, tile.columns}) {
    for (std::size_t i = range.first; i < range.end; ++i) f.names_bytes += 8 + names[i].size();
    if (t.row_block == t.column_block) break;
  }
  if (!job.prepared.empty()) f.names_bytes += 8 + job.prepared.size();
  f.center = (job.center ? 1u : 0u) | (job.prepared.empty() ? 0u : 2u);
  f.kernel = pair_kernel_version;
  f.row_values = job.row_values;
  f.column_values = job.column_values;
  if (job.sparse) {
    // A sparse part's size comes from the count of pairs it keeps.
    f.sparse = 1;
    std::memcpy(&f.least, &job.least, sizeof f.least);
    each_pair(tile, [&](std::size_t x, std::size_t y) { f.entries += tile.at(x, y) >= job.least ? 1u : 0u; });
  }
  return f;
}

void write_body(part_writer& out, const tile_job& job, const tile_values& tile) {
  if (job.sparse) {
    each_pair(tile, [&](std::size_t x, std::size_t y) {
      if (!(tile.at(x, y) >= job.least)) return;
      out.word(x);
      out.word(y);
      out.number(tile.at(x, y));
    });
  } else if (job.top == 0) {
    each_pair(tile, [&](std::size_t x, std::size_t y) { out.number(tile.at(x, y)); });
  } else {
    for (std::size_t x = tile.rows.first; x < tile.rows.end; ++x) write_part_nearest(out, x, tile.columns, tile, job.top);
    if (job.tile.row_block != job.tile.column_block) {
      for (std::size_t y = tile.columns.first; y < tile.columns.end; ++y) write_part_nearest(out, y, tile.rows, tile, job.top);
    }
  }
}

}  // namespace

void write_tile(output_file& part, const tile_job& job, const std::vector<std::string>& names,
                std::vector<data_file>& files) {
  // Read before --fast lets the values go.
  const std::int32_t count = files.empty() ? 0 : files[0].values.count;
  const tile_values tile = compute_tile(job, names.size(), files);
  part_writer out(part.get(), head_of(job, names, count, tile));
  for (const row_range& range : {tile.rows, tile.columns}) {
    for (std::size_t i = range.first; i < range.end; ++i) out.text(names[i]);
    if (job.tile.row_block == job.tile.column_block) break;
  }
  if (!job.prepared.empty()) out.text(job.prepared);
  write_body(out, job, tile);
  out.finish();
  part.commit();
}

void write_packed_set(output_file& set, output_file& list, const std::vector<std::string>& names,
                      const std::vector<const real_array*>& files) {
  const std::uint64_t columns = files.empty() ? 0 : static_cast<std::uint64_t>(files[0]->count);
  for (const std::string& name : names) {
    if (name.find_first_of("\r\n") != std::string::npos) throw input_error("a file name holds a line end: " + name);
    std::fwrite(name.data(), 1, name.size(), list.get());
    std::fputc('\n', list.get());
  }
  const std::string header = npy_header(names.size(), columns);
  std::fwrite(header.data(), 1, header.size(), set.get());
  for (const real_array* file : files) std::fwrite(file->buffer, 8, static_cast<std::size_t>(columns), set.get());
  // Both whole before either takes its name; the names first: a set is
  // whole once its rows are in place.
  list.finish();
  set.finish();
  list.commit();
  set.commit();
}

}  // namespace lagscan::matrix
