#include "tools/lagscan-matrix/plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/driver.h"
#include "outputs/output_file.h"
#include "sets/packed_set.h"
#include "tools/lagscan-matrix/command.h"

namespace lagscan::matrix {
namespace {

// "I/K" (1 <= I <= K, both whole numbers) as block I of K.
bool parse_rows(const std::string& text, row_block_choice& choice) {
  const std::size_t slash = text.find('/');
  auto whole = [](const std::string& digits, std::size_t& value) {
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoul(digits);
    return value > 0;
  };
  return slash != std::string::npos && whole(text.substr(0, slash), choice.block) &&
         whole(text.substr(slash + 1), choice.blocks) && choice.block <= choice.blocks;
}

bool rows_bad(const settings& o) {
  row_block_choice unused;
  return !o.rows.empty() && !parse_rows(o.rows, unused);
}

bool tile_bad(const settings& o) {
  tile_choice unused;
  return !o.tile.empty() && !parse_tile(o.tile, unused);
}

bool clustered(const settings& o) {
  return o.clusters > 0 || o.cluster_at_given || !o.clusters_out.empty() || !o.tree_out.empty();
}

// The clustering option a message names: of those given, the first here.
std::string clustering_asked(const settings& o) {
  if (o.clusters > 0) return "--clusters";
  if (o.cluster_at_given) return "--cluster-at";
  if (!o.clusters_out.empty()) return "--clusters-out";
  return "--tree-out";
}

std::string fault(bool wrong, const std::string& message) { return wrong ? message : std::string(); }

// Which options do not go together. Each rule says what is wrong, or ""
// when nothing is; the first to find fault refuses the run, so their order
// is the order in which faults are told.
using rule = std::string (*)(const settings&);
const rule rules[] = {
    [](const settings& o) {
      return fault(o.against && !o.heatmap.empty(), "--heatmap draws all pairs; it does not go with --against");
    },
    [](const settings& o) {
      return fault(rows_bad(o), "--rows " + o.rows + ": give I/K, block I of K, with 1 <= I <= K");
    },
    [](const settings& o) {
      return fault(!o.rows.empty() && o.against, "--rows splits the table of all pairs; it does not go with --against");
    },
    [](const settings& o) {
      return fault(!o.rows.empty() && !o.heatmap.empty(), "--heatmap draws the whole table; it does not go with --rows");
    },
    [](const settings& o) {
      return fault(!o.rows.empty() && !o.report.empty(), "--report shows the whole table; it does not go with --rows");
    },
    [](const settings& o) {
      return fault(clustered(o) && o.against, clustering_asked(o) + " clusters all pairs; it does not go with --against");
    },
    [](const settings& o) {
      return fault(clustered(o) && !o.rows.empty(), clustering_asked(o) + " needs the whole table; it does not go with --rows");
    },
    [](const settings& o) {
      return fault(o.clusters > 0 && o.cluster_at_given, "--clusters and --cluster-at cut the tree in two ways: give one");
    },
    [](const settings& o) {
      return fault(!o.clusters_out.empty() && o.clusters == 0 && !o.cluster_at_given,
                   "--clusters-out writes groups: give --clusters K or --cluster-at T");
    },
    [](const settings& o) {
      return fault(o.cluster_at_given && !(o.cluster_at >= -1.0 && o.cluster_at <= 1.0),
                   "--cluster-at: give a similarity from -1 to 1");
    },
    [](const settings& o) {
      return fault(tile_bad(o), "--tile " + o.tile + ": give T/K, tile T of the K (K + 1) / 2 tiles of K blocks");
    },
    [](const settings& o) {
      return fault(!o.tile.empty() && (o.against || !o.rows.empty() || !o.heatmap.empty() || o.keep_going || clustered(o)),
                   "--tile goes with none of --against, --rows, --heatmap, --keep-going and clustering");
    },
    [](const settings& o) {
      return fault(!o.tile.empty() && !o.report.empty(),
                   "--report shows the whole table; it does not go with --tile (merge the parts, then run on the "
                   "packed set)");
    },
    [](const settings& o) {
      return fault(!o.tile.empty() && (o.format_given || o.digits_given),
                   "--tile writes a part; merge writes the long form, with --digits");
    },
    [](const settings& o) {
      return fault((!o.tile.empty() || o.pack) && o.output.empty(),
                   !o.tile.empty() ? "--tile writes a part for merge: give -o PART" : "give -o SET.npy");
    },
    [](const settings& o) { return fault(o.least_given && std::isnan(o.least), "--min-similarity: give a number"); },
    [](const settings& o) {
      return fault(o.least_given && (o.against || o.top > 0 || clustered(o) || !o.heatmap.empty() ||
                                     (o.format_given && o.format != "long")),
                   "--min-similarity keeps the pairs of all pairs' long form: it goes with none of --against, "
                   "--top, --heatmap, clustering and another --format");
    },
    [](const settings& o) {
      return fault(!o.against && o.top > 0 && o.format_given && o.format != "long",
                   "--top for all pairs lists each file's nearest in --format long");
    },
};

std::int32_t window_width(const settings& o) {
  const std::int32_t s = o.pack ? 1 : parse_window_width(o.s_text.c_str());
  if (const char* message = window_width_message(s)) {
    std::string text = message;
    text.pop_back();  // its line end
    throw failure{status_usage, text};
  }
  return s;
}

table_format format_of(const std::string& name) {
  if (name == "csv") return table_format::csv;
  if (name == "long") return table_format::long_form;
  return table_format::tsv;
}

// The outputs of all pairs or --against, in the order they are opened.
void plan_outputs(const settings& o, plan& p) {
  // Groups without a file of their own take standard output from the table.
  if (!p.grouped() || !o.clusters_out.empty() || !o.output.empty()) p.outputs.push_back({o.output, table_output});
  if (!o.heatmap.empty()) p.outputs.push_back({o.heatmap, heatmap_output});
  if (p.grouped()) p.outputs.push_back({o.clusters_out, groups_output});
  if (!o.tree_out.empty()) p.outputs.push_back({o.tree_out, tree_output});
  if (!o.report.empty()) p.outputs.push_back({o.report, p.mode == run_mode::against ? ranked_report_output : report_output});
}

// The table's form: --top of all pairs and --min-similarity make the long form.
table_options table_of(const settings& o) {
  table_options table{format_of(o.format), o.digits, o.top};
  if (!o.against && o.top > 0) table.format = table_format::long_form;
  if (o.least_given) {
    table.format = table_format::long_form;
    table.least_given = true;
    table.least = o.least;
  }
  return table;
}

bool table_alone(const plan& p) { return p.outputs.size() == 1 && p.outputs[0].make == table_output; }

// All pairs' mode once the outputs are known: the long form alone is
// written a block of rows at a time; each file's nearest alone may be kept
// as the pairs stream past (plan_files decides, by the count of files).
run_mode pairs_mode(const plan& p) {
  if (!table_alone(p)) return run_mode::all_pairs;
  if (p.values.table.top > 0) return p.block.blocks == 1 ? run_mode::nearest : run_mode::all_pairs;
  return p.values.table.format == table_format::long_form ? run_mode::long_form : run_mode::all_pairs;
}

tile_job tile_work_of(const settings& o, const plan& p) {
  tile_job job;
  parse_tile(o.tile, job.tile);
  job.s = p.values.s;
  job.fast = o.fast;
  job.top = o.top;
  job.center = o.center;
  job.sparse = p.values.table.least_given;
  job.least = p.values.table.least;
  job.prepared = p.values.prepared;
  return job;
}

// The processing steps asked for; a usage failure naming the first text
// that is not a step.
preparation::pipeline pipeline_of(const settings& o) {
  try {
    return preparation::parse_pipeline(o.x_range, o.baseline, o.smooth, o.derivative);
  } catch (const preparation::bad_parameter& fault) {
    throw failure{status_usage, fault.what()};
  }
}

}  // namespace

plan make_plan(const settings& o) {
  plan p;
  p.values.s = window_width(o);
  for (rule check : rules) {
    std::string wrong = check(o);
    if (!wrong.empty()) throw failure{status_usage, wrong};
  }
  p.mode = o.pack ? run_mode::pack : !o.tile.empty() ? run_mode::tile : o.against ? run_mode::against : run_mode::all_pairs;
  p.reference = o.reference;
  p.files = o.files;
  p.files_from = o.files_from;
  p.reading.columns.x = o.x_column;
  for (std::size_t start = 0; !o.y_text.empty() && start <= o.y_text.size();) {
    const std::size_t comma = std::min(o.y_text.find(',', start), o.y_text.size());
    p.reading.columns.y.push_back(o.y_text.substr(start, comma - start));
    start = comma + 1;
  }
  p.reading.whole_tokens = false;  // x y files keep the bytes of their results
  p.grid = o.grid;
  p.keep_going = o.keep_going;
  p.prepared = pipeline_of(o);
  p.quiet = o.quiet;
  p.threads = o.threads;
  if (!o.rows.empty()) parse_rows(o.rows, p.block);
  p.values.table = table_of(o);
  p.values.table.header = p.block.block == 1;
  p.values.fast = o.fast;
  p.values.center = o.center;
  // Nothing unless a step was asked for, so that other runs' outputs keep
  // their bytes.
  if (p.prepared.any()) p.values.prepared = preparation::describe(p.prepared, o.center);
  p.values.cut = {o.clusters, o.cluster_at_given, o.cluster_at};
  if (p.mode == run_mode::tile) p.tile_work = tile_work_of(o, p);
  p.target = o.output;
  p.written = {{"-o", o.output},
               {"--heatmap", o.heatmap},
               {"--report", o.report},
               {"--clusters-out", o.clusters_out},
               {"--tree-out", o.tree_out}};
  // pack writes the set's names beside it.
  if (o.pack && is_packed_set(o.output)) p.written.emplace_back("-o", names_path(o.output));
  p.keep_values = !o.report.empty();  // the page shows the signals
  if (p.mode == run_mode::all_pairs || p.mode == run_mode::against) plan_outputs(o, p);
  if (p.mode == run_mode::all_pairs) p.mode = pairs_mode(p);
  return p;
}

void plan_inputs(plan& p, std::vector<std::string> names, const machine& here) {
  const bool against = p.mode == run_mode::against;
  if (names.size() == (against ? 1U : 0U)) throw failure{status_usage, "no data files given"};
  // A packed set is read from its names too, and the list is an input.
  std::vector<std::string> read = names;
  for (const std::string& name : names) {
    if (is_packed_set(name)) read.push_back(names_path(name));
  }
  if (!p.files_from.empty() && p.files_from != "-") read.push_back(p.files_from);
  const std::string clash = outputs_among_inputs(p.written, read);
  if (!clash.empty()) throw failure{status_usage, clash};
  if (against && is_packed_set(names[0])) {
    throw failure{status_usage, "--against compares one data file, not a packed set, with each FILE"};
  }
  if (p.mode == run_mode::pack && !is_packed_set(p.target)) {
    throw failure{status_failure, "a packed set's name ends in .npy, unlike " + p.target};
  }
  p.inputs = std::move(names);
  p.threads = p.threads > 0 ? p.threads : here.library_threads();
  p.values.threads = p.threads;
  p.tile_work.threads = p.threads;
  p.shown = !p.quiet && here.terminal;
  p.tile_work.shown = p.shown;
}

void plan_files(plan& p, std::size_t taking_part) {
  const int clusters = p.values.cut.clusters;
  if (clusters > 0 && static_cast<std::size_t>(clusters) > taking_part) {
    throw failure{status_usage, "--clusters " + std::to_string(clusters) + ": there are only " +
                                    std::to_string(taking_part) + " files"};
  }
  // Each file's --top nearest are kept as the pairs stream past, threads x
  // files x top entries of 16 bytes, only when that is less than the
  // table's files x files values of 8.
  const auto lists = 2 * static_cast<std::uint64_t>(p.threads) * static_cast<std::uint64_t>(p.values.table.top);
  if (p.mode == run_mode::nearest && lists >= taking_part) p.mode = run_mode::all_pairs;
  p.rows = p.mode == run_mode::against   ? row_range{}
           : p.mode == run_mode::nearest ? row_range{0, taking_part}
                                         : row_block(taking_part, p.block.block, p.block.blocks);
}

}  // namespace lagscan::matrix
