#include "sets/block_rows.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "matrix/nearest.h"
#include "sets/tiles.h"

namespace lagscan::matrix {
namespace {

// The values of a block row read at a time: chunks of rows of about this
// many values, so that memory stays bounded whatever the set's size.
constexpr std::uint64_t chunk_values = std::uint64_t{1} << 22;

struct sparse_pair {
  std::uint64_t x;
  std::uint64_t y;
  double value;
};

// The tiles (r, r), (r, r + 1), ..., (r, K) of block row r.
std::vector<const part*> tiles_of_row(const std::vector<part>& parts, std::size_t r) {
  const std::size_t blocks = parts[0].fields.blocks;
  std::vector<const part*> tiles;
  for (std::size_t c = r; c <= blocks; ++c) tiles.push_back(&parts[tile_number(r, c, blocks) - 1]);
  return tiles;
}

// The block row read a chunk of rows at a time, one part open at a time: a
// run of many blocks never holds more files open than one (the system's
// limit on open files is often 1024), and a chunk of rows of every tile of
// the block row lies in one place in its part.
void write_dense_row(pair_sink& out, const std::vector<const part*>& tiles, std::uint64_t chunk_rows) {
  const row_range rows = tiles[0]->rows;
  std::vector<std::uint64_t> offsets;  // of each tile: the next value's byte
  for (const part* p : tiles) offsets.push_back(p->body_offset());
  std::vector<double> values;
  std::vector<std::size_t> starts;  // of each tile: its chunk in values
  for (std::size_t x0 = rows.first; x0 < rows.end;) {
    const std::size_t x1 = static_cast<std::size_t>(std::min<std::uint64_t>(rows.end, x0 + chunk_rows));
    values.clear();
    starts.clear();
    for (std::size_t k = 0; k < tiles.size(); ++k) {
      starts.push_back(values.size());
      std::uint64_t count = 0;
      for (std::size_t x = x0; x < x1; ++x) count += values_of_row(*tiles[k], x);
      if (count == 0) continue;
      values.resize(values.size() + count);
      part_reader in(tiles[k]->path);
      in.seek(offsets[k]);
      in.bytes(values.data() + starts.back(), count * sizeof(double));
      offsets[k] += count * sizeof(double);
    }
    for (std::size_t x = x0; x < x1; ++x) {
      for (std::size_t k = 0; k < tiles.size(); ++k) {
        const std::size_t from = std::max(x + 1, tiles[k]->columns.first);
        for (std::size_t y = from; y < tiles[k]->columns.end; ++y) out.pair(x, y, values[starts[k]++]);
      }
    }
    x0 = x1;
  }
}

// The pairs of a sparse tile from `offset`, up to the first of row `end` or
// later (a sparse part's pairs are in row order, checked before anything
// was written), appended to pairs; offset and left (its pairs still to
// read) move past them.
void read_pairs_before(const part& p, std::size_t end, std::uint64_t& offset, std::uint64_t& left,
                       std::vector<sparse_pair>& pairs) {
  if (left == 0) return;
  part_reader in(p.path);
  in.seek(offset);
  while (left > 0) {
    sparse_pair e{in.word(), in.word(), 0.0};
    e.value = in.number();
    if (e.x >= end) break;
    pairs.push_back(e);
    offset += 24;
    --left;
  }
}

void write_sparse_row(pair_sink& out, const std::vector<const part*>& tiles, std::uint64_t chunk_rows) {
  const row_range rows = tiles[0]->rows;
  std::vector<std::uint64_t> offsets;  // of each tile: the next pair's byte
  std::vector<std::uint64_t> left;     // of each tile: its pairs still to read
  for (const part* p : tiles) {
    offsets.push_back(p->body_offset());
    left.push_back(p->fields.entries);
  }
  std::vector<sparse_pair> pairs;
  std::vector<std::size_t> starts;  // of each tile: its chunk in pairs
  std::vector<std::size_t> ends;
  for (std::size_t x0 = rows.first; x0 < rows.end;) {
    const std::size_t x1 = static_cast<std::size_t>(std::min<std::uint64_t>(rows.end, x0 + chunk_rows));
    pairs.clear();
    starts.clear();
    ends.clear();
    for (std::size_t k = 0; k < tiles.size(); ++k) {
      starts.push_back(pairs.size());
      read_pairs_before(*tiles[k], x1, offsets[k], left[k], pairs);
      ends.push_back(pairs.size());
    }
    for (std::size_t x = x0; x < x1; ++x) {
      for (std::size_t k = 0; k < tiles.size(); ++k) {
        for (std::size_t& i = starts[k]; i < ends[k] && pairs[i].x == x; ++i) out.pair(x, pairs[i].y, pairs[i].value);
      }
    }
    x0 = x1;
  }
}

}  // namespace

void pair_sink::pair(std::uint64_t x, std::uint64_t y, double value) {
  if (!kept_pair(value, options_)) return;
  if (groups_ != nullptr) groups_->join(x, y);
  ++count_;
  if (!npy_) {
    write_pair_line(out_, names_[x], names_[y], value, options_);
    return;
  }
  // Records of little-endian words, as numpy reads them in place.
  std::uint64_t record[3] = {x, y, 0};
  std::memcpy(&record[2], &value, sizeof value);
  if (std::fwrite(record, sizeof record, 1, out_) != 1) failed_ = true;
}

void write_every_pair(pair_sink& out, const std::vector<part>& parts, std::size_t files, std::size_t r) {
  const std::uint64_t chunk_rows = std::max<std::uint64_t>(1, chunk_values / std::max<std::size_t>(files, 1));
  const std::vector<const part*> tiles = tiles_of_row(parts, r);
  if (parts[0].fields.sparse != 0) {
    write_sparse_row(out, tiles, chunk_rows);
  } else {
    write_dense_row(out, tiles, chunk_rows);
  }
}

void write_nearest(pair_sink& out, const std::vector<part>& parts, std::size_t r) {
  const std::size_t blocks = parts[0].fields.blocks;
  const auto top = static_cast<std::size_t>(parts[0].fields.top);
  using entry = std::pair<double, std::uint64_t>;
  auto order = [](const entry& a, const entry& b) { return nearer(a.first, a.second, b.first, b.second); };
  std::vector<entry> incoming;
  std::vector<entry> joined;
  const row_range rows = parts[tile_number(r, r, blocks) - 1].rows;
  std::vector<std::vector<entry>> nearest(rows.size());
  for (std::size_t c = 1; c <= blocks; ++c) {
    // Block R's lists are the rows' of (R, C) or the columns' of (C, R).
    const part& p = parts[tile_number(std::min(r, c), std::max(r, c), blocks) - 1];
    const std::uint64_t length = c < r ? p.column_list() : p.row_list();
    part_reader in(p.path);
    in.seek(p.body_offset() + (c < r ? 16 * p.row_list() * p.rows.size() : 0));
    for (std::size_t x = rows.first; x < rows.end; ++x) {
      incoming.clear();
      for (std::uint64_t k = 0; k < length; ++k) {
        const std::uint64_t y = in.word();
        incoming.emplace_back(in.number(), y);  // checked before anything was written
      }
      std::vector<entry>& kept = nearest[x - rows.first];
      joined.resize(kept.size() + incoming.size());
      std::merge(kept.begin(), kept.end(), incoming.begin(), incoming.end(), joined.begin(), order);
      kept.assign(joined.begin(), joined.begin() + static_cast<long>(std::min(top, joined.size())));
    }
  }
  for (std::size_t x = rows.first; x < rows.end; ++x) {
    for (const entry& e : nearest[x - rows.first]) out.pair(x, e.second, e.first);
  }
}

}  // namespace lagscan::matrix
