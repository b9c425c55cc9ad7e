// lagscan-matrix merge: the parts of the --tile runs joined.
#include <CLI.hpp>

#include <cstdio>

#include <omp.h>

#include "runtime/thread_count.h"
#include "sets/merge.h"
#include "tools/lagscan-matrix/command.h"
#include "tools/lagscan-matrix/merge_plan.h"
#include "tools/lagscan-matrix/options.h"

namespace lagscan::matrix {
namespace {

// Parts from the command line come first, followed by those from --files-from's list.
std::vector<std::string> listed_parts(const merge_plan& p) {
  std::vector<std::string> parts = p.parts;
  if (!p.files_from.empty()) {
    std::vector<std::string> listed = read_list(p.files_from);
    parts.insert(parts.end(), listed.begin(), listed.end());
  }
  return parts;
}

// Each part's T/K and path on standard output when whole, its refusal on
// standard error when not.
int check(const merge_plan& p) {
  // A verdict with tile 0 is a refusal. Every part is still checked, and any refusal turns the
  // status into status_failure. A whole part prints as "T/K<tab>path", for example "3/8\ta.part".
  int status = 0;
  for (const part_verdict& verdict : check_parts(p.parts)) {
    if (verdict.tile == 0) {
      say(verdict.refusal);
      status = status_failure;
    } else {
      const std::string line =
          std::to_string(verdict.tile) + "/" + std::to_string(verdict.blocks) + "\t" + verdict.path + "\n";
      std::fputs(line.c_str(), stdout);
    }
  }
  // fputs is buffered, so a write failure on standard output may only show up when flushing.
  // Without this check, a failed listing would still return success.
  if (std::fflush(stdout) != 0) throw failure{status_failure, "cannot write to standard output"};
  return status;
}

int merge(const merge_plan& p) {
  omp_set_dynamic(0);  // --threads N means N writers, whatever the load
  merge_parts(p.parts, p.output, p.settings);
  return 0;
}

}  // namespace

int merge_command(int argc, char** argv) {
  settings options;
  CLI::App app{"Joins the parts that the runs of every tile T/K (--tile) wrote into the output of one run over\n"
               "all the files, to the byte: each pair once in the long form, or each file's --top nearest. It\n"
               "checks first that every tile is there once, all from the same files and settings.",
               std::string(program) + " merge"};
  // These options reuse the main command's `settings` and its note_given step, but are declared by
  // the merge variant.
  declare_merge_options(app, options);
  const int parsed = parse(app, argc, argv);
  if (parsed >= 0) return parsed;
  note_given(app, options);
  return finish([&] {
    merge_plan p = make_merge_plan(options);
    // Listed parts are read before planning, and max_num_threads is passed in as a function rather
    // than called here.
    plan_merge_inputs(p, listed_parts(p), &max_num_threads);
    switch (p.mode) {
      case merge_mode::check: return check(p);
      case merge_mode::merge: return merge(p);
    }
    return 0;
  });
}

}  // namespace lagscan::matrix
