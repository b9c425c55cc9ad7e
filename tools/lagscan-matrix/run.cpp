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
#include "matrix/similarity.h"
#include "outputs/output_file.h"
#include "runtime/per_thread.h"
#include "runtime/region_failure.h"
#include "runtime/thread_count.h"
#include "sets/packed_set.h"
#include "sets/set_files.h"
#include "tools/lagscan-matrix/command.h"
#include "tools/lagscan-matrix/inputs.h"

namespace lagscan::matrix {
namespace {

// The files read, and those of them that take part.
struct loaded {
  std::vector<data_file> files;
  std::vector<std::size_t> kept;
  std::vector<const real_array*> sets;  // the values of those taking part
  std::vector<std::string> names;       // and their names
};

loaded load(const plan& p, file_list& list, const std::vector<std::string>& names, int threads) {
  const bool tiled = p.work == computation::tile;
  const bool against = p.work == computation::against;
  std::vector<std::size_t> which = tiled ? tile_files(names.size(), p.tile) : std::vector<std::size_t>();
  for (std::size_t i = 0; !tiled && i < names.size(); ++i) which.push_back(i);
  loaded in;
  in.files = list.load(which, threads);
  if (!p.grid.empty()) put_on_grid(in.files, p, threads);
  std::int32_t expected = 0;
  if (against) {
    if (!in.files[0].problem.empty()) throw failure{status_failure, file_problem(names[0], in.files[0].problem)};
    expected = in.files[0].values.count;
  } else {
    expected = usual_count(in.files);
  }
  // A tile of two empty blocks (more blocks than files) holds no pairs.
  if (!tiled || !in.files.empty()) in.kept = files_taking_part(in.files, against ? 1 : 0, expected, p.keep_going);
  if (p.grid.empty()) warn_of_other_x(in.files, in.kept);
  for (data_file& file : in.files) file.x.release_storage();  // x has done its part
  if (p.clusters > 0 && static_cast<std::size_t>(p.clusters) > in.kept.size()) {
    throw failure{status_usage, "--clusters " + std::to_string(p.clusters) + ": there are only " +
                                    std::to_string(in.kept.size()) + " files"};
  }
  return in;
}

void center(const plan& p, loaded& in, int threads) {
  if (p.work == computation::against) center_values(in.files[0].values);
  const auto count = static_cast<std::int64_t>(in.kept.size());
  region_failure failure;  // storage for a packed row's own copy may run out
#pragma omp parallel for num_threads(threads) schedule(dynamic, 16)
  for (std::int64_t k = 0; k < count; ++k) {
    if (failure.failed()) continue;
    failure.run([&] {
      real_array& values = in.files[in.kept[static_cast<std::size_t>(k)]].values;
      own_values(values);  // a packed row is read-only in its mapping
      center_values(values);
    });
  }
  failure.raise();
}

std::vector<double> all_pairs_values(const plan& p, const real_array& window, loaded& in, const outside_domain& outside,
                                     row_range rows, int threads, bool shown) {
  if (!p.fast) return all_pairs(window, in.sets, rows, threads, shown);
  const window_sum_rows sums = make_window_sum_rows(window, in.sets, threads);
  const bool all_inside = std::find(outside.sets.begin(), outside.sets.end(), 1) == outside.sets.end();
  if (all_inside && !p.keep_values) {
    for (data_file& file : in.files) file.values.release_storage();  // only the sums are needed now
  }
  std::vector<double> values = all_pairs_fast(sums, rows, threads, shown);
  if (!all_inside) exact_pairs_outside_domain(window, in.sets, outside.sets, rows, values, threads);
  return values;
}

// Whether each file's --top nearest are all the run makes: then they are
// kept as the pairs stream past, threads x files x top entries of 16 bytes,
// instead of the table's files x files values of 8, when that is less.
bool nearest_alone(const plan& p, std::size_t files, int threads) {
  return p.work == computation::all_pairs && p.top > 0 && p.block.blocks == 1 && p.outputs.size() == 1 &&
         p.outputs[0].make == table_output &&
         2 * static_cast<std::uint64_t>(threads) * static_cast<std::uint64_t>(p.top) < files;
}

// Whether the long form of all pairs (or of those kept by --min-similarity)
// is all the run makes: then the rows are formed and written a block of
// about long_form_block_bytes at a time, never the whole table.
bool long_form_alone(const plan& p) {
  return p.work == computation::all_pairs && p.top == 0 && p.table.format == table_format::long_form &&
         p.outputs.size() == 1 && p.outputs[0].make == table_output;
}
constexpr std::size_t long_form_block_bytes = std::size_t{128} << 20;

// Hands the values to each output when its stage comes, the tree made for
// those that need it; then gives them their names, the last written first.
void write_outputs(const plan& p, std::vector<std::unique_ptr<output>>& outputs, pair_values& v) {
  std::vector<output*> written;
  std::optional<cluster_tree> tree;
  std::optional<grouping> groups;
  for (output::stage stage : {output::stage::before_tree, output::stage::from_tree, output::stage::last}) {
    for (const std::unique_ptr<output>& out : outputs) {
      if (out->when() != stage) continue;
      if (stage != output::stage::before_tree && !tree) {
        {
          std::vector<double> distances = condensed_distances(v.values, v.names.size());
          tree = average_linkage(distances, v.names.size());
        }
        if (p.grouped()) {
          groups = p.clusters > 0 ? cut_into(*tree, static_cast<std::size_t>(p.clusters), v.values)
                                  : cut_at(*tree, p.cluster_at, v.values);
        }
        v.tree = &*tree;
        v.groups = groups ? &*groups : nullptr;
      }
      out->write(v);
      written.push_back(out.get());
    }
  }
  for (auto out = written.rbegin(); out != written.rend(); ++out) (*out)->commit();
}

}  // namespace

int run(const plan& p) {
  std::vector<std::string> names = input_names(p);
  file_list list;
  list.add_all(names, p.reading, p.threads > 0 ? p.threads : max_num_threads());
  names = list.names();
  // Every output is opened before the work, so that one that cannot be
  // written fails first; a part and a packed set's two files are binary.
  std::vector<std::unique_ptr<output>> outputs;
  for (const planned_output& out : p.outputs) outputs.push_back(out.make(out.path));
  if (p.work == computation::pack && !is_packed_set(p.target)) {
    throw failure{status_failure, "a packed set's name ends in .npy, unlike " + p.target};
  }
  std::unique_ptr<output_file> target;
  std::unique_ptr<output_file> target_names;
  if (p.work == computation::tile || p.work == computation::pack) target = std::make_unique<output_file>(p.target, true);
  if (p.work == computation::pack) target_names = std::make_unique<output_file>(names_path(p.target), true);

  const int threads = p.threads > 0 ? p.threads : max_num_threads();
  prepare_for_threads(threads);
  omp_set_dynamic(0);  // --threads N means N
  loaded in = load(p, list, names, threads);
  tile_job job;
  if (p.work == computation::tile) {
    job.tile = p.tile;
    job.s = p.s;
    job.fast = p.fast;
    job.top = p.top;
    job.threads = threads;
    job.center = p.center;
    job.sparse = p.table.least_given;
    job.least = p.table.least;
    fingerprint_tile(job, names.size(), in.files);  // the values as read, before --center
  }
  if (p.center) center(p, in, threads);
  for (std::size_t i : in.kept) {
    in.sets.push_back(&in.files[i].values);
    in.names.push_back(in.files[i].name);
  }
  const bool shown = !p.quiet && standard_error_is_terminal();
  if (p.work == computation::pack) {
    write_packed_set(*target, *target_names, in.names, in.sets);
    return 0;
  }
  real_array window;
  make_window(window, p.s);
  const bool one_against_each = p.work == computation::against;
  const outside_domain outside = files_outside_domain(window, in.files, in.kept, one_against_each, threads);
  if (p.work == computation::tile) {
    job.shown = shown;
    job.outside = outside.sets;
    write_tile(*target, job, names, in.files);
    return 0;
  }
  const std::string reference = one_against_each ? names[0] : std::string();
  if (nearest_alone(p, in.sets.size(), threads)) {
    nearest_lists lists(in.sets.size(), static_cast<std::size_t>(p.top), threads);
    {
      shown_progress meter(shown);
      visit_pairs(window, in.sets, 0, p.fast, threads, meter, [&lists](std::size_t x, std::size_t y, double value) {
        const auto thread = static_cast<std::size_t>(omp_get_thread_num());
        lists.offer(thread, x, {value, y});
        lists.offer(thread, y, {value, x});
      });
    }
    const std::vector<double> no_table;
    pair_values v{in.names, no_table, reference, row_range{0, in.sets.size()}, p.s, p.table};
    v.nearest = &lists;
    write_outputs(p, outputs, v);
    return 0;
  }
  const row_range rows = one_against_each ? row_range{} : row_block(in.sets.size(), p.block.block, p.block.blocks);
  if (long_form_alone(p)) {
    const progress_report line = shown ? progress_line() : progress_report{};
    const std::function<void(const row_block_sink&)> blocks = [&](const row_block_sink& take) {
      visit_row_blocks(window, in.sets, rows, p.fast, threads, long_form_block_bytes, line, take);
    };
    const std::vector<double> no_table;
    pair_values v{in.names, no_table, reference, rows, p.s, p.table};
    v.row_blocks = &blocks;
    write_outputs(p, outputs, v);
    return 0;
  }
  std::vector<double> values =
      !one_against_each ? all_pairs_values(p, window, in, outside, rows, threads, shown)
      : p.fast ? against_fast(window, in.files[0].values, outside.reference, in.sets, outside.sets, threads, shown)
               : against(window, in.files[0].values, in.sets, threads, shown);
  pair_values v{in.names, values, reference, rows, p.s, p.table};
  v.signals = &in.sets;
  v.reference_values = one_against_each ? &in.files[0].values : nullptr;
  v.fast = p.fast;
  v.center = p.center;
  v.threads = threads;
  v.clusters = p.clusters;
  v.cut_at = p.cut_at;
  v.cluster_at = p.cluster_at;
  write_outputs(p, outputs, v);
  return 0;
}

}  // namespace lagscan::matrix
