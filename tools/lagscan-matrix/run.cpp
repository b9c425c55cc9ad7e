#include "tools/lagscan-matrix/run.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "matrix/center.h"
#include "matrix/fast_pairs.h"
#include "matrix/nearest.h"
#include "matrix/pair_visits.h"
#include "matrix/progress.h"
#include "matrix/similarity.h"
#include "outputs/output_file.h"
#include "runtime/parallel_for.h"
#include "runtime/per_thread.h"
#include "runtime/thread_count.h"
#include "sets/packed_set.h"
#include "sets/set_files.h"
#include "tools/lagscan-matrix/command.h"
#include "tools/lagscan-matrix/hints.h"
#include "tools/lagscan-matrix/inputs.h"
#include "tools/lagscan-matrix/prepare_files.h"

namespace lagscan::matrix {
namespace {

// What the run writes, opened before any file is read, so that one that
// cannot be written fails first; a part and a packed set's two files are
// binary.
struct opened {
  std::vector<std::unique_ptr<output>> outputs;
  std::unique_ptr<output_file> target;
  std::unique_ptr<output_file> target_names;
};

opened open_outputs(const plan& p) {
  opened out;
  for (const planned_output& planned : p.outputs) out.outputs.push_back(planned.make(planned.path));
  if (p.mode == run_mode::tile || p.mode == run_mode::pack) out.target = std::make_unique<output_file>(p.target, true);
  if (p.mode == run_mode::pack) out.target_names = std::make_unique<output_file>(names_path(p.target), true);
  return out;
}

// The files read, and those of them that take part.
struct loaded {
  std::vector<std::string> names;  // every file of the list (a packed set's rows each one)
  std::vector<data_file> files;
  std::vector<std::size_t> kept;
  std::vector<const real_array*> sets;  // the values of those taking part
  std::vector<std::string> kept_names;  // and their names
  std::string reference;                // --against's file
  real_array window;
  outside_domain outside;
};

// Reads the files the mode needs (a tile's two blocks alone) and tells the
// plan how many take part.
void load(plan& p, const file_list& list, loaded& in) {
  const bool tiled = p.mode == run_mode::tile;
  const bool against = p.mode == run_mode::against;
  in.names = list.names();
  std::vector<std::size_t> which = tiled ? tile_files(in.names.size(), p.tile_work.tile) : std::vector<std::size_t>();
  for (std::size_t i = 0; !tiled && i < in.names.size(); ++i) which.push_back(i);
  in.files = list.load(which, p.threads);
  if (!p.grid.empty()) put_on_grid(in.files, p, p.threads);
  std::int32_t expected = 0;
  if (against) {
    in.reference = in.names[0];
    if (!in.files[0].problem.empty()) throw failure{status_failure, file_problem(in.names[0], in.files[0].problem)};
    expected = in.files[0].values.count;
  } else {
    expected = usual_count(in.files);
  }
  // A tile of two empty blocks (more blocks than files) holds no pairs.
  if (!tiled || !in.files.empty()) in.kept = files_taking_part(in.files, against ? 1 : 0, expected, p.keep_going);
  if (p.grid.empty()) warn_of_other_x(in.files, in.kept);
  for (data_file& file : in.files) file.x.release_storage();  // x has done its part
  plan_files(p, in.kept.size());
}

// --center's means taken off, the sets that take part gathered.
void take_part(const plan& p, loaded& in) {
  if (p.values.center) {
    if (p.mode == run_mode::against) center_values(in.files[0].values);
    // Storage for a packed row's own copy may run out.
    parallel_for(
        p.threads, static_cast<std::int64_t>(in.kept.size()),
        [&](std::int64_t k) {
          real_array& values = in.files[in.kept[static_cast<std::size_t>(k)]].values;
          own_values(values);  // a packed row is read-only in its mapping
          center_values(values);
        },
        loop_schedule{16, false});
  }
  for (std::size_t i : in.kept) {
    in.sets.push_back(&in.files[i].values);
    in.kept_names.push_back(in.files[i].name);
  }
}

// The files processed, the sets taking part, the window, and which files lie outside --fast's
// domain (each named).
void make_ready(const plan& p, loaded& in) {
  if (p.prepared.any()) prepare_files(p.prepared, in.files, in.kept, p.mode == run_mode::against, p.threads);
  take_part(p, in);
  make_window(in.window, p.values.s);
  in.outside = files_outside_domain(in.window, in.files, in.kept, p.mode == run_mode::against, p.threads);
}

// Hands the values to each output when its stage comes, the tree made for
// those that need it; then gives them their names, the last written first.
void write_outputs(const plan& p, opened& out, pair_values& v) {
  std::vector<output*> written;
  std::optional<cluster_tree> tree;
  std::optional<grouping> groups;
  for (output::stage stage : {output::stage::before_tree, output::stage::from_tree, output::stage::last}) {
    for (const std::unique_ptr<output>& each : out.outputs) {
      if (each->when() != stage) continue;
      if (stage != output::stage::before_tree && !tree) {
        {
          std::vector<double> distances = condensed_distances(v.values, v.names.size());
          tree = average_linkage(distances, v.names.size());
        }
        const tree_cut& cut = p.values.cut;
        if (cut.any()) {
          groups = cut.clusters > 0 ? cut_into(*tree, static_cast<std::size_t>(cut.clusters), v.values)
                                    : cut_at(*tree, cut.similarity, v.values);
        }
        v.tree = &*tree;
        v.groups = groups ? &*groups : nullptr;
      }
      each->write(v);
      written.push_back(each.get());
    }
  }
  hint_when_backgrounds_decide(p, v);
  for (auto each = written.rbegin(); each != written.rend(); ++each) (*each)->commit();
}

int pack(const plan& p, opened& out, loaded& in) {
  take_part(p, in);
  write_packed_set(*out.target, *out.target_names, in.kept_names, in.sets);
  return 0;
}

int tile(const plan& p, opened& out, loaded& in) {
  tile_job job = p.tile_work;
  fingerprint_tile(job, in.names.size(), in.files);  // the values as read, before --center
  make_ready(p, in);
  job.outside = in.outside.sets;
  write_tile(*out.target, job, in.names, in.files);
  return 0;
}

// Each file's --top nearest, kept as the pairs stream past.
int nearest(const plan& p, opened& out, loaded& in) {
  make_ready(p, in);
  nearest_lists lists(in.sets.size(), static_cast<std::size_t>(p.values.table.top), p.threads);
  {
    shown_progress meter(p.shown);
    visit_pairs(in.window, in.sets, 0, p.values.fast, p.threads, meter,
                [&lists](std::size_t x, std::size_t y, double value) {
                  const auto thread = static_cast<std::size_t>(omp_get_thread_num());
                  lists.offer(thread, x, {value, y});
                  lists.offer(thread, y, {value, x});
                });
  }
  const std::vector<double> no_table;
  pair_values v{in.kept_names, no_table, in.reference, p.rows, p.values};
  v.nearest = &lists;
  write_outputs(p, out, v);
  return 0;
}

// The long form of the block's rows, formed and written about
// long_form_block_bytes at a time, never the whole table.
constexpr std::size_t long_form_block_bytes = std::size_t{128} << 20;

int long_form(const plan& p, opened& out, loaded& in) {
  make_ready(p, in);
  const progress_report line = p.shown ? progress_line() : progress_report{};
  const std::function<void(const row_block_sink&)> blocks = [&](const row_block_sink& take) {
    visit_row_blocks(in.window, in.sets, p.rows, p.values.fast, p.threads, long_form_block_bytes, line, take);
  };
  const std::vector<double> no_table;
  pair_values v{in.kept_names, no_table, in.reference, p.rows, p.values};
  v.row_blocks = &blocks;
  write_outputs(p, out, v);
  return 0;
}

std::vector<double> all_pairs_values(const plan& p, loaded& in) {
  if (!p.values.fast) return all_pairs(in.window, in.sets, p.rows, p.threads, p.shown);
  const window_sum_rows sums = make_window_sum_rows(in.window, in.sets, p.threads);
  const std::vector<char>& outside = in.outside.sets;
  const bool all_inside = std::find(outside.begin(), outside.end(), 1) == outside.end();
  if (all_inside && !p.keep_values) {
    for (data_file& file : in.files) file.values.release_storage();  // only the sums are needed now
  }
  std::vector<double> values = all_pairs_fast(sums, p.rows, p.threads, p.shown);
  if (!all_inside) exact_pairs_outside_domain(in.window, in.sets, outside, p.rows, values, p.threads);
  return values;
}

std::vector<double> against_values(const plan& p, loaded& in) {
  const real_array& reference = in.files[0].values;
  if (!p.values.fast) return against(in.window, reference, in.sets, p.threads, p.shown);
  return against_fast(in.window, reference, in.outside.reference, in.sets, in.outside.sets, p.threads, p.shown);
}

// The table of all pairs (or a block of its rows), or --against's values,
// for every output the plan holds.
int table(const plan& p, opened& out, loaded& in) {
  make_ready(p, in);
  const bool one_against_each = p.mode == run_mode::against;
  std::vector<double> values = one_against_each ? against_values(p, in) : all_pairs_values(p, in);
  pair_values v{in.kept_names, values, in.reference, p.rows, p.values};
  v.signals = &in.sets;
  v.reference_values = one_against_each ? &in.files[0].values : nullptr;
  write_outputs(p, out, v);
  return 0;
}

}  // namespace

int run(plan p) {
  plan_inputs(p, listed_inputs(p), machine{&max_num_threads, standard_error_is_terminal()});
  file_list list;
  list.add_all(p.inputs, p.reading, p.threads);
  opened out = open_outputs(p);
  prepare_for_threads(p.threads);
  omp_set_dynamic(0);  // --threads N means N
  loaded in;
  load(p, list, in);
  switch (p.mode) {
    case run_mode::pack: return pack(p, out, in);
    case run_mode::tile: return tile(p, out, in);
    case run_mode::nearest: return nearest(p, out, in);
    case run_mode::long_form: return long_form(p, out, in);
    case run_mode::all_pairs:
    case run_mode::against: return table(p, out, in);
  }
  return 0;
}

}  // namespace lagscan::matrix
