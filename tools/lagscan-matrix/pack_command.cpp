// lagscan-matrix pack: the files converted once into a packed set.
#include <CLI.hpp>

#include "tools/lagscan-matrix/command.h"
#include "tools/lagscan-matrix/options.h"
#include "tools/lagscan-matrix/plan.h"
#include "tools/lagscan-matrix/run.h"

namespace lagscan::matrix {

int pack_command(int argc, char** argv) {
  settings options;
  CLI::App app{"Reads the data files once and writes their values as one packed set: SET.npy (numpy's format,\n"
               "one row of doubles a file) and SET.names (the files' names, one a line), which lagscan-matrix\n"
               "then takes in place of the files and reads only the rows it needs from.",
               std::string(program) + " pack"};
  declare_pack_options(app, options);
  // A non-negative result is returned as the exit status, for example after --help or a parse
  // error. Only a negative result goes on to plan and run.
  const int parsed = parse(app, argc, argv);
  if (parsed >= 0) return parsed;
  // make_plan reads the *_given fields, so they must be filled in first.
  note_given(app, options);
  // Both make_plan and run are called inside the callable handed to finish, so their failures
  // arise within it.
  return finish([&] { return run(make_plan(options)); });
}

}  // namespace lagscan::matrix
