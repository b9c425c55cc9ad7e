/*
 * Turns merge's parsed settings into a merge_plan in two steps. make_merge_plan copies the options
 * and refuses --report. plan_merge_inputs then takes the full list of parts and refuses an empty
 * list, --check with -o or --digits, a threshold that is not a number, and an output that is also
 * an input. --check returns before the thread count is settled.
 */
#include "tools/lagscan-matrix/merge_plan.h"

#include <cmath>
#include <utility>

#include "outputs/output_file.h"
#include "tools/lagscan-matrix/command.h"

namespace lagscan::matrix {

merge_plan make_merge_plan(const settings& o) {
  // Any non-empty --report path refuses the run, so merge declares the option only so that it can
  // be refused here.
  if (!o.report.empty()) {
    throw failure{status_usage, "--report needs the files' values, which parts do not hold: run lagscan-matrix "
                                "--report on the files or their packed set"};
  }
  merge_plan p;
  p.mode = o.check ? merge_mode::check : merge_mode::merge;
  p.parts = o.parts;
  p.files_from = o.files_from;
  p.output = o.output;
  p.digits_given = o.digits_given;
  p.threads = o.threads;
  p.settings.digits = o.digits;
  p.settings.least_given = o.least_given;
  p.settings.least = o.least;
  p.settings.clusters_out = o.clusters_out;
  return p;
}

void plan_merge_inputs(merge_plan& p, std::vector<std::string> parts, std::int32_t (*library_threads)()) {
  p.parts = std::move(parts);
  if (p.parts.empty()) throw failure{status_usage, "no parts given"};
  if (p.mode == merge_mode::check) {
    if (!p.output.empty() || p.digits_given) {
      throw failure{status_usage, "--check writes no output: it goes with neither -o nor --digits"};
    }
    return;
  }
  // With --threads 4 the count is 4 and library_threads is never called; with 0 the library's
  // count is used.
  p.settings.threads = static_cast<std::size_t>(p.threads > 0 ? p.threads : library_threads());
  if (p.settings.least_given && std::isnan(p.settings.least)) {
    throw failure{status_usage, "--min-similarity: give a number"};
  }
  std::vector<std::string> inputs = p.parts;
  // "-" means standard input, which has no path an output could clash with.
  if (!p.files_from.empty() && p.files_from != "-") inputs.push_back(p.files_from);
  const std::string clash =
      outputs_among_inputs({{"-o", p.output}, {"--clusters-out", p.settings.clusters_out}}, inputs);
  if (!clash.empty()) throw failure{status_usage, clash};
}

}  // namespace lagscan::matrix
