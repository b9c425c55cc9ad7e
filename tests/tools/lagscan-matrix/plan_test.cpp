// Which combinations of lagscan-matrix's options make a plan, and the exact
// message of each refused one: parsed as the command parses them, planned
// without a file.
#include "tools/lagscan-matrix/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/lagscan-matrix/plan_fixture.h"

namespace lagscan::matrix {
namespace {

// The main command's options parsed from args (after the program's name).
settings parsed(const std::vector<std::string>& args) { return parsed_by(declare_options, args); }

// The message make_plan refuses with, or "" when it makes a plan.
std::string refusal(const settings& options) {
  // Refusals from make_plan are expected with status_usage, the default of refusal_of; the plan it
  // returns is discarded.
  return refusal_of([&] { make_plan(options); });
}

// One refused combination: the words after the program's name, and the exact message that
// make_plan throws for them.
struct refused_case {
  std::vector<std::string> args;
  std::string message;
};

// Every case ends with S and a file name that is never opened; only the combination of options is
// judged, and the first refusal found is the one expected.
TEST(Plan, RefusesEachCombinationWithItsMessage) {
  const std::vector<refused_case> cases = {
      {{"4", "f"}, "s needs to be an odd number"},
      {{"-3", "f"}, "s needs to be a positive odd number"},
      // S is told before any clash of options.
      {{"--against", "r", "--heatmap", "h.svg", "4", "f"}, "s needs to be an odd number"},
      {{"--against", "r", "--heatmap", "h.svg", "3", "f"}, "--heatmap draws all pairs; it does not go with --against"},
      {{"--rows", "0/2", "3", "f"}, "--rows 0/2: give I/K, block I of K, with 1 <= I <= K"},
      {{"--rows", "3/2", "3", "f"}, "--rows 3/2: give I/K, block I of K, with 1 <= I <= K"},
      {{"--rows", "1/x", "3", "f"}, "--rows 1/x: give I/K, block I of K, with 1 <= I <= K"},
      {{"--rows", "1/2", "--against", "r", "3", "f"}, "--rows splits the table of all pairs; it does not go with --against"},
      {{"--rows", "1/2", "--heatmap", "h.svg", "3", "f"}, "--heatmap draws the whole table; it does not go with --rows"},
      {{"--rows", "1/2", "--report", "r.html", "3", "f"}, "--report shows the whole table; it does not go with --rows"},
      {{"--tile", "1/1", "-o", "p", "--report", "r.html", "3", "f"},
       "--report shows the whole table; it does not go with --tile (merge the parts, then run on the packed set)"},
      {{"--tree-out", "t", "--against", "r", "3", "f"}, "--tree-out clusters all pairs; it does not go with --against"},
      {{"--tree-out", "t", "--clusters-out", "g", "--against", "r", "3", "f"},
       "--clusters-out clusters all pairs; it does not go with --against"},
      {{"--tree-out", "t", "--cluster-at", "0.5", "--rows", "1/2", "3", "f"},
       "--cluster-at needs the whole table; it does not go with --rows"},
      {{"--cluster-at", "0.5", "--clusters", "2", "--against", "r", "3", "f"},
       "--clusters clusters all pairs; it does not go with --against"},
      {{"--clusters", "2", "--cluster-at", "0.5", "3", "f"}, "--clusters and --cluster-at cut the tree in two ways: give one"},
      {{"--clusters-out", "g", "3", "f"}, "--clusters-out writes groups: give --clusters K or --cluster-at T"},
      {{"--cluster-at", "1.5", "3", "f"}, "--cluster-at: give a similarity from -1 to 1"},
      {{"--cluster-at", "nan", "3", "f"}, "--cluster-at: give a similarity from -1 to 1"},
      {{"--tile", "7/3", "3", "f"}, "--tile 7/3: give T/K, tile T of the K (K + 1) / 2 tiles of K blocks"},
      {{"--tile", "1/3", "--keep-going", "-o", "p", "3", "f"},
       "--tile goes with none of --against, --rows, --heatmap, --keep-going and clustering"},
      {{"--tile", "1/3", "--tree-out", "t", "-o", "p", "3", "f"},
       "--tile goes with none of --against, --rows, --heatmap, --keep-going and clustering"},
      {{"--tile", "1/3", "--digits", "9", "-o", "p", "3", "f"},
       "--tile writes a part; merge writes the long form, with --digits"},
      {{"--tile", "1/3", "--format", "long", "-o", "p", "3", "f"},
       "--tile writes a part; merge writes the long form, with --digits"},
      {{"--tile", "1/3", "3", "f"}, "--tile writes a part for merge: give -o PART"},
      {{"--min-similarity", "nan", "--top", "2", "3", "f"}, "--min-similarity: give a number"},
      {{"--min-similarity", "0.5", "--against", "r", "3", "f"},
       "--min-similarity keeps the pairs of all pairs' long form: it goes with none of --against, --top, --heatmap, "
       "clustering and another --format"},
      {{"--min-similarity", "0.5", "--cluster-at", "0.5", "3", "f"},
       "--min-similarity keeps the pairs of all pairs' long form: it goes with none of --against, --top, --heatmap, "
       "clustering and another --format"},
      {{"--min-similarity", "0.5", "--format", "csv", "3", "f"},
       "--min-similarity keeps the pairs of all pairs' long form: it goes with none of --against, --top, --heatmap, "
       "clustering and another --format"},
      {{"--top", "2", "--format", "csv", "3", "f"}, "--top for all pairs lists each file's nearest in --format long"},
  };
  for (const refused_case& c : cases) {
    // SCOPED_TRACE prints the case's words beside any failure inside this iteration.
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(refusal(parsed(c.args)), c.message);
  }
}

// Given to machine as the library's thread count; the plans below that take no --threads expect 8
// from it.
std::int32_t eight_threads() { return 8; }
// Given to machine where --threads is given: if the plan asks the library's count anyway, the test
// fails, and the call returns 1.
std::int32_t no_threads_asked() {
  ADD_FAILURE() << "the library's count asked for although --threads was given";
  return 1;
}

// The message plan_inputs refuses with (and its status), or "" when it
// takes the names. No path here exists, so each is judged by its spelling.
std::string inputs_refusal(plan p, const std::vector<std::string>& names, int status = status_usage) {
  // The plan is taken by value, so each call works on a copy of it. A status other than
  // status_usage can be expected for refusals that are failures.
  return refusal_of([&] { plan_inputs(p, names, machine{&eight_threads, false}); }, status);
}

// Pack's plan: it must name its output, plans no ordinary outputs, and judges the set's name only
// once the inputs are known.
TEST(Plan, PackWantsItsOutput) {
  settings options;
  options.pack = true;
  EXPECT_EQ(refusal(options), "give -o SET.npy");
  options.output = "set.npy";
  EXPECT_EQ(make_plan(options).mode, run_mode::pack);
  EXPECT_TRUE(make_plan(options).outputs.empty());
  // The set's names are written too, and kept from the inputs with it.
  const std::pair<std::string, std::string> names{"-o", "set.names"};
  // written ends with the names file that pack derives from -o, so set.names is kept from the
  // inputs just as set.npy is.
  EXPECT_EQ(make_plan(options).written.back(), names);
  // A set's name without .npy is refused once the inputs are known, after
  // their own faults.
  options.output = "set.bin";
  // With no names given, "no data files given" wins over the bad extension; with one name given,
  // the extension is refused, as a failure rather than a usage fault.
  EXPECT_EQ(inputs_refusal(make_plan(options), {}), "no data files given");
  EXPECT_EQ(inputs_refusal(make_plan(options), {"f"}, status_failure), "a packed set's name ends in .npy, unlike set.bin");
}

// One accepted combination: its words, the mode that make_plan chooses, and the planned outputs
// compared by maker and path.
struct accepted_case {
  std::vector<std::string> args;
  run_mode mode;
  // The outputs' makers and paths, in the order they are opened.
  std::vector<std::pair<output_maker, std::string>> outputs;
};

// Outputs come in a fixed order: table, heatmap, groups, then tree, or groups then report. Groups
// alone replace the table on standard output, and a tile plans no outputs of its own.
TEST(Plan, MakesTheComputationAndTheOutputsOfEachCombination) {
  const std::vector<accepted_case> cases = {
      {{"3", "f", "g"}, run_mode::all_pairs, {{table_output, ""}}},
      {{"-o", "t.tsv", "3", "f"}, run_mode::all_pairs, {{table_output, "t.tsv"}}},
      {{"--against", "r", "--top", "2", "--format", "csv", "3", "f"}, run_mode::against, {{table_output, ""}}},
      // Each file's nearest alone (plan_files may yet make it all pairs).
      {{"--top", "2", "--format", "long", "3", "f"}, run_mode::nearest, {{table_output, ""}}},
      {{"--top", "2", "--rows", "1/2", "3", "f"}, run_mode::all_pairs, {{table_output, ""}}},
      {{"--top", "2", "--tree-out", "tr", "3", "f"}, run_mode::all_pairs, {{table_output, ""}, {tree_output, "tr"}}},
      // The long form alone is written a block of rows at a time.
      {{"--format", "long", "--rows", "2/3", "3", "f"}, run_mode::long_form, {{table_output, ""}}},
      {{"--min-similarity", "0.5", "-o", "l", "3", "f"}, run_mode::long_form, {{table_output, "l"}}},
      {{"--format", "long", "--heatmap", "h.svg", "3", "f"}, run_mode::all_pairs,
       {{table_output, ""}, {heatmap_output, "h.svg"}}},
      // The groups take standard output from the table unless either has a file.
      {{"--clusters", "2", "3", "f"}, run_mode::all_pairs, {{groups_output, ""}}},
      {{"--cluster-at", "-1", "-o", "t", "3", "f"}, run_mode::all_pairs, {{table_output, "t"}, {groups_output, ""}}},
      {{"--clusters", "2", "--clusters-out", "g", "--tree-out", "tr", "--heatmap", "h.svg", "3", "f"},
       run_mode::all_pairs,
       {{table_output, ""}, {heatmap_output, "h.svg"}, {groups_output, "g"}, {tree_output, "tr"}}},
      {{"--tree-out", "tr", "3", "f"}, run_mode::all_pairs, {{table_output, ""}, {tree_output, "tr"}}},
      {{"--tile", "2/3", "--fast", "--top", "4", "-o", "p", "3", "f"}, run_mode::tile, {}},
      {{"--rows", "2/3", "--fast", "3", "f"}, run_mode::all_pairs, {{table_output, ""}}},
      // The report page: of all pairs from the tree, of --against from the list.
      {{"--report", "r.html", "--fast", "--cluster-at", "0.5", "3", "f"},
       run_mode::all_pairs,
       {{groups_output, ""}, {report_output, "r.html"}}},
      {{"--against", "r", "--report", "p.html", "3", "f"}, run_mode::against,
       {{table_output, ""}, {ranked_report_output, "p.html"}}},
  };
  for (const accepted_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const plan p = make_plan(parsed(c.args));
    EXPECT_EQ(p.mode, c.mode);
    std::vector<std::pair<output_maker, std::string>> outputs;
    // Only each planned output's maker and path are compared, as pairs.
    for (const planned_output& out : p.outputs) outputs.emplace_back(out.make, out.path);
    EXPECT_EQ(outputs, c.outputs);
  }
}

// --top without --format makes the long form, and --digits and --top are kept. --min-similarity
// sets least and least_given, also in a tile. A later block of rows drops the header, the last
// bare number before the files is S, and a tile keeps its number, its blocks and -o as target.
TEST(Plan, KeepsTheTablesFormAndBlock) {
  const plan top = make_plan(parsed({"--top", "2", "--digits", "17", "3", "f"}));
  EXPECT_EQ(top.values.table.format, table_format::long_form);  // each file's nearest
  EXPECT_EQ(top.values.table.digits, 17);
  EXPECT_EQ(top.values.table.top, 2);
  const plan against = make_plan(parsed({"--against", "r", "--top", "2", "--format", "csv", "3", "f"}));
  EXPECT_EQ(against.values.table.format, table_format::csv);
  // --min-similarity: the long form, keeping the pairs at or above T; in a
  // tile the part is sparse.
  const plan sparse = make_plan(parsed({"--min-similarity", "0.25", "--rows", "1/2", "3", "f"}));
  EXPECT_EQ(sparse.values.table.format, table_format::long_form);
  EXPECT_TRUE(sparse.values.table.least_given);
  EXPECT_EQ(sparse.values.table.least, 0.25);
  const plan sparse_tile = make_plan(parsed({"--min-similarity", "-1", "--tile", "1/2", "-o", "p", "3", "f"}));
  EXPECT_EQ(sparse_tile.mode, run_mode::tile);
  EXPECT_TRUE(sparse_tile.values.table.least_given);
  EXPECT_EQ(sparse_tile.values.table.least, -1.0);
  const plan second = make_plan(parsed({"--rows", "2/3", "--format", "csv", "5", "f"}));
  EXPECT_EQ(second.block.block, 2U);
  EXPECT_EQ(second.block.blocks, 3U);
  EXPECT_FALSE(second.values.table.header);  // only the first block has it
  EXPECT_EQ(second.values.s, 5);
  const plan tile = make_plan(parsed({"--tile", "2/3", "-o", "p", "3", "f"}));
  EXPECT_EQ(tile.tile_work.tile.number, 2U);
  EXPECT_EQ(tile.tile_work.tile.blocks, 3U);
  EXPECT_EQ(tile.target, "p");
}

// written names every output option in a fixed order, with "" for those not given, so that each
// can be checked against the inputs.
TEST(Plan, ListsEveryFileItWritesToKeepThemFromTheInputs) {
  const plan p = make_plan(parsed({"--clusters", "2", "--clusters-out", "g", "--tree-out", "tr", "-o", "t", "3", "f"}));
  const std::vector<std::pair<std::string, std::string>> written = {
      {"-o", "t"}, {"--heatmap", ""}, {"--report", ""}, {"--clusters-out", "g"}, {"--tree-out", "tr"}};
  EXPECT_EQ(p.written, written);
  // keep_values stays false unless something needs the files' values; the report is one such case.
  EXPECT_FALSE(p.keep_values);
  // The page shows the files' values, so --fast must not let them go.
  EXPECT_TRUE(make_plan(parsed({"--fast", "--report", "r.html", "3", "f"})).keep_values);
  // --clusters makes the plan grouped and sets the cut's cluster count.
  EXPECT_TRUE(p.grouped());
  EXPECT_EQ(p.values.cut.clusters, 2);
}

// One input case: the words, the names the inputs are judged by, and the expected refusal, with ""
// meaning the names are taken.
struct inputs_case {
  std::vector<std::string> args;
  std::vector<std::string> names;  // as listed_inputs gives them
  std::string message;
};

TEST(Plan, RefusesTheInputsEachRuleAlone) {
  const std::vector<inputs_case> cases = {
      {{"3"}, {}, "no data files given"},
      {{"--against", "r", "3"}, {"r"}, "no data files given"},
      {{"-o", "f", "3", "f", "g"}, {"f", "g"}, "-o f is also an input: an output never overwrites an input"},
      {{"--tree-out", "g", "3", "f", "g"}, {"f", "g"}, "--tree-out g is also an input: an output never overwrites an input"},
      {{"--report", "r.html", "--against", "r.html", "3", "f"}, {"r.html", "f"},
       "--report r.html is also an input: an output never overwrites an input"},
      // A packed set's names file is read too, and so is the list.
      {{"-o", "s.names", "3", "s.npy"}, {"s.npy"}, "-o s.names is also an input: an output never overwrites an input"},
      {{"--files-from", "list", "--clusters-out", "list", "--clusters", "2", "3", "f"}, {"f"},
       "--clusters-out list is also an input: an output never overwrites an input"},
      {{"--against", "s.npy", "3", "f"}, {"s.npy", "f"},
       "--against compares one data file, not a packed set, with each FILE"},
      // Standard input as the list is no file to clash with.
      {{"--files-from", "-", "-o", "t", "3", "f"}, {"f"}, ""},
      {{"-o", "t", "3", "f", "g"}, {"f", "g"}, ""},
  };
  for (const inputs_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(inputs_refusal(make_plan(parsed(c.args)), c.names), c.message);
  }
}

// A given --threads is used without asking the library and is copied into tile_work; shown is
// copied there too. -q makes shown false even when machine's flag is true, and the library's 8
// reaches values.threads.
TEST(Plan, SettlesTheThreadsAndTheProgressLineWithTheInputs) {
  plan given = make_plan(parsed({"--threads", "3", "--tile", "1/2", "-o", "p", "3", "f"}));
  plan_inputs(given, {"f", "g"}, machine{&no_threads_asked, true});
  EXPECT_EQ(given.threads, 3);
  EXPECT_EQ(given.tile_work.threads, 3);
  EXPECT_TRUE(given.shown);
  EXPECT_TRUE(given.tile_work.shown);
  EXPECT_EQ(given.inputs, (std::vector<std::string>{"f", "g"}));
  plan quiet = make_plan(parsed({"-q", "3", "f"}));
  plan_inputs(quiet, {"f"}, machine{&eight_threads, true});
  EXPECT_EQ(quiet.threads, 8);
  EXPECT_EQ(quiet.values.threads, 8);
  EXPECT_FALSE(quiet.shown);
}

// One files case: the words, how many files take part, and the mode and row range expected after
// plan_files.
struct files_case {
  std::vector<std::string> args;
  std::size_t taking_part;
  run_mode mode;
  row_range rows;
};

// Each block case fits rows floor((I - 1) N / K) to floor(I N / K): 2/3 of 10 gives 3 to 6, 3/3
// gives 6 to 10, and 2/4 of 2 gives 0 to 1. --against plans an empty range.
TEST(Plan, DecidesTheModeAndTheBlockOnceTheFilesAreKnown) {
  // Eight threads: each file's 2 nearest are kept alone only for more than
  // 2 x 8 x 2 = 32 files; fewer are cheaper as the table.
  const std::vector<files_case> cases = {
      {{"--top", "2", "3", "f"}, 33, run_mode::nearest, {0, 33}},
      {{"--top", "2", "3", "f"}, 32, run_mode::all_pairs, {0, 32}},
      {{"--rows", "2/3", "3", "f"}, 10, run_mode::all_pairs, {3, 6}},
      {{"--rows", "3/3", "--format", "long", "3", "f"}, 10, run_mode::long_form, {6, 10}},
      {{"--rows", "2/4", "3", "f"}, 2, run_mode::all_pairs, {0, 1}},
      {{"--against", "r", "3", "f"}, 5, run_mode::against, {0, 0}},
      {{"--clusters", "4", "3", "f"}, 4, run_mode::all_pairs, {0, 4}},
  };
  for (const files_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    plan p = make_plan(parsed(c.args));
    // The same two names serve every case; only the number of files taking part changes.
    plan_inputs(p, {"r", "f"}, machine{&eight_threads, false});
    plan_files(p, c.taking_part);
    EXPECT_EQ(p.mode, c.mode);
    EXPECT_EQ(p.rows.first, c.rows.first);
    EXPECT_EQ(p.rows.end, c.rows.end);
  }
}

// A cut into more clusters than there are files taking part is refused by plan_files with
// status_usage; 4 clusters of 4 files are taken above.
TEST(Plan, RefusesMoreClustersThanFilesTakingPart) {
  plan p = make_plan(parsed({"--clusters", "4", "3", "f"}));
  plan_inputs(p, {"f"}, machine{&eight_threads, false});
  try {
    plan_files(p, 3);
    // This line is reached only if plan_files returns without throwing.
    ADD_FAILURE() << "took 4 clusters of 3 files";
  } catch (const failure& f) {
    EXPECT_EQ(f.status, status_usage);
    EXPECT_EQ(f.what, "--clusters 4: there are only 3 files");
  }
}

}  // namespace
}  // namespace lagscan::matrix
