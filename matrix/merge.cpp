/*
 * Merges the parts of a tiled run into one long-form table. read_head opens each part and checks
 * its magic, its bounded head fields, its exact size and its length-prefixed names, collecting the
 * file names from the diagonal tiles. checked_parts then requires shared settings, one part per
 * tile with none missing, names that match the heads' hash, and agreeing value fingerprints for
 * each block, and returns the parts in tile order. merge_parts streams the bodies one row block at
 * a time through part_reader, writing either every pair or each file's nearest, to standard output
 * or a staged file. check_parts runs only the per-part head checks and reports each refusal
 * instead of throwing.
 */
#include "matrix/merge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "matrix/input_error.h"
#include "matrix/staged_file.h"
#include "matrix/table.h"
#include "matrix/tiles.h"
#include "platform/files.h"

namespace lagscan::matrix {
namespace {

// The bytes before a part's names: the magic, then part_field_count words of 8 bytes each.
constexpr std::uint64_t head_bytes = part_magic_size + 8 * part_field_count;

// A part's head as read, with the ranges of files its row and column blocks cover. A diagonal tile
// has the same block on both sides, so it stores its files' names and values only once.
struct part {
  std::string path;
  part_fields fields;
  row_range rows;
  row_range columns;
  bool diagonal() const { return fields.row_block == fields.column_block; }
};

// A part read from the start, as a stream.
class part_reader {
 public:
  // The constructor throws input_error when the file cannot be opened, so a constructed reader
  // always holds an open file for the destructor to close. Copying is deleted so that the file is
  // closed only once.
  explicit part_reader(const std::string& path) : path_(path), file_(platform::open_file(path.c_str(), "rb")) {
    if (file_ == nullptr) throw input_error("Cannot open file " + path);
  }
  ~part_reader() { std::fclose(file_); }
  part_reader(const part_reader&) = delete;
  part_reader& operator=(const part_reader&) = delete;

  // Reads exactly size bytes or throws, so a part that is cut short surfaces as input_error rather
  // than as zeros. A size of 0 reads nothing.
  void bytes(void* out, std::size_t size) {
    if (size != 0 && std::fread(out, 1, size, file_) != size) throw input_error(path_ + ": cannot be read to its end");
  }
  // Words and numbers are taken as their raw bytes in the host's order, with no conversion.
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
  // Moves forward by reading in chunks of 16 KiB, so skipping past the file's end throws like any
  // other short read.
  void skip(std::uint64_t size) {
    char scrap[1 << 14];
    for (; size > 0; size -= std::min<std::uint64_t>(size, sizeof scrap)) {
      bytes(scrap, static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof scrap)));
    }
  }

 private:
  std::string path_;
  std::FILE* file_;
};

// Example: block 2 against block 3 of 3 reads as T/3 (block 2 against block 3), where T comes from
// tile_number.
std::string tile_name(const part_fields& f) {
  // T/K as --tile takes it, so that the message says what to run again.
  return std::to_string(tile_number(f.row_block, f.column_block, f.blocks)) + "/" + std::to_string(f.blocks) +
         " (block " + std::to_string(f.row_block) + " against block " +
         std::to_string(f.column_block) + ")";
}

// The body's size, derived from the head. Without --top (top 0) the body holds 8-byte doubles. A
// diagonal tile keeps the m(m-1)/2 pairs above its diagonal: m = 4 gives 6 values, or 48 bytes,
// and m = 0 gives 0 without wrapping m - 1. An off-diagonal tile keeps all m x columns values.
// With --top, each entry is 16 bytes (a word and a double), and each row has top entries, as does
// each column off the diagonal: top 5, m 3 and 4 columns give 16 x 5 x 7 = 560.
std::uint64_t body_bytes(const part& p) {
  const std::uint64_t m = p.rows.size();
  if (p.fields.top == 0) return 8 * (p.diagonal() ? m * (m - (m > 0 ? 1 : 0)) / 2 : m * p.columns.size());
  return 16 * p.fields.top * (m + (p.diagonal() ? 0 : p.columns.size()));
}

// Reads and checks a part's head, and the names of its blocks into names
// (at their positions) when it is a tile of the diagonal.
part read_head(const std::string& path, std::vector<std::string>* names) {
  part p;
  p.path = path;
  part_reader in(path);
  char magic[part_magic_size] = {};
  const std::int64_t size = platform::file_size(path.c_str());
  // The size is checked before any field is read, so a file too short to hold a head is refused at
  // once.
  if (size < static_cast<std::int64_t>(head_bytes)) throw input_error(path + ": not a part of a tiled run (too short)");
  in.bytes(magic, sizeof magic);
  if (std::memcmp(magic, part_magic, part_magic_size) != 0) {
    // A magic that differs only in its last byte, and is lower there, marks a part of an older
    // format. It is named separately so the message can say to compute it again.
    const bool older = std::memcmp(magic, "LGSPART", part_magic_size - 1) == 0 && magic[part_magic_size - 1] < part_magic[part_magic_size - 1];
    throw input_error(path + (older ? ": a part of an older lagscan-matrix, without the fingerprints of its values: compute it again"
                                    : ": not a part of a tiled run"));
  }
  part_fields& f = p.fields;
  // The head fields lie in exactly this order, one word each.
  for (std::uint64_t* field : {&f.files, &f.blocks, &f.row_block, &f.column_block, &f.count, &f.s, &f.fast, &f.top,
                               &f.hash, &f.names_bytes, &f.center, &f.kernel, &f.row_values, &f.column_values}) {
    *field = in.word();
  }
  constexpr std::uint64_t most = std::uint64_t{1} << 40;
  // Counts above 2^40 are refused so that the size arithmetic below cannot wrap. The rule
  // row_block <= column_block keeps only tiles on or above the diagonal, and a diagonal tile must
  // carry one fingerprint for its single block.
  if (f.blocks == 0 || f.blocks > most || f.files > most || f.row_block == 0 || f.row_block > f.column_block ||
      f.column_block > f.blocks || f.top > most || f.fast > 1 || f.names_bytes > most || f.center > 1 ||
      (f.row_block == f.column_block && f.row_values != f.column_values)) {
    throw input_error(path + ": its head is damaged");
  }
  p.rows = row_block(f.files, f.row_block, f.blocks);
  p.columns = row_block(f.files, f.column_block, f.blocks);
  // The file must be exactly head plus names plus body: any byte more or less is refused, with a
  // hint when the file is shorter.
  const auto wanted = static_cast<std::int64_t>(head_bytes + f.names_bytes + body_bytes(p));
  if (size != wanted) {
    throw input_error(path + ": " + std::to_string(size) + " bytes, but its head makes " + std::to_string(wanted) +
                      (size < wanted ? " (cut short?)" : ""));
  }
  // Each name is its length and its bytes; together exactly names_bytes.
  std::uint64_t left = f.names_bytes;
  // Names come for the row block's files first, then for the column block's. A diagonal tile
  // stores its block only once, hence the break after the first range.
  for (const row_range& range : {p.rows, p.columns}) {
    for (std::size_t i = range.first; i < range.end; ++i) {
      const std::uint64_t length = left >= 8 ? in.word() : most;
      // Once a word has been read, the length it gives must fit in the name bytes left after that
      // word.
      if (length > left - 8) throw input_error(path + ": its names are damaged");
      left -= 8 + length;
      std::string name(static_cast<std::size_t>(length), '\0');
      in.bytes(name.data(), name.size());
      // Only diagonal tiles fill names, each at the file's global position. The names in
      // off-diagonal tiles are read only to check their layout.
      if (names != nullptr && p.diagonal()) (*names)[i] = std::move(name);
    }
    if (p.diagonal()) break;
  }
  // The names must use up names_bytes exactly.
  if (left != 0) throw input_error(path + ": its names are damaged");
  return p;
}

// The first setting in which b differs from a, as words for a message.
std::string difference(const part_fields& a, const part_fields& b) {
  // Phrases b's value against a's, for example files 9, not 8.
  auto says = [](const char* what, std::uint64_t x, std::uint64_t y) {
    return std::string(what) + " " + std::to_string(y) + ", not " + std::to_string(x);
  };
  // Settings are compared in a fixed order, and only the first difference is named; an empty
  // string means all of them agree. Block numbers and the per-file count are not compared here,
  // and checked_parts tests the count.
  if (a.files != b.files) return says("files", a.files, b.files);
  if (a.blocks != b.blocks) return says("blocks", a.blocks, b.blocks);
  if (a.hash != b.hash) return "another list of files";
  if (a.s != b.s) return says("S", a.s, b.s);
  if (a.fast != b.fast) return b.fast ? "--fast" : "without --fast";
  if (a.top != b.top) return says("--top", a.top, b.top);
  if (a.center != b.center) return b.center ? "--center" : "without --center";
  if (a.kernel != b.kernel) return says("kernel version", a.kernel, b.kernel);
  return "";
}

// Every part that holds block b must have read the same values for it; a
// part computed before its files changed (and left in place) differs here.
void check_values(const std::vector<part>& parts, std::uint64_t blocks) {
  // Indexed by block numbers 1 to blocks. read_head has bounded each block by its part's blocks,
  // and difference has made blocks the same across parts.
  std::vector<const part*> first(blocks + 1, nullptr);  // the first part read holding each block
  for (const part& p : parts) {
    // Each part is checked under both of its blocks. A diagonal part meets itself the second time,
    // which passes because read_head requires its two fingerprints to be equal.
    for (const auto& [block, hash] : {std::pair{p.fields.row_block, p.fields.row_values},
                                      std::pair{p.fields.column_block, p.fields.column_values}}) {
      const part*& seen = first[block];
      if (seen == nullptr) {
        seen = &p;
        continue;
      }
      // The earlier part may hold the block as its row block or its column block, so its
      // fingerprint is taken from the matching side.
      const std::uint64_t seen_hash = seen->fields.row_block == block ? seen->fields.row_values : seen->fields.column_values;
      if (seen_hash != hash) {
        throw input_error("tiles " + tile_name(seen->fields) + " and " + tile_name(p.fields) + " (" + seen->path +
                          ", " + p.path + ") read other values for block " + std::to_string(block) +
                          ": the files changed between their runs; compute the stale tiles again");
      }
    }
  }
}

// The part of each tile, by number, after the checks.
std::vector<part> checked_parts(const std::vector<std::string>& paths, std::vector<std::string>& names) {
  if (paths.empty()) throw input_error("no parts to merge");
  std::vector<part> parts;
  // Reserved up front so that push_back never reallocates; otherwise the pointer counted would
  // dangle.
  parts.reserve(paths.size());  // `counted` points into it
  // The first path is read again inside the loop. This first read only supplies the settings every
  // part is compared with and the size of names.
  const part first = read_head(paths[0], nullptr);
  names.assign(first.fields.files, std::string());
  // A 0 in slot marks a tile with no part yet, which is how a second part for the same tile is
  // caught.
  std::vector<std::size_t> slot(tile_count(first.fields.blocks), 0);  // 1 + the part's index
  const part* counted = nullptr;  // the first part that holds files, for their count
  for (const std::string& path : paths) {
    part p = read_head(path, &names);
    const std::string differs = difference(first.fields, p.fields);
    if (!differs.empty()) throw input_error(path + " does not belong with " + first.path + ": " + differs);
    // The values per file are compared only between parts that hold files, always against the
    // first such part. Parts whose ranges are both empty are skipped.
    if (counted != nullptr && p.rows.size() + p.columns.size() != 0 && p.fields.count != counted->fields.count) {
      throw input_error(path + " does not belong with " + counted->path + ": values a file " +
                        std::to_string(p.fields.count) + ", not " + std::to_string(counted->fields.count));
    }
    // tile_number counts from 1, and slot counts from 0.
    const std::size_t t = tile_number(p.fields.row_block, p.fields.column_block, p.fields.blocks) - 1;
    if (slot[t] != 0) {
      throw input_error(parts[slot[t] - 1].path + " and " + path + " are both tile " + tile_name(p.fields));
    }
    parts.push_back(std::move(p));
    slot[t] = parts.size();
    if (counted == nullptr && parts.back().rows.size() + parts.back().columns.size() != 0) counted = &parts.back();
  }
  std::string missing;
  std::size_t missing_count = 0;
  tile_choice tile;
  for (std::size_t t = 0; t < slot.size(); ++t) {
    if (slot[t] != 0) continue;
    // Every missing tile is counted, but only the first 8 are named, each as a --tile argument
    // ready to run again. Any more are marked with ", ...".
    if (++missing_count <= 8) {
      tile_of(t + 1, first.fields.blocks, tile);
      part_fields f = first.fields;
      f.row_block = tile.row_block;
      f.column_block = tile.column_block;
      missing += (missing.empty() ? "--tile " : ", --tile ") + tile_name(f);
    }
  }
  if (missing_count != 0) {
    throw input_error(std::to_string(missing_count) + " of " + std::to_string(slot.size()) +
                      " tiles have no part: " + missing + (missing_count > 8 ? ", ..." : ""));
  }
  // The names gathered from the diagonal tiles must hash to the value carried in every head.
  if (names_hash(names) != first.fields.hash) throw input_error("the parts' names do not match their heads");
  check_values(parts, first.fields.blocks);
  std::vector<part> by_tile;
  // Every slot is filled by now, since a missing tile has already thrown. The result is in
  // tile-number order, so parts[tile_number(r, c, blocks) - 1] finds tile (r, c).
  for (std::size_t s : slot) by_tile.push_back(parts[s - 1]);
  return by_tile;
}

// Writes every pair x < y one row block r at a time. It opens the tiles (r, c) for c >= r at their
// bodies, then for each row x of block r takes that row's values from each tile in turn, following
// the row-major layout that body_bytes counts. On the diagonal tile a row starts after x: with
// rows 0 to 3, row 0 reads 3 values, row 1 reads 2, row 2 reads 1 and row 3 reads none, 6 in all.
void write_every_pair(std::FILE* out, const std::vector<part>& parts, const std::vector<std::string>& names,
                      const table_options& options) {
  const std::size_t blocks = parts[0].fields.blocks;
  std::vector<double> row;
  for (std::size_t r = 1; r <= blocks; ++r) {
    std::vector<std::unique_ptr<part_reader>> readers;
    for (std::size_t c = r; c <= blocks; ++c) {
      const part& p = parts[tile_number(r, c, blocks) - 1];
      readers.push_back(std::make_unique<part_reader>(p.path));
      readers.back()->skip(head_bytes + p.fields.names_bytes);
    }
    // Block r's rows come from its diagonal tile; every tile (r, c) shares this range as its rows.
    const row_range rows = parts[tile_number(r, r, blocks) - 1].rows;
    for (std::size_t x = rows.first; x < rows.end; ++x) {
      for (std::size_t c = r; c <= blocks; ++c) {
        const row_range columns = parts[tile_number(r, c, blocks) - 1].columns;
        const std::size_t from = std::max(x + 1, columns.first);
        row.resize(columns.end - from);
        readers[c - r]->bytes(row.data(), row.size() * sizeof(double));
        for (std::size_t y = from; y < columns.end; ++y) write_pair_line(out, names[x], names[y], row[y - from], options);
      }
    }
  }
}

void write_nearest(std::FILE* out, const std::vector<part>& parts, const std::vector<std::string>& names,
                   const table_options& options) {
  const std::size_t blocks = parts[0].fields.blocks;
  const auto top = static_cast<std::size_t>(parts[0].fields.top);
  using entry = std::pair<double, std::uint64_t>;
  auto order = [](const entry& a, const entry& b) { return nearer(a.first, a.second, b.first, b.second); };
  std::vector<entry> incoming;
  std::vector<entry> joined;
  for (std::size_t r = 1; r <= blocks; ++r) {
    const row_range rows = parts[tile_number(r, r, blocks) - 1].rows;
    std::vector<std::vector<entry>> nearest(rows.size());
    for (std::size_t c = 1; c <= blocks; ++c) {
      // Block R's lists are the rows of (R, C) or the columns of (C, R).
      const part& p = parts[tile_number(std::min(r, c), std::max(r, c), blocks) - 1];
      part_reader in(p.path);
      // When c < r, block r is the column block of (c, r), and its lists come after the rows'
      // lists. So 16 x top bytes are skipped for each of block c's rows.
      in.skip(head_bytes + p.fields.names_bytes + (c < r ? 16 * top * p.rows.size() : 0));
      for (std::size_t x = rows.first; x < rows.end; ++x) {
        incoming.clear();
        for (std::size_t k = 0; k < top; ++k) {
          const std::uint64_t y = in.word();
          const double value = in.number();
          // no_file entries are dropped, which leaves fewer than top entries when a list was not
          // full. An index out of range, or one equal to the row itself, is refused.
          if (y == no_file) continue;
          if (y >= names.size() || y == x) throw input_error(p.path + ": its lists of nearest are damaged");
          incoming.emplace_back(value, y);
        }
        std::vector<entry>& kept = nearest[x - rows.first];
        joined.resize(kept.size() + incoming.size());
        // std::merge needs both inputs in nearer order. kept stays in that order, and incoming is
        // used in the order it was stored.
        std::merge(kept.begin(), kept.end(), incoming.begin(), incoming.end(), joined.begin(), order);
        // Keeps at most top entries: with top 3, two lists of 3 merge into 6 entries and only the
        // 3 nearest remain.
        kept.assign(joined.begin(), joined.begin() + static_cast<long>(std::min(top, joined.size())));
      }
    }
    for (std::size_t x = rows.first; x < rows.end; ++x) {
      for (const entry& e : nearest[x - rows.first]) write_pair_line(out, names[x], names[e.second], e.first, options);
    }
  }
}

}  // namespace

// Checks each part's head alone, without comparing parts. A part refused with input_error records
// its message as the refusal instead of ending the run; any other exception still propagates.
std::vector<part_verdict> check_parts(const std::vector<std::string>& paths) {
  std::vector<part_verdict> verdicts;
  for (const std::string& path : paths) {
    part_verdict& verdict = verdicts.emplace_back();
    verdict.path = path;
    try {
      const part p = read_head(path, nullptr);
      verdict.tile = tile_number(p.fields.row_block, p.fields.column_block, p.fields.blocks);
      verdict.blocks = p.fields.blocks;
    } catch (const input_error& error) {
      verdict.refusal = error.what();
    }
  }
  return verdicts;
}

void merge_parts(const std::vector<std::string>& paths, const std::string& output, int digits) {
  std::vector<std::string> names;
  const std::vector<part> parts = checked_parts(paths, names);
  // A top of 0 in the options means a table of every pair.
  table_options options{table_format::long_form, digits, static_cast<int>(parts[0].fields.top)};
  auto write = [&](std::FILE* out) {
    if (parts[0].fields.top == 0) {
      write_every_pair(out, parts, names, options);
    } else {
      write_nearest(out, parts, names, options);
    }
  };
  // An empty output path means standard output, whose write errors are caught by flushing it and
  // testing its error flag.
  if (output.empty()) {
    write(stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) throw input_error("cannot write standard output");
    return;
  }
  // The staged file is written and closed before it is put in place, so an exception from writing
  // or closing leaves put_in_place uncalled.
  staged_file out(output, true);
  write(out.get());
  out.close();
  out.put_in_place();
}

}  // namespace lagscan::matrix
