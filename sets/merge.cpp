#include "sets/merge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "groups/components.h"
#include "groups/groups.h"
#include "streams/input_error.h"
#include "outputs/output_file.h"
#include "outputs/table.h"
#include "sets/tiles.h"
#include "platform/files.h"
#include "runtime/parallel_for.h"

namespace lagscan::matrix {
namespace {

constexpr std::uint64_t head_bytes = part_magic_size + 8 * part_field_count;

// The values of a block row read at a time: chunks of rows of about this
// many values, so that memory stays bounded whatever the set's size.
constexpr std::uint64_t chunk_values = std::uint64_t{1} << 22;

struct part {
  std::string path;
  part_fields fields;
  row_range rows;
  row_range columns;
  std::vector<std::string> names;  // of its block, on a diagonal tile
  bool diagonal() const { return fields.row_block == fields.column_block; }
  std::uint64_t tile() const { return tile_number(fields.row_block, fields.column_block, fields.blocks); }
};

// A part read as a stream, from its start or from a place in it.
class part_reader {
 public:
  explicit part_reader(const std::string& path) : path_(path), file_(platform::open_file(path.c_str(), "rb")) {
    if (file_ == nullptr) throw input_error("Cannot open file " + path);
  }
  ~part_reader() { std::fclose(file_); }
  part_reader(const part_reader&) = delete;
  part_reader& operator=(const part_reader&) = delete;

  void bytes(void* out, std::size_t size) {
    if (size != 0 && std::fread(out, 1, size, file_) != size) throw input_error(path_ + ": cannot be read to its end");
  }
  std::uint64_t word() {
    std::uint64_t value = 0;
    bytes(&value, sizeof value);
    return value;
  }
  double number() {
    double value = 0;
    bytes(&value, sizeof value);
    return value;
  }
  void seek(std::uint64_t offset) {
    if (!platform::seek_file(file_, offset)) throw input_error(path_ + ": cannot be read to its end");
  }

 private:
  std::string path_;
  std::FILE* file_;
};

std::string tile_name(const part_fields& f) {
  // T/K as --tile takes it, so that the message says what to run again.
  return std::to_string(tile_number(f.row_block, f.column_block, f.blocks)) + "/" + std::to_string(f.blocks) +
         " (block " + std::to_string(f.row_block) + " against block " +
         std::to_string(f.column_block) + ")";
}

// a * b and a + b, false when they pass 64 bits.
bool times(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool plus(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }

// The bytes of the part's values or lists; false when they pass 64 bits.
bool body_bytes(const part& p, std::uint64_t& bytes) {
  const std::uint64_t m = p.rows.size();
  const std::uint64_t others = p.diagonal() ? 0 : p.columns.size();
  std::uint64_t entries = 0;
  if (p.fields.sparse != 0) return times(p.fields.entries, 24, bytes);
  if (p.fields.top == 0) {
    if (p.diagonal()) return times(m, m - (m > 0 ? 1 : 0), entries) && times(entries / 2, 8, bytes);
    return times(m, p.columns.size(), entries) && times(entries, 8, bytes);
  }
  return times(p.fields.top, m + others, entries) && times(entries, 16, bytes);
}

// The number of the values of tile p that file x of its rows holds.
std::uint64_t values_of_row(const part& p, std::size_t x) {
  const std::size_t from = std::max(x + 1, p.columns.first);
  return p.columns.end > from ? p.columns.end - from : 0;
}

// Reads and checks a part's head and names, keeping the names when it is a
// tile of the diagonal. Every size the head gives is checked against the
// file's own size before anything of that size is taken, so that a damaged
// head costs no more memory or time than the file's bytes.
part read_head(const std::string& path) {
  part p;
  p.path = path;
  part_reader in(path);
  char magic[part_magic_size] = {};
  const std::int64_t signed_size = platform::file_size(path.c_str());
  if (signed_size < static_cast<std::int64_t>(head_bytes)) {
    throw input_error(path + ": not a part of a tiled run (too short)");
  }
  const auto size = static_cast<std::uint64_t>(signed_size);
  in.bytes(magic, sizeof magic);
  if (std::memcmp(magic, part_magic, part_magic_size) != 0) {
    const bool older = std::memcmp(magic, "LGSPART", part_magic_size - 1) == 0 && magic[part_magic_size - 1] < part_magic[part_magic_size - 1];
    throw input_error(path + (older ? ": a part of an older lagscan-matrix, without the fingerprints of its values: compute it again"
                                    : ": not a part of a tiled run"));
  }
  part_fields& f = p.fields;
  for (std::uint64_t* field : {&f.files, &f.blocks, &f.row_block, &f.column_block, &f.count, &f.s, &f.fast, &f.top,
                               &f.hash, &f.names_bytes, &f.center, &f.kernel, &f.row_values, &f.column_values,
                               &f.sparse, &f.least, &f.entries}) {
    *field = in.word();
  }
  if (f.kernel != pair_kernel_version) {
    throw input_error(path + (f.kernel < pair_kernel_version
                                  ? ": a part of an older lagscan-matrix, whose pairs may differ in their last bits: compute it again"
                                  : ": a part of a newer lagscan-matrix: merge it with that version"));
  }
  constexpr std::uint64_t most = std::uint64_t{1} << 40;
  if (f.blocks == 0 || f.blocks > max_blocks || f.files > most || f.row_block == 0 || f.row_block > f.column_block ||
      f.column_block > f.blocks || f.top > std::numeric_limits<std::int32_t>::max() || f.fast > 1 ||
      f.names_bytes > most || f.center > 1 || f.sparse > 1 || (f.sparse != 0 && f.top != 0) || f.entries > most ||
      (f.row_block == f.column_block && f.row_values != f.column_values)) {
    throw input_error(path + ": its head is damaged");
  }
  p.rows = row_block(f.files, f.row_block, f.blocks);
  p.columns = row_block(f.files, f.column_block, f.blocks);
  std::uint64_t body = 0;
  std::uint64_t wanted = 0;
  if (!body_bytes(p, body) || !plus(head_bytes, f.names_bytes, wanted) || !plus(wanted, body, wanted)) {
    throw input_error(path + ": its head is damaged");
  }
  if (size != wanted) {
    throw input_error(path + ": " + std::to_string(size) + " bytes, but its head makes " + std::to_string(wanted) +
                      (size < wanted ? " (cut short?)" : ""));
  }
  // Each name is its length and its bytes; together exactly names_bytes.
  const std::uint64_t names = p.rows.size() + (p.diagonal() ? 0 : p.columns.size());
  if (names > f.names_bytes / 8) throw input_error(path + ": its names are damaged");
  std::uint64_t left = f.names_bytes;
  if (p.diagonal()) p.names.reserve(p.rows.size());
  std::string name;
  for (std::uint64_t k = 0; k < names; ++k) {
    if (left < 8) throw input_error(path + ": its names are damaged");
    const std::uint64_t length = in.word();
    if (length > left - 8) throw input_error(path + ": its names are damaged");
    left -= 8 + length;
    name.resize(static_cast<std::size_t>(length));
    in.bytes(name.data(), name.size());
    if (p.diagonal()) p.names.push_back(name);
  }
  if (left != 0) throw input_error(path + ": its names are damaged");
  return p;
}

double threshold_of(const part_fields& f) {
  double least = 0.0;
  std::memcpy(&least, &f.least, sizeof least);
  return least;
}

// Checks every list of nearest of a part with --top: each entry a file of
// the other block (not the file itself), or the padding.
void check_lists(const part& p) {
  part_reader in(p.path);
  in.seek(head_bytes + p.fields.names_bytes);
  auto check = [&](row_range owners, row_range others) {
    for (std::size_t x = owners.first; x < owners.end; ++x) {
      for (std::uint64_t k = 0; k < p.fields.top; ++k) {
        const std::uint64_t y = in.word();
        in.number();
        if (y != no_file && (!others.holds(static_cast<std::size_t>(y)) || y == x)) {
          throw input_error(p.path + ": its lists of nearest are damaged");
        }
      }
    }
  };
  check(p.rows, p.columns);
  if (!p.diagonal()) check(p.columns, p.rows);
}

// Checks every pair of a sparse part: in order, inside its tile, above the
// diagonal.
void check_pairs(const part& p) {
  part_reader in(p.path);
  in.seek(head_bytes + p.fields.names_bytes);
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
  if (a.center != b.center) return b.center ? "--center" : "without --center";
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

// The part of each tile, by number, after the checks. Nothing is taken in
// proportion to the heads' numbers until every tile is known to be there:
// the tiles are then as many as the parts, and the names as many as the
// diagonal parts hold.
std::vector<part> checked_parts(const std::vector<std::string>& paths, std::vector<std::string>& names) {
  if (paths.empty()) throw input_error("no parts to merge");
  std::vector<part> parts;
  parts.reserve(paths.size());
  std::size_t counted = paths.size();  // the first part that holds files, for their count
  for (const std::string& path : paths) {
    part p = read_head(path);
    if (!parts.empty()) {
      const std::string differs = difference(parts[0].fields, p.fields);
      if (!differs.empty()) throw input_error(path + " does not belong with " + parts[0].path + ": " + differs);
    }
    const bool holds_files = p.rows.size() + p.columns.size() != 0;
    if (counted != paths.size() && holds_files && p.fields.count != parts[counted].fields.count) {
      throw input_error(path + " does not belong with " + parts[counted].path + ": values a file " +
                        std::to_string(p.fields.count) + ", not " + std::to_string(parts[counted].fields.count));
    }
    if (counted == paths.size() && holds_files) counted = parts.size();
    parts.push_back(std::move(p));
  }
  // By tile, equal tiles in the order given; the doubled tile named is the
  // one whose second part comes first.
  std::vector<std::size_t> order(parts.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&parts](std::size_t a, std::size_t b) { return parts[a].tile() < parts[b].tile(); });
  std::size_t doubled = parts.size();
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (parts[order[k]].tile() == parts[order[k - 1]].tile() && (doubled == parts.size() || order[k] < order[doubled])) {
      doubled = k;
    }
  }
  if (doubled != parts.size()) {
    const part& second = parts[order[doubled]];
    std::size_t first = doubled;
    while (first > 0 && parts[order[first - 1]].tile() == second.tile()) --first;
    throw input_error(parts[order[first]].path + " and " + second.path + " are both tile " + tile_name(second.fields));
  }
  const part_fields& fields = parts[0].fields;
  const std::uint64_t tiles = tile_count(fields.blocks);
  if (parts.size() != tiles) {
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
      list_up_to(parts[k].tile());
      t = parts[k].tile() + 1;
    }
    list_up_to(tiles + 1);
    const std::uint64_t missing_count = tiles - parts.size();
    throw input_error(std::to_string(missing_count) + " of " + std::to_string(tiles) + " tiles have no part: " + missing +
                      (missing_count > 8 ? ", ..." : ""));
  }
  std::vector<part> by_tile;
  by_tile.reserve(parts.size());
  for (std::size_t k : order) by_tile.push_back(std::move(parts[k]));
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
  return by_tile;
}

// Where the merged pairs go: the long form's lines, or the records of a
// .npy; and the groups of the pairs kept, when asked for.
class pair_sink {
 public:
  pair_sink(std::FILE* out, bool npy, const std::vector<std::string>& names, const table_options& options,
            components* groups)
      : out_(out), npy_(npy), names_(names), options_(options), groups_(groups) {}

  void pair(std::uint64_t x, std::uint64_t y, double value) {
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

// Block row r's pairs: for each of its files, its pairs with later files,
// from the tiles (r, r), (r, r + 1), ..., (r, K) in turn. The block row is
// read a chunk of rows at a time, one part open at a time: a run of many
// blocks never holds more files open than one (the system's limit on open
// files is often 1024), and a chunk of rows of every tile of the block row
// lies in one place in its part (a sparse part's pairs are in row order).
void write_every_pair(pair_sink& out, const std::vector<part>& parts, std::size_t files, std::size_t r) {
  const std::size_t blocks = parts[0].fields.blocks;
  const bool sparse = parts[0].fields.sparse != 0;
  const std::uint64_t chunk_rows = std::max<std::uint64_t>(1, chunk_values / std::max<std::size_t>(files, 1));
  std::vector<double> values;
  std::vector<std::uint64_t> offsets;  // of each tile of the block row: the next value's byte
  std::vector<std::uint64_t> left;     // of each sparse tile of the block row: its pairs still to read
  std::vector<std::size_t> starts;     // of each tile of the block row: its chunk in values (or pairs)
  std::vector<std::size_t> ends;       // of each sparse tile of the block row: the end of its chunk in pairs
  struct sparse_pair {
    std::uint64_t x;
    std::uint64_t y;
    double value;
  };
  std::vector<sparse_pair> pairs;
  for (std::size_t c = r; c <= blocks; ++c) {
    const part& p = parts[tile_number(r, c, blocks) - 1];
    offsets.push_back(head_bytes + p.fields.names_bytes);
    left.push_back(p.fields.entries);
  }
  const row_range rows = parts[tile_number(r, r, blocks) - 1].rows;
  for (std::size_t x0 = rows.first; x0 < rows.end;) {
    const std::size_t x1 = static_cast<std::size_t>(std::min<std::uint64_t>(rows.end, x0 + chunk_rows));
    values.clear();
    pairs.clear();
    starts.clear();
    ends.clear();
    for (std::size_t c = r; c <= blocks; ++c) {
      const part& p = parts[tile_number(r, c, blocks) - 1];
      starts.push_back(sparse ? pairs.size() : values.size());
      if (sparse) {
        // The pairs of the chunk's rows: read up to the first of a later row.
        if (left[c - r] == 0) {
          ends.push_back(pairs.size());
          continue;
        }
        part_reader in(p.path);
        in.seek(offsets[c - r]);
        while (left[c - r] > 0) {
          sparse_pair e{in.word(), in.word(), 0.0};
          e.value = in.number();
          if (e.x >= x1) break;
          pairs.push_back(e);
          offsets[c - r] += 24;
          --left[c - r];
        }
        ends.push_back(pairs.size());
        continue;
      }
      std::uint64_t count = 0;
      for (std::size_t x = x0; x < x1; ++x) count += values_of_row(p, x);
      values.resize(values.size() + count);
      if (count == 0) continue;
      part_reader in(p.path);
      in.seek(offsets[c - r]);
      in.bytes(values.data() + starts.back(), count * sizeof(double));
      offsets[c - r] += count * sizeof(double);
    }
    for (std::size_t x = x0; x < x1; ++x) {
      for (std::size_t c = r; c <= blocks; ++c) {
        if (sparse) {
          // checked in order before anything was written
          for (std::size_t& k = starts[c - r]; k < ends[c - r] && pairs[k].x == x; ++k) {
            out.pair(x, pairs[k].y, pairs[k].value);
          }
          continue;
        }
        const part& p = parts[tile_number(r, c, blocks) - 1];
        const std::size_t from = std::max(x + 1, p.columns.first);
        for (std::size_t y = from; y < p.columns.end; ++y) out.pair(x, y, values[starts[c - r]++]);
      }
    }
    x0 = x1;
  }
}

// Block row r's files' nearest, from the k-lists of the K tiles that hold
// them.
void write_nearest(pair_sink& out, const std::vector<part>& parts, std::size_t r) {
  const std::size_t blocks = parts[0].fields.blocks;
  const auto top = static_cast<std::size_t>(parts[0].fields.top);
  using entry = std::pair<double, std::uint64_t>;
  auto order = [](const entry& a, const entry& b) { return nearer(a.first, a.second, b.first, b.second); };
  std::vector<entry> incoming;
  std::vector<entry> joined;
  {
    const row_range rows = parts[tile_number(r, r, blocks) - 1].rows;
    std::vector<std::vector<entry>> nearest(rows.size());
    for (std::size_t c = 1; c <= blocks; ++c) {
      // Block R's lists are the rows of (R, C) or the columns of (C, R).
      const part& p = parts[tile_number(std::min(r, c), std::max(r, c), blocks) - 1];
      part_reader in(p.path);
      in.seek(head_bytes + p.fields.names_bytes + (c < r ? 16 * top * p.rows.size() : 0));
      for (std::size_t x = rows.first; x < rows.end; ++x) {
        incoming.clear();
        for (std::size_t k = 0; k < top; ++k) {
          const std::uint64_t y = in.word();
          const double value = in.number();
          if (y != no_file) incoming.emplace_back(value, y);  // checked before anything was written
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
}

}  // namespace

std::vector<part_verdict> check_parts(const std::vector<std::string>& paths) {
  std::vector<part_verdict> verdicts;
  for (const std::string& path : paths) {
    part_verdict& verdict = verdicts.emplace_back();
    verdict.path = path;
    try {
      const part p = read_head(path);
      verdict.tile = tile_number(p.fields.row_block, p.fields.column_block, p.fields.blocks);
      verdict.blocks = p.fields.blocks;
    } catch (const input_error& error) {
      verdict.refusal = error.what();
    }
  }
  return verdicts;
}

namespace {

// A .npy head of (i, j, value) records, `count` of them, 192 bytes whatever
// the count, so that it is written first and again once the count is known.
std::string npy_head(std::uint64_t count) {
  std::string dict = "{'descr': [('i', '<u8'), ('j', '<u8'), ('value', '<f8')], 'fortran_order': False, 'shape': (" +
                     std::to_string(count) + ",), }";
  constexpr std::size_t total = 192;
  std::string head = std::string("\x93NUMPY\x01\x00", 8);
  const std::size_t length = total - 10;
  head += static_cast<char>(length & 0xff);
  head += static_cast<char>(length >> 8);
  head += dict;
  head += std::string(total - 1 - head.size(), ' ');
  head += '\n';
  return head;
}

// Copies the finished piece at path to the end of out (the output at
// output).
void append_file(const std::string& path, std::FILE* out, const std::string& output, std::vector<char>& buffer) {
  std::FILE* in = platform::open_file(path.c_str(), "rb");
  if (in == nullptr) throw output_error("cannot read back " + path);
  bool written = true;
  for (std::size_t got; written && (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
    written = std::fwrite(buffer.data(), 1, got, out) == got;
  }
  const bool read = std::ferror(in) == 0;
  std::fclose(in);
  if (!written) throw output_error("cannot write " + output);
  if (!read) throw output_error("cannot read back " + path);
}

}  // namespace

void merge_parts(const std::vector<std::string>& paths, const std::string& output, const merge_settings& settings) {
  const bool npy = output.size() > 4 && output.compare(output.size() - 4, 4, ".npy") == 0;
  // Paths that cannot be written fail before the parts are read.
  output_file out(output, npy);
  std::unique_ptr<output_file> groups_file;
  if (!settings.clusters_out.empty()) groups_file = std::make_unique<output_file>(settings.clusters_out);
  std::vector<std::string> names;
  const std::vector<part> parts = checked_parts(paths, names);
  const part_fields& f = parts[0].fields;
  table_options options{table_format::long_form, settings.digits, static_cast<int>(f.top)};
  options.least_given = settings.least_given;
  options.least = settings.least;
  if (f.top != 0 && (settings.least_given || !settings.clusters_out.empty())) {
    throw input_error("the parts hold each file's --top nearest: --min-similarity and --clusters-out need parts of every pair");
  }
  if (f.sparse != 0) {
    if (!settings.least_given) {
      options.least_given = true;
      options.least = threshold_of(f);
    } else if (!(settings.least >= threshold_of(f))) {
      throw input_error("the parts keep only the pairs at or above " + value_text(threshold_of(f), 17) +
                        ": --min-similarity cannot be lower");
    }
  }
  if (!settings.clusters_out.empty() && !options.least_given) {
    throw input_error("--clusters-out groups the pairs at or above --min-similarity T: give T");
  }
  const std::size_t blocks = f.blocks;
  auto write_row = [&](pair_sink& sink, std::size_t r) {
    if (f.top == 0) {
      write_every_pair(sink, parts, names.size(), r);
    } else {
      write_nearest(sink, parts, r);
    }
  };
  std::unique_ptr<components> groups;
  if (groups_file) groups = std::make_unique<components>(names.size());
  const std::string npy_start = npy_head(0);
  // Each writer holds one piece at a time, a temporary file removed at a
  // signal; the output and the groups take two more of those paths.
  const std::size_t most_writers = platform::paths_removed_on_signal / 2;
  // Standard output, a device or a pipe is written directly: one writer.
  const bool direct = out.temporary_path().empty();
  const int threads = direct ? 1 : static_cast<int>(std::min({blocks, settings.threads, most_writers}));
  std::uint64_t count = 0;
  if (npy && std::fwrite(npy_start.data(), 1, npy_start.size(), out.get()) != npy_start.size()) {
    throw output_error("cannot write " + output);
  }
  if (threads <= 1) {
    pair_sink sink(out.get(), npy, names, options, groups.get());
    for (std::size_t r = 1; r <= blocks; ++r) write_row(sink, r);
    if (sink.failed()) throw output_error("cannot write " + output);
    count = sink.count();
  } else {
    // Several writers (formatting is the merge's cost, at about 2 M lines a
    // second a core): a round of block rows at a time, one a writer, each
    // into a piece of its own beside the output, an output_file never
    // committed; then the round's pieces are joined in order and removed,
    // so that pieces of only one round exist at once. Pieces are binary and
    // joined through the output's own mode, so the line ends are the single
    // writer's. Each writer keeps its own groups, joined at the end.
    const auto writers = static_cast<std::size_t>(threads);
    std::vector<std::unique_ptr<components>> own_groups(writers);
    std::vector<char> buffer(std::size_t{1} << 20);
    for (std::size_t first = 1; first <= blocks; first += writers) {
      const std::size_t round = std::min(writers, blocks + 1 - first);
      std::vector<std::unique_ptr<output_file>> pieces(round);
      std::vector<std::uint64_t> counts(round, 0);
      // A piece that fails stops the merge with its own fault (an
      // output_error stays one), the earliest piece's first.
      parallel_for(
          threads, static_cast<std::int64_t>(round),
          [&](std::int64_t k, int thread) {
            const auto piece = static_cast<std::size_t>(k);
            const std::size_t r = first + piece;
            components* mine = nullptr;
            if (groups) {
              std::unique_ptr<components>& own = own_groups[static_cast<std::size_t>(thread)];
              if (!own) own = std::make_unique<components>(names.size());
              mine = own.get();
            }
            pieces[piece] = std::make_unique<output_file>(output + ".row-" + std::to_string(r), true);
            if (pieces[piece]->temporary_path().empty()) {
              throw output_error("cannot write " + output + " with several writers: give --threads 1");
            }
            pair_sink sink(pieces[piece]->get(), npy, names, options, mine);
            write_row(sink, r);
            if (sink.failed()) throw output_error("cannot write " + output);
            counts[piece] = sink.count();
            pieces[piece]->finish();
          },
          loop_schedule{1, true});
      for (std::uint64_t c : counts) count += c;
      for (std::unique_ptr<output_file>& piece : pieces) {
        append_file(piece->temporary_path(), out.get(), output, buffer);
        piece.reset();  // removes it
      }
    }
    for (const std::unique_ptr<components>& own : own_groups) {
      if (own) groups->absorb(*own);
    }
  }
  if (npy) {
    // The head again, now with the count: the same size whatever the count.
    const std::string npy_end = npy_head(count);
    if (std::fflush(out.get()) != 0 || std::fseek(out.get(), 0, SEEK_SET) != 0 ||
        std::fwrite(npy_end.data(), 1, npy_end.size(), out.get()) != npy_end.size()) {
      throw output_error("cannot write " + output);
    }
  }
  if (groups) write_groups(groups_file->get(), names, groups->groups());
  out.finish();
  if (groups_file) groups_file->finish();
  out.commit();
  if (groups_file) groups_file->commit();
}

}  // namespace lagscan::matrix
