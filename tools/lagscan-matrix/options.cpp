/*
 * Declares the command line options on CLI11 apps, binding each option to one field of a settings
 * object. Options shared by several commands come from the helper functions below, so the main
 * command, pack and merge give them the same help text. The call order is: declare, parse, then
 * note_given. note_given records which options were typed, because values such as digits 9 or a
 * least of 0.0 look the same whether they were given or left at their defaults.
 */
#include "tools/lagscan-matrix/options.h"

#include <CLI.hpp>
#include <string>

#include "tools/lagscan-matrix/command.h"

namespace lagscan::matrix {
namespace {

// The options more than one command takes, each with its one help text.

void declare_output(CLI::App& app, settings& options) {
  // An empty output means standard output, as merge_plan and planned_output take it.
  app.add_option("-o,--output", options.output, "write the table to FILE instead of standard output")
      ->option_text("FILE");
}

void declare_files_from(CLI::App& app, settings& options) {
  app.add_option("--files-from", options.files_from, "read further paths from LIST, one a line (- for standard input)")
      ->option_text("LIST");
}

void declare_digits(CLI::App& app, settings& options) {
  // CLI11 rejects values outside 1..17 at parse time, before make_plan sees them.
  app.add_option("--digits", options.digits, "significant digits of the values (default 9, as lagscan; 17 round-trips)")
      ->check(CLI::Range(1, 17))
      ->option_text("N");
}

void declare_min_similarity(CLI::App& app, settings& options) {
  // The value is not checked as a number here; make_plan and plan_merge_inputs refuse a NaN only
  // when least_given was set by note_given.
  app.add_option("--min-similarity", options.least,
                 "all pairs in the long form, only those whose value is at least T (with --tile, a sparse part)")
      ->option_text("T");
}

void declare_threads(CLI::App& app, settings& options) {
  // 0 is allowed and means the library's count, which plan_inputs or plan_merge_inputs fills in
  // later.
  app.add_option("--threads", options.threads, "threads to compute with (0 or default: all)")
      ->check(CLI::Range(0, most_threads))
      ->option_text("N");
}

void declare_clusters_out(CLI::App& app, settings& options) {
  app.add_option("--clusters-out", options.clusters_out, "write the groups as TSV into FILE")->option_text("FILE");
}

void declare_keep_going(CLI::App& app, settings& options) {
  // A flag sets keep_going to true when present and takes no value.
  app.add_flag("--keep-going", options.keep_going, "leave out files that cannot be read or whose counts differ");
}

// get_option_no_throw returns nullptr when this app never declared the name. For example, merge
// has no --against, so note_given on merge gives false instead of throwing. count() is above zero
// only when the option was typed, not when it was left at its default.
bool given(const CLI::App& app, const std::string& name) {
  const CLI::Option* option = app.get_option_no_throw(name);
  return option != nullptr && option->count() > 0;
}

// The processing steps, run on every file in a fixed order however they
// are typed (prepare/pipeline.h).
void declare_preparation(CLI::App& app, settings& options) {
  // The texts are stored as typed; make_plan parses them through parse_pipeline and turns a bad
  // parameter into a usage failure.
  app.add_option("--x-range", options.x_range, "keep only the values whose x lies from FROM to TO (either may be left out)")
      ->option_text("FROM:TO");
  app.add_option("--baseline", options.baseline,
                 "take each file's background off: min:W (rolling minimum), opening:W (rolling ball),\n"
                 "snip:N, als:PENALTY:ASYMMETRY (asymmetric least squares) or poly:DEGREE")
      ->option_text("METHOD");
  app.add_option("--smooth", options.smooth, "smooth each file: sg:W:ORDER (Savitzky-Golay) or mean:W")
      ->option_text("METHOD");
  app.add_option("--derivative", options.derivative,
                 "compare the D-th derivative (1 or 2), Savitzky-Golay over W values of ORDER")
      ->option_text("D:W:ORDER");
}

}  // namespace

void declare_options(CLI::App& app, settings& options) {
  // LAGSCAN_VERSION must be defined at build time as a string literal for this concatenation to
  // work.
  app.set_version_flag("--version", std::string(program) + " " + LAGSCAN_VERSION);
  app.add_option("--against", options.reference, "compare REF with each FILE instead of all pairs")
      ->option_text("REF");
  declare_files_from(app, options);
  app.add_option("--format", options.format, "tsv (default), csv or long (one pair per line)")
      ->check(CLI::IsMember({"tsv", "csv", "long"}))
      ->option_text("FORMAT");
  declare_digits(app, options);
  // Both --top and --clusters are capped at 1 << 30, with 1 as the lowest value; 0 stays the unset
  // default.
  app.add_option("--top", options.top, "the K best matches (with --against), or each file's K nearest (long format)")
      ->check(CLI::Range(1, 1 << 30))
      ->option_text("K");
  declare_min_similarity(app, options);
  declare_threads(app, options);
  declare_output(app, options);
  app.add_option("--heatmap", options.heatmap, "draw the table as an SVG heat map into FILE")->option_text("FILE.svg");
  app.add_option("--report", options.report,
                 "write an interactive page of the run into FILE: heat map, tree, groups, and any pair's\n"
                 "signals and lag profile; one self-contained file that opens offline")
      ->option_text("FILE.html");
  app.add_flag("--fast", options.fast,
               "through window sums, O(n) a pair instead of O(n * S): within (n + S/2 + 40) * 2.2e-16 of\n"
               "the true value, not lagscan's bits (whose own rounding grows as h^2 on values that alternate\n"
               "in sign); the same bits on any --threads, --rows, --tile, CPU or system");
  app.add_option("--rows", options.rows,
                 "block row I of K of the table of all pairs (I from 1); the K runs' outputs, one after the\n"
                 "other, are the whole table")
      ->option_text("I/K");
  app.add_option("--tile", options.tile,
                 "tile T of K blocks of files (T from 1, row by row over block pairs R <= C), into a part\n"
                 "for merge (-o PART): reads only the files of its two blocks")
      ->option_text("T/K");
  app.add_flag("--center", options.center,
               "take each file's mean off its values first, so that baselines do not count (every form)");
  declare_preparation(app, options);
  app.add_option("--clusters", options.clusters,
                 "cut the average-linkage tree on 1 - similarity into K groups, each with its medoid; the\n"
                 "groups go to standard output instead of the table (unless -o or --clusters-out)")
      ->check(CLI::Range(1, 1 << 30))
      ->option_text("K");
  app.add_option("--cluster-at", options.cluster_at, "cut the tree at similarity T: files joined at T or above group")
      ->option_text("T");
  declare_clusters_out(app, options);
  app.add_option("--tree-out", options.tree_out,
                 "write the tree into FILE: a b height size, one merge a line, as scipy's linkage lays it out")
      ->option_text("FILE");
  declare_keep_going(app, options);
  // The main command takes --x, --y and --grid through the same function as pack, so their help
  // text matches.
  declare_reading_options(app, options);
  app.add_flag("-q,--quiet", options.quiet, "no progress line");
  app.footer("The processing runs in this order, however it is typed: --x-range, --baseline, --smooth,\n"
             "--derivative, --center; every output then names it (docs/prepare.md).\n"
             "A FILE ending in .csv or .tsv is a table of columns (docs/reading.md), any other an x y file; either\n"
             "may be gzip-compressed. A FILE ending in .npy is a packed set (lagscan-matrix pack --help);\n"
             "lagscan-matrix merge --help tells how the parts of --tile runs are joined.");
  // S is the only required positional. It is kept as text; make_plan parses it with
  // parse_window_width unless the command is pack.
  app.add_option("S", options.s_text, "odd window width")->required();
  // FILE may be empty at parse time, since paths can also come from --files-from; plan_inputs
  // refuses a run with no data files.
  app.add_option("FILE", options.files, "data files of x y pairs");
}

void declare_reading_options(CLI::App& app, settings& options) {
  app.add_option("--x", options.x_column,
                 "the x column of tables, by header name or number from 1 (default: the first); makes every\n"
                 "text FILE a table")
      ->option_text("COLUMN");
  app.add_option("--y", options.y_text,
                 "the y columns of tables, each a signal named FILE:COLUMN when there are several (default:\n"
                 "every column but x); makes every text FILE a table")
      ->option_text("COLUMN[,COLUMN...]");
  app.add_option("--grid", options.grid,
                 "resample every signal by linear interpolation onto FROM, FROM+STEP, ... up to TO, or onto\n"
                 "FILE's x, before comparing; every grid point must lie within each signal's x")
      ->option_text("FROM:TO:STEP|FILE");
}

void declare_pack_options(CLI::App& app, settings& options) {
  // pack is set when the options are declared, before parsing, so make_plan chooses pack mode and
  // skips the window width whatever is typed.
  options.pack = true;
  // This -o is required by CLI11 itself, while the main command's -o is optional.
  app.add_option("-o,--output", options.output, "the packed set to write")->option_text("SET.npy")->required();
  declare_files_from(app, options);
  declare_threads(app, options);
  declare_keep_going(app, options);
  declare_reading_options(app, options);
  app.add_option("FILE", options.files, "data files of x y pairs");
}

void declare_merge_options(CLI::App& app, settings& options) {
  declare_output(app, options);
  declare_files_from(app, options);
  declare_digits(app, options);
  declare_min_similarity(app, options);
  declare_clusters_out(app, options);
  declare_threads(app, options);
  app.add_flag("--check", options.check,
               "merge nothing: read each part alone as the merge does and print T/K and its path, a tab apart,\n"
               "for each whole one; name each other one (status 1). For resuming a run");
  // PART is optional here; plan_merge_inputs refuses an empty list once the --files-from paths are
  // added.
  app.add_option("PART", options.parts, "the parts, in any order");
  // Declared only to be refused with a reason rather than as unknown.
  app.add_option("--report", options.report)->group("");
}

// This must run after parsing. It is safe on any of the three apps because given tolerates options
// the app never declared.
void note_given(const CLI::App& app, settings& options) {
  // against is set by the presence of --against, not by whether the reference text is empty.
  options.against = given(app, "--against");
  options.format_given = given(app, "--format");
  options.cluster_at_given = given(app, "--cluster-at");
  options.digits_given = given(app, "--digits");
  options.least_given = given(app, "--min-similarity");
}

}  // namespace lagscan::matrix
