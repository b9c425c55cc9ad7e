// lagscan-matrix merge: the parts of the --tile runs joined.
#include <CLI.hpp>

#include <cmath>
#include <cstdio>

#include <omp.h>

#include "outputs/output_file.h"
#include "runtime/thread_count.h"
#include "sets/merge.h"
#include "tools/lagscan-matrix/command.h"
#include "tools/lagscan-matrix/options.h"

namespace lagscan::matrix {

int merge_command(int argc, char** argv) {
  settings options;
  CLI::App app{"Joins the parts that the runs of every tile T/K (--tile) wrote into the output of one run over\n"
               "all the files, to the byte: each pair once in the long form, or each file's --top nearest. It\n"
               "checks first that every tile is there once, all from the same files and settings.",
               std::string(program) + " merge"};
  app.add_option("-o,--output", options.output, "write the table to FILE instead of standard output")
      ->option_text("FILE");
  app.add_option("--files-from", options.files_from, "read further parts' paths from LIST, one a line (- for standard input)")
      ->option_text("LIST");
  app.add_option("--digits", options.digits, "significant digits of the values (default 9, as lagscan; 17 round-trips)")
      ->check(CLI::Range(1, 17))
      ->option_text("N");
  app.add_option("--min-similarity", options.least,
                 "keep only the pairs whose value is at least T (a sparse long form; parts made with\n"
                 "--min-similarity keep theirs, which T may raise)")
      ->option_text("T");
  app.add_option("--clusters-out", options.clusters_out,
                 "write the groups of the pairs at or above T to FILE: the connected components (single\n"
                 "linkage at T), in --clusters-out's layout; the representative has the most such pairs")
      ->option_text("FILE");
  app.add_option("--threads", options.threads,
                 "writers, one block row each, with -o (0 or default: all processors, at most 32; the same bytes)")
      ->check(CLI::Range(0, most_threads))
      ->option_text("N");
  app.add_flag("--check", options.check,
               "merge nothing: read each part alone as the merge does and print T/K and its path, a tab apart,\n"
               "for each whole one; name each other one (status 1). For resuming a run");
  app.add_option("PART", options.parts, "the parts, in any order");
  // Declared only to be refused with a reason rather than as unknown.
  app.add_option("--report", options.report)->group("");
  const int parsed = parse(app, argc, argv);
  return parsed >= 0 ? parsed : finish([&] {
    if (!options.report.empty()) {
      throw failure{status_usage, "--report needs the files' values, which parts do not hold: run lagscan-matrix "
                                  "--report on the files or their packed set"};
    }
    std::vector<std::string> parts = options.parts;
    if (!options.files_from.empty()) {
      std::vector<std::string> listed = read_list(options.files_from);
      parts.insert(parts.end(), listed.begin(), listed.end());
    }
    if (parts.empty()) throw failure{status_usage, "no parts given"};
    if (options.check) {
      if (!options.output.empty() || app.count("--digits") > 0) {
        throw failure{status_usage, "--check writes no output: it goes with neither -o nor --digits"};
      }
      int status = 0;
      for (const part_verdict& verdict : check_parts(parts)) {
        if (verdict.tile == 0) {
          say(verdict.refusal);
          status = status_failure;
        } else {
          const std::string line =
              std::to_string(verdict.tile) + "/" + std::to_string(verdict.blocks) + "\t" + verdict.path + "\n";
          std::fputs(line.c_str(), stdout);
        }
      }
      if (std::fflush(stdout) != 0) throw failure{status_failure, "cannot write to standard output"};
      return status;
    }
    merge_settings settings;
    settings.digits = options.digits;
    settings.least_given = app.count("--min-similarity") > 0;
    settings.least = options.least;
    settings.clusters_out = options.clusters_out;
    settings.threads = static_cast<std::size_t>(options.threads > 0 ? options.threads : max_num_threads());
    if (settings.least_given && std::isnan(settings.least)) throw failure{status_usage, "--min-similarity: give a number"};
    std::vector<std::string> inputs = parts;
    if (!options.files_from.empty() && options.files_from != "-") inputs.push_back(options.files_from);
    const std::string clash =
        outputs_among_inputs({{"-o", options.output}, {"--clusters-out", options.clusters_out}}, inputs);
    if (!clash.empty()) throw failure{status_usage, clash};
    omp_set_dynamic(0);  // --threads N means N writers, whatever the load
    merge_parts(parts, options.output, settings);
    return 0;
  });
}

}  // namespace lagscan::matrix
