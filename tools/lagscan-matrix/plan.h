// What a run of lagscan-matrix is to do, decided before any work: the one
// mode, the inputs, the block of rows, every output with its target, and
// every refusal already made. It is made in three steps, each the moment a
// rule can first be judged:
//
//   make_plan     the options alone: which go together, the mode, the
//                 outputs (touches no file);
//   plan_inputs   the names read from the command line and the lists:
//                 none given, an output that is also an input, the thread
//                 count (looks up the paths' identities, reads no file);
//   plan_files    how many files take part: --clusters against them, the
//                 block of rows, whether each file's nearest are kept alone.
//
// run (run.h) then only switches over the mode and hands the plan's values
// to the rooms below; no rule is judged there. A new output is one line in
// plan_outputs() (plan.cpp) that adds its maker (outputs/output.h); a new
// option is declared in options.cpp and, where it does not go with
// another, gets a rule in plan.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "matrix/similarity.h"
#include "outputs/output.h"
#include "outputs/table.h"
#include "prepare/pipeline.h"
#include "readers/signals.h"
#include "sets/tiles.h"
#include "tools/lagscan-matrix/options.h"

namespace lagscan::matrix {

// What the run makes; each mode is one path through run.cpp.
enum class run_mode {
  all_pairs,  // the table of all pairs (or a block of its rows), for any outputs
  nearest,    // each file's --top nearest alone, kept as the pairs stream past
  long_form,  // the long form alone, a block of rows at a time
  against,    // one reference against each file
  tile,       // a tile's part, for merge
  pack,       // the files as one packed set
};

// "I/K": block row I of K of the table of all pairs.
struct row_block_choice {
  std::size_t block = 1;
  std::size_t blocks = 1;
};

struct planned_output {
  std::string path;  // "" for standard output
  output_maker make;
};

// What plan_inputs learns from the machine.
struct machine {
  // The library's thread count, asked only when --threads is not given
  // (the first asking settles it for the process: thread_count.h).
  std::int32_t (*library_threads)() = nullptr;
  bool terminal = false;  // standard error is a terminal: a progress line may be drawn
};

struct plan {
  run_mode mode = run_mode::all_pairs;
  // The inputs: --against's file, the FILEs, and a list of further paths;
  // after plan_inputs, `inputs` holds them all, the reference first.
  std::string reference;
  std::vector<std::string> files;
  std::string files_from;
  readers::read_options reading;  // --x, --y
  std::string grid;               // --grid, as given: the run reads it
  std::vector<std::string> inputs;
  bool keep_going = false;
  preparation::pipeline prepared;  // --x-range, --baseline, --smooth, --derivative
  bool quiet = false;
  bool shown = false;        // a progress line (after plan_inputs)
  bool keep_values = false;  // an output shows the files' values: --fast keeps them
  int threads = 0;           // as given (0: the library's); after plan_inputs, the count
  // The window, the table's form and the tree's cut, as the outputs are
  // handed them (threads filled in by plan_inputs).
  value_settings values;
  row_block_choice block;
  row_range rows;  // after plan_files: the block's rows among the files taking part
  tile_job tile_work;  // with --tile: what the tile run computes (threads by plan_inputs)
  std::string target;  // -o: the table, or the part or packed set that tile and pack write
  // Every file the run writes, as (option, path), to be kept apart from
  // the inputs.
  std::vector<std::pair<std::string, std::string>> written;
  // In the order they are opened.
  std::vector<planned_output> outputs;

  bool grouped() const { return values.cut.any(); }
};

// The plan of options, or a failure with status_usage naming the first
// thing wrong with them.
plan make_plan(const settings& options);

// Takes `names` (the reference, the FILEs and the paths listed, in that
// order) as the run's inputs, refusing a run with none, an output that is
// also an input (a packed set's names file and the list included),
// --against a packed set, and pack into a name without .npy; settles the
// thread count and the progress line.
void plan_inputs(plan& p, std::vector<std::string> names, const machine& here);

// Once `taking_part` files are known to take part: refuses more --clusters
// than files, cuts the block of rows, and keeps each file's nearest alone
// when those lists are smaller than the table.
void plan_files(plan& p, std::size_t taking_part);

}  // namespace lagscan::matrix
