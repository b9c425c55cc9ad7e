/*
 * Maps a packed set (a .npy of little-endian doubles, one row per file) together with its .names
 * list, and checks both before any row is used. check_npy reads the header's dict through
 * dict_reader and fills an npy_layout, which the packed_set constructor keeps before reading one
 * name a line. file_list gathers plain paths, packed rows and the signals of tables read ahead
 * into one numbered list, recording for each entry its source and row. load then fills data_files
 * in parallel, giving views into the mapping or into held signals where it can and copies
 * otherwise.
 */
#include "sets/packed_set.h"

#include <bit>
#include <cstring>
#include <limits>
#include <map>

#include "memory/array_limits.h"
#include "streams/input_error.h"
#include "platform/files.h"
#include "sets/npy_header.h"

namespace lagscan::matrix {
namespace {

// The rows are the machine's doubles as they lie in memory.
static_assert(std::endian::native == std::endian::little, "a packed set holds little-endian doubles");

// A cursor over the header's dict: Python literals of the few kinds numpy
// writes there, blanks allowed between them.
class dict_reader {
 public:
  // The text has no terminator: every read stops at size_, and the caller passes the dict without
  // its closing line end.
  dict_reader(const char* text, std::size_t size) : text_(text), size_(size) {}

  void skip_blanks() {
    while (at_ < size_ && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  // Consumes c only on a match, so a failed take can be followed by another, as in trying ',' and
  // then '}'.
  bool take(char c) {
    skip_blanks();
    if (at_ < size_ && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // A quoted string ('...' or "...", no escapes).
  bool string(std::string& out) {
    skip_blanks();
    if (at_ >= size_ || (text_[at_] != '\'' && text_[at_] != '"')) return false;
    const char quote = text_[at_++];
    const std::size_t start = at_;
    while (at_ < size_ && text_[at_] != quote) ++at_;
    // An unclosed quote fails rather than taking the rest of the header as the string.
    if (at_ >= size_) return false;
    out.assign(text_ + start, at_ - start);
    ++at_;
    return true;
  }
  bool word(std::string& out) {
    skip_blanks();
    const std::size_t start = at_;
    while (at_ < size_ && std::strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_", text_[at_])) ++at_;
    out.assign(text_ + start, at_ - start);
    return !out.empty();
  }
  bool whole(std::uint64_t& out) {
    skip_blanks();
    const std::size_t start = at_;
    out = 0;
    while (at_ < size_ && text_[at_] >= '0' && text_[at_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
      // Refused before out * 10 + digit would pass the largest uint64, so a longer number fails
      // rather than wrapping.
      if (out > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
      out = out * 10 + digit;
      ++at_;
    }
    return at_ > start;
  }
  // The shape's tuple, as its text and its numbers.
  bool tuple(std::vector<std::uint64_t>& out, std::string& text) {
    // The start is taken after the blanks, so the text kept is the tuple as written, e.g. "(3,
    // 4)", for the messages.
    const std::size_t start = (skip_blanks(), at_);
    if (!take('(')) return false;
    out.clear();
    // Accepts "()", "(3,)", "(3, 4)" and "(3, 4,)": each number must be followed by a comma or
    // ')', and after a comma a ')' may close the tuple.
    while (!take(')')) {
      std::uint64_t value = 0;
      if (!whole(value)) return false;
      out.push_back(value);
      if (!take(',')) {
        if (!take(')')) return false;
        break;
      }
    }
    text.assign(text_ + start, at_ - start);
    return true;
  }
  bool at_end() {
    skip_blanks();
    return at_ == size_;
  }

 private:
  const char* text_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::string header_dict(std::uint64_t rows, std::uint64_t columns) {
  return "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
         std::to_string(columns) + "), }";
}

}  // namespace

// No least here, so the head is padded only to the next multiple of 64.
std::string npy_header(std::uint64_t rows, std::uint64_t columns) { return npy_head(header_dict(rows, columns)); }

std::string check_npy(const unsigned char* bytes, std::uint64_t size, npy_layout& layout) {
  // The size test comes first so that bytes 6 to 9 are read only when they exist.
  if (size < npy_preamble || std::memcmp(bytes, npy_magic, npy_magic_size) != 0) {
    return "not a .npy file (no numpy magic at its start)";
  }
  if (bytes[6] != 1 || bytes[7] != 0) {
    return "its .npy version is " + std::to_string(bytes[6]) + "." + std::to_string(bytes[7]) + ", not 1.0";
  }
  // The header length is little-endian 16-bit: bytes 0x76 and 0x00 give 118, so the data starts at
  // 10 + 118 = 128.
  const std::size_t length = bytes[8] | static_cast<std::size_t>(bytes[9]) << 8;
  if (size < npy_preamble + length) return "its header runs past the end of the file";
  const char* text = reinterpret_cast<const char*>(bytes) + npy_preamble;
  // Testing length == 0 first keeps text[length - 1] from reading before the header.
  if (length == 0 || text[length - 1] != '\n') return "its header does not end in a line end";
  dict_reader dict(text, length - 1);
  if (!dict.take('{')) return "its header is not a dict";
  // Each key's text is kept for the comparisons and messages below, and a key given twice is
  // refused.
  std::map<std::string, std::string> seen;  // key -> its value's text
  std::vector<std::uint64_t> shape;
  while (!dict.take('}')) {
    std::string key;
    std::string value;
    if (!dict.string(key) || !dict.take(':')) return "its header is not a dict of quoted keys";
    if (seen.count(key) != 0) return "its header gives '" + key + "' twice";
    bool read = false;
    if (key == "descr") {
      read = dict.string(value);
    } else if (key == "fortran_order") {
      read = dict.word(value);
    } else if (key == "shape") {
      read = dict.tuple(shape, value);
    } else {
      return "its header holds an unknown key '" + key + "'";
    }
    if (!read) return "its header's '" + key + "' cannot be read";
    seen[key] = value;
    // Entries are separated by commas; a trailing comma is accepted because the loop tests for '}'
    // again.
    if (!dict.take(',')) {
      if (!dict.take('}')) return "its header is not a dict";
      break;
    }
  }
  // After '}' only the padding blanks may remain before the line end.
  if (!dict.at_end()) return "its header holds more than its dict";
  for (const char* key : {"descr", "fortran_order", "shape"}) {
    if (seen.count(key) == 0) return std::string("its header gives no '") + key + "'";
  }
  // The values are compared as exact text, so '=f8', '<f4' or 'True' are refused.
  if (seen["descr"] != "<f8") return "it holds '" + seen["descr"] + "' values, not little-endian doubles ('<f8')";
  if (seen["fortran_order"] != "False") return "its fortran_order is " + seen["fortran_order"] + ", not False";
  if (shape.size() != 2) return "its shape is " + seen["shape"] + ", not (files, values)";
  layout.rows = shape[0];
  layout.columns = shape[1];
  layout.data_offset = npy_preamble + length;
  // A row is one file's values, an array like any other.
  if (layout.columns > static_cast<std::uint64_t>(max_array_elements) ||
      (layout.columns != 0 && layout.rows > (std::numeric_limits<std::uint64_t>::max() / 8) / layout.columns)) {
    return "its shape " + seen["shape"] + " is too large";
  }
  // E.g. length 118 and shape (3, 4): 128 + 3 * 4 * 8 = 224; a file of any other size is refused.
  const std::uint64_t wanted = layout.data_offset + layout.rows * layout.columns * 8;
  if (size != wanted) {
    return "it has " + std::to_string(size) + " bytes, but its header and shape " + seen["shape"] + " make " +
           std::to_string(wanted);
  }
  return "";
}

// Replaces the last four characters, so "sets/a.npy" gives "sets/a.names"; meant for paths that
// is_packed_set accepts.
std::string names_path(const std::string& npy_path) {
  return npy_path.substr(0, npy_path.size() - 4) + ".names";
}

// Recognised by suffix alone; a path of just ".npy" is not a packed set.
bool is_packed_set(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".npy") == 0;
}

packed_set::packed_set(const std::string& path) {
  // A set cut short by another program while this run has it mapped would
  // end the run by a signal, without a word; instead it ends with a message
  // naming the set. (Packed sets are lagscan-matrix's alone.)
  platform::end_on_lost_pages("lagscan-matrix");
  if (!file_.open(path.c_str())) throw input_error("Cannot open file " + path);
  const std::string problem = check_npy(file_.data(), file_.size(), layout_);
  if (!problem.empty()) throw input_error(path + ": " + problem);
  // The narrowing follows check_npy, which bounded columns by max_array_elements.
  count_ = static_cast<std::int32_t>(layout_.columns);

  const std::string list = names_path(path);
  platform::mapped_file names;
  if (!names.open(list.c_str())) throw input_error("Cannot open file " + list);
  const char* text = reinterpret_cast<const char*>(names.data());
  // One name a line; the last line may lack its line end, and one trailing '\r' of a CRLF line is
  // dropped. A final line end makes no empty name, because at then equals the size and the loop
  // stops.
  for (std::uint64_t at = 0; at < names.size();) {
    const void* found = std::memchr(text + at, '\n', names.size() - at);
    const std::uint64_t end = found ? static_cast<std::uint64_t>(static_cast<const char*>(found) - text) : names.size();
    std::string name(text + at, end - at);
    if (!name.empty() && name.back() == '\r') name.pop_back();
    if (name.empty()) throw input_error(list + ": line " + std::to_string(names_.size() + 1) + " names no file");
    // A name is printed in tables one a line, as pack refuses to write it.
    if (name.find('\r') != std::string::npos) {
      throw input_error(list + ": line " + std::to_string(names_.size() + 1) + " holds a carriage return in its name");
    }
    names_.push_back(std::move(name));
    at = end + 1;
  }
  // A row without a name, or a name without a row, is refused here, before any row is used.
  if (names_.size() != layout_.rows) {
    throw input_error(list + " holds " + std::to_string(names_.size()) + " names, but " + path + " holds " +
                      std::to_string(layout_.rows) + " rows");
  }
}

// Row i starts at data_offset + i * row_bytes: with 4 columns, row 2 starts at 128 + 64 = 192.
// When the data is aligned for doubles, out is a view into the mapping that owns nothing, so it is
// valid only while this packed_set lives; otherwise the row is copied into out's own storage.
void packed_set::view_row(std::size_t i, real_array& out) const {
  const std::uint64_t row_bytes = static_cast<std::uint64_t>(count_) * 8;
  const unsigned char* row = file_.data() + layout_.data_offset + i * row_bytes;
  if (layout_.data_offset % alignof(double) == 0 && row_bytes != 0) {
    out.release_storage();
    out.buffer = const_cast<double*>(reinterpret_cast<const double*>(row));
    out.count = count_;
    return;
  }
  out.reserve(count_, false);
  out.count = count_;
  if (row_bytes != 0) std::memcpy(out.buffer, row, row_bytes);
}

// Turns a view (capacity 0 and a nonzero count) into an owned copy; arrays that own storage or are
// empty are left alone. The buffer and count are cleared first so that reserve starts from an
// empty array, and the row is copied from the saved pointer.
void own_values(real_array& values) {
  if (values.capacity != 0 || values.count == 0) return;
  const double* row = values.buffer;
  const std::int32_t count = values.count;
  values.buffer = nullptr;
  values.count = 0;
  values.reserve(count, false);
  std::memcpy(values.buffer, row, static_cast<std::size_t>(count) * sizeof(double));
  values.count = count;
}

// A plain path is an entry with set 0, loaded later by load_file. A packed set adds one entry a
// row, whose set is its position in sets_ counted from 1, so 0 stays free for plain files; load
// subtracts the 1.
void file_list::add(const std::string& path) {
  if (!is_packed_set(path)) {
    names_.push_back(path);
    set_of_.push_back(0);
    row_.push_back(0);
    return;
  }
  sets_.push_back(std::make_unique<packed_set>(path));
  const packed_set& set = *sets_.back();
  for (std::size_t i = 0; i < set.rows(); ++i) {
    names_.push_back(set.names()[i]);
    set_of_.push_back(sets_.size());
    row_.push_back(i);
  }
}

// Paths whose source is a table are read first, in parallel; every path is then added in its given
// order, so the list's numbering follows paths whatever the threads' timing.
void file_list::add_all(const std::vector<std::string>& paths, const readers::read_options& reading, int threads) {
  std::vector<std::size_t> tables;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!is_packed_set(paths[i]) && readers::source_of(paths[i], reading).form == readers::source_form::table) {
      tables.push_back(i);
    }
  }
  std::vector<std::vector<readers::signal>> read(tables.size());
  const auto n = static_cast<std::int64_t>(tables.size());
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::int64_t t = 0; t < n; ++t) {
    const auto k = static_cast<std::size_t>(t);
    read[k] = readers::read_signals(paths[tables[k]], reading);  // raises nothing
  }
  std::size_t next_table = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // tables holds indices in ascending order, so next_table advances alongside i and meets each
    // table at its own place.
    if (next_table == tables.size() || tables[next_table] != i) {
      add(paths[i]);
      continue;
    }
    // A table may give several signals, each its own entry, with row_ holding its index in held_.
    for (readers::signal& signal : read[next_table]) {
      held_.push_back(std::make_unique<readers::signal>());
      readers::signal& kept = *held_.back();
      kept.name = signal.name;
      kept.problem = signal.problem;
      readers::take_storage(kept.x, signal.x);
      readers::take_storage(kept.values, signal.values);
      names_.push_back(kept.name);
      set_of_.push_back(held);
      row_.push_back(held_.size() - 1);
    }
    ++next_table;
  }
}

namespace {

// A view of what a held signal owns, as view_row gives a packed row: it
// owns nothing (capacity 0), so that release_storage frees nothing.
void view_held(const real_array& held_values, real_array& out) {
  out.release_storage();
  out.buffer = held_values.buffer;
  out.count = held_values.count;
}

}  // namespace

// Each iteration writes only its own element of files, so the threads share nothing they write.
// The views handed out point into held_ and the sets' mappings, so this file_list must outlive the
// returned files unless own_values copies them.
std::vector<data_file> file_list::load(const std::vector<std::size_t>& which, int threads) const {
  std::vector<data_file> files(which.size());
  const auto n = static_cast<std::int64_t>(which.size());
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::int64_t i = 0; i < n; ++i) {
    data_file& file = files[static_cast<std::size_t>(i)];
    const std::size_t k = which[static_cast<std::size_t>(i)];
    file.name = names_[k];
    if (set_of_[k] == 0) {
      load_file(file);
    } else if (set_of_[k] == held) {
      const readers::signal& signal = *held_[row_[k]];
      file.problem = signal.problem;
      view_held(signal.values, file.values);
      view_held(signal.x, file.x);
    } else {
      // Any failure of view_row, such as a copy that cannot be allocated, is recorded in
      // file.problem as " out of memory".
      try {  // nothing may be raised out of the parallel region
        sets_[set_of_[k] - 1]->view_row(row_[k], file.values);
      } catch (...) {
        file.problem = " out of memory";
      }
    }
  }
  return files;
}

}  // namespace lagscan::matrix
