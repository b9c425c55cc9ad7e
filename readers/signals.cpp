/*
 * Turns a data path into signals. source_of picks the form from the name and the options.
 * signals_of either has read_pairs read the file itself (x y text read as the loader reads it, not
 * named .gz) or reads the bytes, unpacks gzip and passes the text to the table or x y reader.
 * read_signals drops what a signal read before its problem and turns a raised except_3, or any
 * other exception, into a one-signal problem.
 */
#include "readers/signals.h"

#include <cctype>

#include "readers/file_bytes.h"
#include "readers/xy_text.h"
#include "streams/except_3.h"
#include "streams/file_in.h"

namespace lagscan::readers {
namespace {

// ending must be given in lower case: the text's bytes are lowered before comparing, so "A.CSV"
// matches ".csv".
bool ends_with(const std::string& text, const std::string& ending) {
  if (text.size() < ending.size()) return false;
  for (std::size_t i = 0; i < ending.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[text.size() - ending.size() + i]);
    if (std::tolower(c) != ending[i]) return false;
  }
  return true;
}

std::vector<signal> one_problem(const std::string& path, const std::string& problem) {
  std::vector<signal> out(1);
  out[0].name = path;
  out[0].problem = problem;
  return out;
}

// A problem of the x column becomes every signal's problem, overriding the column's own.
std::vector<signal> table_signals(const std::string& path, text_buffer& text, const read_options& options) {
  table_read table;
  read_table(text, options.columns, table);
  if (!table.problem.empty()) return one_problem(path, table.problem);
  std::vector<signal> out(table.y.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    table_column& column = table.y[i];
    signal& s = out[i];
    // A lone y column is named as the file, more as FILE:COLUMN.
    s.name = out.size() == 1 ? path : path + ":" + column.name;
    s.problem = !table.x.problem.empty() ? table.x.problem : column.problem;
    if (!s.problem.empty()) continue;
    take_storage(s.values, column.values);
    if (!table.has_x) continue;
    // The x column is shared: the last signal takes it, the others a copy.
    if (i + 1 == out.size()) {
      take_storage(s.x, table.x.values);
    } else {
      s.x.reserve(table.x.values.count, false);
      for (double v : table.x.values) s.x.append(v);
    }
  }
  return out;
}

std::vector<signal> signals_of(const std::string& path, const read_options& options) {
  const source from = source_of(path, options);
  // read_pairs opens the path itself, so gzip bytes behind another name are not looked for here.
  if (from.form == source_form::xy && !options.whole_tokens && !from.gzip_name) {
    std::vector<signal> out(1);
    out[0].name = path;
    read_pairs(out[0].x, out[0].values, path.c_str(), data_access::read_only);
    return out;
  }
  text_buffer bytes;
  std::string problem = read_file_bytes(path, bytes);
  if (!problem.empty()) return one_problem(path, problem);
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.buffer);
  text_buffer unpacked;
  text_buffer* text = &bytes;
  // The magic number is checked even when the name does not end in .gz.
  if (from.gzip_name || looks_gzipped(raw, static_cast<std::size_t>(bytes.size()))) {
    problem = gunzip(raw, static_cast<std::size_t>(bytes.size()), unpacked);
    if (!problem.empty()) return one_problem(path, problem);
    // The packed bytes are not needed once unpacked.
    bytes.release();
    text = &unpacked;
  }
  if (from.form == source_form::table) return table_signals(path, *text, options);
  std::vector<signal> out(1);
  out[0].name = path;
  if (options.whole_tokens) {
    // Only the whole-token reader reports a problem; the loader's reading takes what it can.
    out[0].problem = read_xy_text(*text, out[0].x, out[0].values);
  } else {
    read_xy_text_as_loader(*text, out[0].x, out[0].values);
  }
  return out;
}

}  // namespace

source source_of(const std::string& path, const read_options& options) {
  source s;
  s.gzip_name = ends_with(path, ".gz");
  // Drops the three bytes of ".gz", so "a.csv.gz" is judged as "a.csv".
  const std::string inner = s.gzip_name ? path.substr(0, path.size() - 3) : path;
  // Chosen columns make any file a table, whatever its name.
  if (options.columns_chosen() || ends_with(inner, ".csv") || ends_with(inner, ".tsv")) s.form = source_form::table;
  return s;
}

std::vector<signal> read_signals(const std::string& path, const read_options& options) {
  try {
    std::vector<signal> out = signals_of(path, options);
    for (signal& s : out) {
      if (s.problem.empty()) continue;
      s.x.release_storage();  // what was read before the problem is no signal
      s.values.release_storage();
    }
    return out;
  } catch (except_3* error) {
    // The text is copied before the error is released.
    std::string problem = error->text.c_str();
    release_error(error);
    return one_problem(path, problem);
  } catch (...) {
    return one_problem(path, " out of memory");
  }
}

// to's own storage is released first, and from is left empty, so the buffer has one owner.
void take_storage(real_array& to, real_array& from) noexcept {
  to.release_storage();
  to.buffer = from.buffer;
  to.capacity = from.capacity;
  to.count = from.count;
  from.buffer = nullptr;
  from.capacity = 0;
  from.count = 0;
}

}  // namespace lagscan::readers
