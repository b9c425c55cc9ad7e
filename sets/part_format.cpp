/*
 * Reads and writes the binary parts of a tiled run: a magic, a head of words in the order
 * LAGSCAN_PART_FIELDS lists, the names, a body of values, lists or pairs, and a trailing word
 * holding a CRC-32C of every byte before it. part_writer gathers bytes in a buffer and adds each
 * flushed batch to its checksum, so finish must come last to append that word. read_part checks
 * the magic, the head, and that the file's size is exactly what the head implies before it reads
 * any names. check_checksum rereads the whole file on its own reader, and part_reader turns any
 * short read or failed seek into an input_error.
 */
#include "sets/part_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "streams/input_error.h"
#include "platform/files.h"
#include "sets/crc32c.h"
#include "sets/tiles.h"

namespace lagscan::matrix {
namespace {

// The bytes a writer gathers before it adds them to the checksum and
// writes them, and a reader takes at a time for the checksum.
constexpr std::size_t buffer_bytes = std::size_t{1} << 20;

// a * b and a + b, false when they pass 64 bits.
bool times(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool plus(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }

// The bytes of the part's values or lists; false when they pass 64 bits.
bool body_bytes(const part& p, std::uint64_t& bytes) {
  const std::uint64_t m = p.rows.size();
  std::uint64_t entries = 0;
  std::uint64_t more = 0;
  // A sparse body is 24 bytes a pair, which check_pairs reads as two words and a number.
  if (p.fields.sparse != 0) return times(p.fields.entries, 24, bytes);
  if (p.fields.top == 0) {
    // A diagonal tile keeps only the pairs above the diagonal; m * (m - 1) is always even, so
    // halving it is exact. For example, m = 4 gives 6 values, or 48 bytes.
    if (p.diagonal()) return times(m, m - (m > 0 ? 1 : 0), entries) && times(entries / 2, 8, bytes);
    return times(m, p.columns.size(), entries) && times(entries, 8, bytes);
  }
  // Each list entry is 16 bytes, a word and a number. A diagonal tile has row lists only, since
  // its columns are its rows.
  const std::uint64_t others = p.diagonal() ? 0 : p.columns.size();
  return times(p.row_list(), m, entries) && times(p.column_list(), others, more) && plus(entries, more, entries) &&
         times(entries, 16, bytes);
}

// Why a part of another layout is refused: what to do about it.
std::string refusal_of_magic(const char (&magic)[part_magic_size]) {
  const char version = magic[part_magic_size - 1];
  // The version is the magic's last character. A matching prefix with a version from '1' up to the
  // current one marks an older layout; anything else is not a part at all.
  if (std::memcmp(magic, part_magic, part_magic_size - 1) != 0 || version < '1' || version > part_magic[part_magic_size - 1]) {
    return ": not a part of a tiled run";
  }
  if (version == '1') return ": a part of an older lagscan-matrix, without the fingerprints of its values: compute it again";
  return ": a part of an older lagscan-matrix, without a checksum of its bytes: compute it again";
}

void read_fields(part_reader& in, part_fields& f) {
// Fields are read in the same order as the writer's expansion of the same macro, so the head's
// layout is the order of the field list.
#define LAGSCAN_PART_FIELD(name) f.name = in.word();
  LAGSCAN_PART_FIELDS(LAGSCAN_PART_FIELD)
#undef LAGSCAN_PART_FIELD
}

// The head's words as one tile of one run could have written them.
void check_fields(const std::string& path, const part_fields& f) {
  if (f.kernel != pair_kernel_version) {
    throw input_error(path + (f.kernel < pair_kernel_version
                                  ? ": a part of an older lagscan-matrix, whose pairs may differ in their last bits: compute it again"
                                  : ": a part of a newer lagscan-matrix: merge it with that version"));
  }
  // The 2^40 cap refuses a damaged head before its counts size anything. Tiles have row_block <=
  // column_block, and a diagonal tile must carry one fingerprint for both of its sides.
  constexpr std::uint64_t most = std::uint64_t{1} << 40;
  if (f.blocks == 0 || f.blocks > max_blocks || f.files > most || f.row_block == 0 || f.row_block > f.column_block ||
      f.column_block > f.blocks || f.top > std::numeric_limits<std::int32_t>::max() || f.fast > 1 ||
      f.names_bytes > most || f.center > 3 || f.sparse > 1 || (f.sparse != 0 && f.top != 0) || f.entries > most ||
      (f.row_block == f.column_block && f.row_values != f.column_values)) {
    throw input_error(path + ": its head is damaged");
  }
}

// Each name is its length and its bytes, then the processing's line the
// same way when there is one; together exactly names_bytes.
void read_names(part_reader& in, part& p) {
  // Bit 2 of center marks a processing line stored after the names; bit 1 is --center.
  const bool processed = (p.fields.center & 2) != 0;
  const std::uint64_t names = p.rows.size() + (p.diagonal() ? 0 : p.columns.size()) + (processed ? 1 : 0);
  // Every name costs at least its 8-byte length, so a count beyond names_bytes / 8 cannot fit and
  // is refused before anything is reserved.
  if (names > p.fields.names_bytes / 8) throw input_error(p.path + ": its names are damaged");
  std::uint64_t left = p.fields.names_bytes;
  if (p.diagonal()) p.names.reserve(p.rows.size());
  std::string name;
  for (std::uint64_t k = 0; k < names; ++k) {
    if (left < 8) throw input_error(p.path + ": its names are damaged");
    const std::uint64_t length = in.word();
    // left >= 8 holds here, so left - 8 cannot wrap, and 8 + length is never formed from an
    // unchecked length.
    if (length > left - 8) throw input_error(p.path + ": its names are damaged");
    left -= 8 + length;
    name.resize(static_cast<std::size_t>(length));
    in.bytes(name.data(), name.size());
    // An off-diagonal part's names are read only to be skipped; only a diagonal part keeps them,
    // for checked_parts to join in tile order.
    if (processed && k + 1 == names) {
      p.prepared = name;
    } else if (p.diagonal()) {
      p.names.push_back(name);
    }
  }
  if (left != 0) throw input_error(p.path + ": its names are damaged");
}

}  // namespace

std::uint64_t part::row_list() const {
  // A list is never longer than the candidates it has; on the diagonal a file is not its own
  // candidate. For example, top 10 on a diagonal block of 4 gives lists of 3.
  return std::min<std::uint64_t>(fields.top, columns.size() - (diagonal() && columns.size() > 0 ? 1 : 0));
}

std::uint64_t part::column_list() const { return diagonal() ? 0 : std::min<std::uint64_t>(fields.top, rows.size()); }

// Every size the head gives is checked against the file's own size before
// anything of that size is taken.
part read_part(const std::string& path) {
  part p;
  p.path = path;
  part_reader in(path);
  const std::int64_t signed_size = platform::file_size(path.c_str());
  if (signed_size < static_cast<std::int64_t>(part_head_bytes)) {
    throw input_error(path + ": not a part of a tiled run (too short)");
  }
  const auto size = static_cast<std::uint64_t>(signed_size);
  char magic[part_magic_size] = {};
  in.bytes(magic, sizeof magic);
  if (std::memcmp(magic, part_magic, part_magic_size) != 0) throw input_error(path + refusal_of_magic(magic));
  read_fields(in, p.fields);
  check_fields(path, p.fields);
  p.rows = row_block(p.fields.files, p.fields.row_block, p.fields.blocks);
  p.columns = row_block(p.fields.files, p.fields.column_block, p.fields.blocks);
  std::uint64_t body = 0;
  std::uint64_t wanted = 0;
  // Offset, body and checksum are summed with overflow checks, so a wrapped total cannot happen to
  // equal the file's size.
  if (!body_bytes(p, body) || !plus(p.body_offset(), body, wanted) || !plus(wanted, part_checksum_bytes, wanted)) {
    throw input_error(path + ": its head is damaged");
  }
  if (size != wanted) {
    throw input_error(path + ": " + std::to_string(size) + " bytes, but its head makes " + std::to_string(wanted) +
                      (size < wanted ? " (cut short?)" : ""));
  }
  read_names(in, p);
  return p;
}

void check_checksum(const part& p) {
  const std::int64_t size = platform::file_size(p.path.c_str());
  // A file that shrank since read_part is refused here, before the subtraction below could wrap.
  if (size < static_cast<std::int64_t>(part_head_bytes + part_checksum_bytes)) {
    throw input_error(p.path + ": cannot be read to its end");
  }
  part_reader in(p.path);
  std::vector<char> buffer(buffer_bytes);
  std::uint32_t crc = 0;
  // The checksum covers every byte but the trailing word, read in chunks of at most 1 MiB.
  for (auto left = static_cast<std::uint64_t>(size) - part_checksum_bytes; left > 0;) {
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    in.bytes(buffer.data(), take);
    crc = crc32c(crc, buffer.data(), take);
    left -= take;
  }
  // After the loop, the reader stands on the trailing word.
  if (in.word() != crc) throw input_error(p.path + ": its bytes do not match its checksum (damaged on the way?)");
}

std::uint64_t values_of_row(const part& p, std::size_t x) {
  // Row x's dense values are the columns after x. For columns [4, 8), x = 5 gives 6..7, two
  // values; x = 2 gives all four.
  const std::size_t from = std::max(x + 1, p.columns.first);
  return p.columns.end > from ? p.columns.end - from : 0;
}

part_reader::part_reader(const std::string& path) : path_(path), file_(platform::open_file(path.c_str(), "rb")) {
  if (file_ == nullptr) throw input_error("Cannot open file " + path);
}

// file_ is never null here, since the constructor throws first.
part_reader::~part_reader() { std::fclose(file_); }

void part_reader::bytes(void* out, std::size_t size) {
  // A zero-size read skips fread entirely.
  if (size != 0 && std::fread(out, 1, size, file_) != size) throw input_error(path_ + ": cannot be read to its end");
}

std::uint64_t part_reader::word() {
  std::uint64_t value = 0;
  bytes(&value, sizeof value);
  return value;
}

double part_reader::number() {
  double value = 0;
  bytes(&value, sizeof value);
  return value;
}

void part_reader::seek(std::uint64_t offset) {
  if (!platform::seek_file(file_, offset)) throw input_error(path_ + ": cannot be read to its end");
}

part_writer::part_writer(std::FILE* file, const part_fields& fields) : file_(file) {
  buffer_.reserve(buffer_bytes);
  // The magic and the head go through bytes, so the checksum covers them too.
  bytes(part_magic, part_magic_size);
#define LAGSCAN_PART_FIELD(name) word(fields.name);
  LAGSCAN_PART_FIELDS(LAGSCAN_PART_FIELD)
#undef LAGSCAN_PART_FIELD
}

void part_writer::text(const std::string& s) {
  // A length word and then the bytes: the form read_names reads.
  word(s.size());
  bytes(s.data(), s.size());
}

void part_writer::bytes(const void* data, std::size_t size) {
  const auto* from = static_cast<const char*>(data);
  // Flushing first keeps the output in order when an oversized write goes straight to the file.
  if (buffer_.size() + size > buffer_bytes) flush();
  if (size > buffer_bytes) {
    crc_ = crc32c(crc_, from, size);
    std::fwrite(from, 1, size, file_);
    return;
  }
  buffer_.insert(buffer_.end(), from, from + size);
}

void part_writer::flush() {
  crc_ = crc32c(crc_, buffer_.data(), buffer_.size());
  std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
  buffer_.clear();
}

void part_writer::finish() {
  flush();
  // The checksum is written after the last flush and so stays outside what it covers; the file is
  // left open.
  const std::uint64_t crc = crc_;
  std::fwrite(&crc, sizeof crc, 1, file_);
}

}  // namespace lagscan::matrix
