#include "sets/merge.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "groups/components.h"
#include "groups/groups.h"
#include "outputs/output_file.h"
#include "outputs/table.h"
#include "platform/files.h"
#include "runtime/parallel_for.h"
#include "sets/block_rows.h"
#include "sets/npy_header.h"
#include "sets/part_checks.h"
#include "streams/input_error.h"

namespace lagscan::matrix {
namespace {

// A .npy head of (i, j, value) records, `count` of them, 192 bytes whatever
// the count, so that it is written first and again once the count is known.
std::string npy_records_head(std::uint64_t count) {
  return npy_head("{'descr': [('i', '<u8'), ('j', '<u8'), ('value', '<f8')], 'fortran_order': False, 'shape': (" +
                      std::to_string(count) + ",), }",
                  192);
}

// The table's options for the merged pairs, from the parts' head and the
// merge's settings, refusing those the parts cannot serve.
table_options merged_options(const part_fields& f, const merge_settings& settings) {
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
  return options;
}

// Copies the finished piece at path to the end of out (the output at
// output).
void append_file(const std::string& path, std::FILE* out, const std::string& output, std::vector<char>& buffer) {
  std::FILE* in = platform::open_file(path.c_str(), "rb");
  if (in == nullptr) throw output_error("cannot write " + output);
  bool written = true;
  for (std::size_t got; written && (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
    written = std::fwrite(buffer.data(), 1, got, out) == got;
  }
  const bool read = std::ferror(in) == 0;
  std::fclose(in);
  if (!written || !read) throw output_error("cannot write " + output);
}

// What the block rows are written with, once the parts are checked.
struct merge_job {
  const std::vector<part>& parts;
  const std::vector<std::string>& names;
  const table_options& options;
  const std::string& output;  // as the user named it
  bool npy = false;
  std::unique_ptr<components> groups;  // of the pairs kept, with --clusters-out

  std::size_t blocks() const { return parts[0].fields.blocks; }
  void write_row(pair_sink& sink, std::size_t r) const {
    if (parts[0].fields.top == 0) {
      write_every_pair(sink, parts, names.size(), r);
    } else {
      write_nearest(sink, parts, r);
    }
  }
};

// Every block row in turn into out; the records (or lines) written.
std::uint64_t write_rows(const merge_job& job, std::FILE* out) {
  pair_sink sink(out, job.npy, job.names, job.options, job.groups.get());
  for (std::size_t r = 1; r <= job.blocks(); ++r) job.write_row(sink, r);
  if (sink.failed()) throw output_error("cannot write " + job.output);
  return sink.count();
}

// Block row r into a piece of its own beside the output, finished, not
// committed; the records written into count. A piece that cannot be
// written is the output that cannot be.
std::unique_ptr<output_file> write_piece(const merge_job& job, std::size_t r, components* groups, std::uint64_t& count) {
  std::unique_ptr<output_file> piece;
  try {
    piece = std::make_unique<output_file>(job.output + ".row-" + std::to_string(r), true);
  } catch (const output_error&) {
    throw output_error("cannot write " + job.output);
  }
  if (piece->temporary_path().empty()) {
    throw output_error("cannot write " + job.output + " with several writers: give --threads 1");
  }
  pair_sink sink(piece->get(), job.npy, job.names, job.options, groups);
  job.write_row(sink, r);
  if (sink.failed()) throw output_error("cannot write " + job.output);
  count = sink.count();
  try {
    piece->finish();
  } catch (const output_error&) {
    throw output_error("cannot write " + job.output);
  }
  return piece;
}

// Several writers (formatting is the merge's cost, at about 2 M lines a
// second a core): a round of block rows at a time, one a writer, each into
// a piece of its own, then the round's pieces joined in order and removed,
// so that pieces of only one round exist at once. Pieces are binary and
// joined through the output's own mode, so the line ends are the single
// writer's. Each writer keeps its own groups, joined at the end. A failure
// in a writer is raised after the round with its own kind, the earliest
// piece's (parallel_for).
std::uint64_t write_rows_at_once(merge_job& job, std::FILE* out, int threads) {
  const auto writers = static_cast<std::size_t>(threads);
  const std::size_t blocks = job.blocks();
  std::vector<std::unique_ptr<components>> own_groups(writers);
  std::vector<char> buffer(std::size_t{1} << 20);
  std::uint64_t count = 0;
  for (std::size_t first = 1; first <= blocks; first += writers) {
    const std::size_t round = std::min(writers, blocks + 1 - first);
    std::vector<std::unique_ptr<output_file>> pieces(round);
    std::vector<std::uint64_t> counts(round, 0);
    parallel_for(
        threads, static_cast<std::int64_t>(round),
        [&](std::int64_t k, int thread) {
          const auto piece = static_cast<std::size_t>(k);
          components* mine = nullptr;
          if (job.groups) {
            std::unique_ptr<components>& own = own_groups[static_cast<std::size_t>(thread)];
            if (!own) own = std::make_unique<components>(job.names.size());
            mine = own.get();
          }
          pieces[piece] = write_piece(job, first + piece, mine, counts[piece]);
        },
        loop_schedule{1, true});
    for (std::size_t k = 0; k < round; ++k) {
      count += counts[k];
      append_file(pieces[k]->temporary_path(), out, job.output, buffer);
      pieces[k].reset();  // removes it
    }
  }
  for (const std::unique_ptr<components>& own : own_groups) {
    if (own) job.groups->absorb(*own);
  }
  return count;
}

bool ends_in_npy(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".npy") == 0;
}

}  // namespace

void merge_parts(const std::vector<std::string>& paths, const std::string& output, const merge_settings& settings) {
  const bool npy = ends_in_npy(output);
  // A .npy's head is written again once the count is known: that needs a
  // file to go back into, and a pipe's reader would have taken a wrong one.
  if (npy && platform::is_device_or_pipe(output.c_str())) {
    throw output_error("cannot write " + output + ": a .npy is written into a file, not a pipe or a device");
  }
  // Paths that cannot be written fail before the parts are read.
  output_file out(output, npy);
  std::unique_ptr<output_file> groups_file;
  if (!settings.clusters_out.empty()) groups_file = std::make_unique<output_file>(settings.clusters_out);
  std::vector<std::string> names;
  const std::vector<part> parts = checked_parts(paths, names);
  const table_options options = merged_options(parts[0].fields, settings);
  merge_job job{parts, names, options, output, npy, nullptr};
  if (groups_file) job.groups = std::make_unique<components>(names.size());
  // Each writer holds one piece at a time, a temporary file removed at a
  // signal; the output and the groups take two more of those paths.
  const std::size_t most_writers = platform::paths_removed_on_signal / 2;
  // Standard output, a device or a pipe is written directly: one writer.
  const bool direct = out.temporary_path().empty();
  const int threads = direct ? 1 : static_cast<int>(std::min({job.blocks(), settings.threads, most_writers}));
  const std::string npy_start = npy_records_head(0);
  if (npy && std::fwrite(npy_start.data(), 1, npy_start.size(), out.get()) != npy_start.size()) {
    throw output_error("cannot write " + output);
  }
  if (!npy) write_prepared_line(out.get(), parts[0].prepared);
  const std::uint64_t count = threads <= 1 ? write_rows(job, out.get()) : write_rows_at_once(job, out.get(), threads);
  if (npy) {
    // The head again, now with the count: the same size whatever the count.
    const std::string npy_end = npy_records_head(count);
    if (std::fflush(out.get()) != 0 || std::fseek(out.get(), 0, SEEK_SET) != 0 ||
        std::fwrite(npy_end.data(), 1, npy_end.size(), out.get()) != npy_end.size()) {
      throw output_error("cannot write " + output);
    }
  }
  if (job.groups) {
    write_prepared_line(groups_file->get(), parts[0].prepared);
    write_groups(groups_file->get(), names, job.groups->groups());
  }
  out.finish();
  if (groups_file) groups_file->finish();
  out.commit();
  if (groups_file) groups_file->commit();
}

}  // namespace lagscan::matrix
