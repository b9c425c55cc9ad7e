#include "sets/merge.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "groups/components.h"
#include "outputs/input_error.h"
#include "outputs/staged_file.h"
#include "outputs/table.h"
#include "sets/tiles.h"
#include "platform/files.h"

namespace lagscan::matrix {
namespace {

constexpr std::uint64_t head_bytes = part_magic_size + 8 * part_field_count;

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

std::string tile_name(const part_fields& f) {
  // T/K as --tile takes it, so that the message says what to run again.
  return std::to_string(tile_number(f.row_block, f.column_block, f.blocks)) + "/" + std::to_string(f.blocks) +
         " (block " + std::to_string(f.row_block) + " against block " +
         std::to_string(f.column_block) + ")";
}

std::uint64_t body_bytes(const part& p) {
  const std::uint64_t m = p.rows.size();
  if (p.fields.sparse != 0) return 24 * p.fields.entries;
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
  if (size < static_cast<std::int64_t>(head_bytes)) throw input_error(path + ": not a part of a tiled run (too short)");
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
  constexpr std::uint64_t most = std::uint64_t{1} << 40;
  if (f.blocks == 0 || f.blocks > most || f.files > most || f.row_block == 0 || f.row_block > f.column_block ||
      f.column_block > f.blocks || f.top > most || f.fast > 1 || f.names_bytes > most || f.center > 1 ||
      f.sparse > 1 || (f.sparse != 0 && f.top != 0) || f.entries > most ||
      (f.row_block == f.column_block && f.row_values != f.column_values)) {
    throw input_error(path + ": its head is damaged");
  }
  p.rows = row_block(f.files, f.row_block, f.blocks);
  p.columns = row_block(f.files, f.column_block, f.blocks);
  const auto wanted = static_cast<std::int64_t>(head_bytes + f.names_bytes + body_bytes(p));
  if (size != wanted) {
    throw input_error(path + ": " + std::to_string(size) + " bytes, but its head makes " + std::to_string(wanted) +
                      (size < wanted ? " (cut short?)" : ""));
  }
  // Each name is its length and its bytes; together exactly names_bytes.
  std::uint64_t left = f.names_bytes;
  for (const row_range& range : {p.rows, p.columns}) {
    for (std::size_t i = range.first; i < range.end; ++i) {
      const std::uint64_t length = left >= 8 ? in.word() : most;
      if (length > left - 8) throw input_error(path + ": its names are damaged");
      left -= 8 + length;
      std::string name(static_cast<std::size_t>(length), '\0');
      in.bytes(name.data(), name.size());
      if (names != nullptr && p.diagonal()) (*names)[i] = std::move(name);
    }
    if (p.diagonal()) break;
  }
  if (left != 0) throw input_error(path + ": its names are damaged");
  return p;
}

double threshold_of(const part_fields& f) {
  double least = 0.0;
  std::memcpy(&least, &f.least, sizeof least);
  return least;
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

// The part of each tile, by number, after the checks.
std::vector<part> checked_parts(const std::vector<std::string>& paths, std::vector<std::string>& names) {
  if (paths.empty()) throw input_error("no parts to merge");
  std::vector<part> parts;
  parts.reserve(paths.size());  // `counted` points into it
  const part first = read_head(paths[0], nullptr);
  names.assign(first.fields.files, std::string());
  std::vector<std::size_t> slot(tile_count(first.fields.blocks), 0);  // 1 + the part's index
  const part* counted = nullptr;  // the first part that holds files, for their count
  for (const std::string& path : paths) {
    part p = read_head(path, &names);
    const std::string differs = difference(first.fields, p.fields);
    if (!differs.empty()) throw input_error(path + " does not belong with " + first.path + ": " + differs);
    if (counted != nullptr && p.rows.size() + p.columns.size() != 0 && p.fields.count != counted->fields.count) {
      throw input_error(path + " does not belong with " + counted->path + ": values a file " +
                        std::to_string(p.fields.count) + ", not " + std::to_string(counted->fields.count));
    }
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
  if (names_hash(names) != first.fields.hash) throw input_error("the parts' names do not match their heads");
  check_values(parts, first.fields.blocks);
  std::vector<part> by_tile;
  for (std::size_t s : slot) by_tile.push_back(parts[s - 1]);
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

// A sparse part's pairs read in their order, one ahead.
class sparse_reader {
 public:
  sparse_reader(const part& p, std::size_t files) : in_(p.path), left_(p.fields.entries), p_(p), files_(files) {
    in_.skip(head_bytes + p.fields.names_bytes);
    next();
  }
  bool at(std::uint64_t x) const { return ready_ && x_ == x; }
  std::uint64_t y() const { return y_; }
  double value() const { return value_; }
  void next() {
    ready_ = left_ > 0;
    if (!ready_) return;
    --left_;
    const std::uint64_t x = in_.word();
    const std::uint64_t y = in_.word();
    value_ = in_.number();
    // In order, inside the tile, above the diagonal.
    if (x < p_.rows.first || x >= p_.rows.end || y < p_.columns.first || y >= p_.columns.end || y <= x ||
        y >= files_ || (seen_ && (x < x_ || (x == x_ && y <= y_)))) {
      throw input_error(p_.path + ": its pairs are damaged");
    }
    x_ = x;
    y_ = y;
    seen_ = true;
  }

 private:
  part_reader in_;
  std::uint64_t left_;
  const part& p_;
  std::size_t files_;
  bool ready_ = false;
  bool seen_ = false;
  std::uint64_t x_ = 0;
  std::uint64_t y_ = 0;
  double value_ = 0.0;
};

// Block row r's pairs: for each of its files, its pairs with later files,
// from the tiles (r, r), (r, r + 1), ..., (r, K) in turn.
void write_every_pair(pair_sink& out, const std::vector<part>& parts, std::size_t files, std::size_t r) {
  const std::size_t blocks = parts[0].fields.blocks;
  const bool sparse = parts[0].fields.sparse != 0;
  std::vector<double> row;
  {
    std::vector<std::unique_ptr<part_reader>> readers;
    std::vector<std::unique_ptr<sparse_reader>> sparse_readers;
    for (std::size_t c = r; c <= blocks; ++c) {
      const part& p = parts[tile_number(r, c, blocks) - 1];
      if (sparse) {
        sparse_readers.push_back(std::make_unique<sparse_reader>(p, files));
        continue;
      }
      readers.push_back(std::make_unique<part_reader>(p.path));
      readers.back()->skip(head_bytes + p.fields.names_bytes);
    }
    const row_range rows = parts[tile_number(r, r, blocks) - 1].rows;
    for (std::size_t x = rows.first; x < rows.end; ++x) {
      for (std::size_t c = r; c <= blocks; ++c) {
        if (sparse) {
          for (sparse_reader& in = *sparse_readers[c - r]; in.at(x); in.next()) out.pair(x, in.y(), in.value());
          continue;
        }
        const row_range columns = parts[tile_number(r, c, blocks) - 1].columns;
        const std::size_t from = std::max(x + 1, columns.first);
        row.resize(columns.end - from);
        readers[c - r]->bytes(row.data(), row.size() * sizeof(double));
        for (std::size_t y = from; y < columns.end; ++y) out.pair(x, y, row[y - from]);
      }
    }
  }
}

// Block row r's files' nearest, from the k-lists of the K tiles that hold
// them.
void write_nearest(pair_sink& out, const std::vector<part>& parts, const std::vector<std::string>& names,
                   std::size_t r) {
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
      in.skip(head_bytes + p.fields.names_bytes + (c < r ? 16 * top * p.rows.size() : 0));
      for (std::size_t x = rows.first; x < rows.end; ++x) {
        incoming.clear();
        for (std::size_t k = 0; k < top; ++k) {
          const std::uint64_t y = in.word();
          const double value = in.number();
          if (y == no_file) continue;
          if (y >= names.size() || y == x) throw input_error(p.path + ": its lists of nearest are damaged");
          incoming.emplace_back(value, y);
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
      const part p = read_head(path, nullptr);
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

}  // namespace

void merge_parts(const std::vector<std::string>& paths, const std::string& output, const merge_settings& settings) {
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
  const bool npy = output.size() > 4 && output.compare(output.size() - 4, 4, ".npy") == 0;
  const std::size_t blocks = f.blocks;
  auto write_row = [&](pair_sink& sink, std::size_t r) {
    if (f.top == 0) {
      write_every_pair(sink, parts, names.size(), r);
    } else {
      write_nearest(sink, parts, names, r);
    }
  };
  std::unique_ptr<components> groups;
  if (!settings.clusters_out.empty()) groups = std::make_unique<components>(names.size());
  std::unique_ptr<staged_file> groups_file;
  if (groups) groups_file = std::make_unique<staged_file>(settings.clusters_out, true);
  const int threads = output.empty() ? 1 : static_cast<int>(std::min<std::size_t>(blocks, settings.threads));
  if (threads <= 1) {
    std::unique_ptr<staged_file> file;
    if (!output.empty()) file = std::make_unique<staged_file>(output, !npy);
    std::FILE* out = file ? file->get() : stdout;
    if (npy) file->write(npy_head(0).data(), npy_head(0).size());
    pair_sink sink(out, npy, names, options, groups.get());
    for (std::size_t r = 1; r <= blocks; ++r) write_row(sink, r);
    if (sink.failed()) throw input_error("cannot write " + output);
    if (!file) {
      if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) throw input_error("cannot write standard output");
    } else {
      if (npy) {
        const std::string head = npy_head(sink.count());
        if (std::fseek(out, 0, SEEK_SET) != 0) throw input_error("cannot write " + output);
        file->write(head.data(), head.size());
      }
      file->close();
      file->put_in_place();
    }
  } else {
    // Several writers: block row r goes to a piece of its own beside the
    // output (formatting is the merge's cost, at about 2 M lines a second a
    // core), and the pieces are joined in order. Each writer keeps its own
    // groups, joined at the end.
    std::vector<std::unique_ptr<staged_file>> pieces(blocks);
    std::vector<std::uint64_t> counts(blocks, 0);
    std::vector<std::unique_ptr<components>> own_groups(static_cast<std::size_t>(threads));
    std::vector<std::string> errors(blocks);
    const auto rows = static_cast<std::int64_t>(blocks);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (std::int64_t k = 0; k < rows; ++k) {
      const auto r = static_cast<std::size_t>(k) + 1;
      try {
        components* mine = nullptr;
        if (groups) {
          std::unique_ptr<components>& own = own_groups[static_cast<std::size_t>(omp_get_thread_num())];
          if (!own) own = std::make_unique<components>(names.size());
          mine = own.get();
        }
        pieces[r - 1] = std::make_unique<staged_file>(output + ".row-" + std::to_string(r), !npy);
        pair_sink sink(pieces[r - 1]->get(), npy, names, options, mine);
        write_row(sink, r);
        if (sink.failed()) throw input_error("cannot write " + output);
        counts[r - 1] = sink.count();
        pieces[r - 1]->close();
      } catch (const std::exception& error) {
        errors[r - 1] = error.what();
      }
    }
    for (const std::string& error : errors) {
      if (!error.empty()) throw input_error(error);
    }
    for (const std::unique_ptr<components>& own : own_groups) {
      if (own) groups->absorb(*own);
    }
    std::uint64_t count = 0;
    for (std::uint64_t c : counts) count += c;
    // Joined as bytes: each piece already holds the system's line ends.
    staged_file file(output, false);
    if (npy) file.write(npy_head(count).data(), npy_head(count).size());
    std::vector<char> buffer(1 << 20);
    for (std::unique_ptr<staged_file>& piece : pieces) {
      std::FILE* in = platform::open_file(piece->staged_path().c_str(), "rb");
      if (in == nullptr) throw input_error("cannot read " + piece->staged_path());
      for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) file.write(buffer.data(), got);
      const bool bad = std::ferror(in) != 0;
      std::fclose(in);
      if (bad) throw input_error("cannot read " + piece->staged_path());
      piece.reset();  // removes it
    }
    file.close();
    file.put_in_place();
  }
  if (groups) {
    write_groups(groups_file->get(), names, groups->groups());
    groups_file->close();
    groups_file->put_in_place();
  }
}

}  // namespace lagscan::matrix
