// The signals of a data file, whatever form it holds them in.
//
// Type map:
//   read_options   which columns (--x, --y) to take from a table
//   source         what a path names: its form, and whether gzip packs it
//   signal         one signal: its name, x and values, or why it is missing
//
// Forms, told by the path's ending (case aside), after a ".gz":
//   .csv .tsv      a delimited table (delimited.h)
//   anything else  the x y text of the seed's files (xy_text.h), or a table
//                  when columns are chosen (read_options::columns_chosen)
// Bytes that begin as gzip's do are unpacked first, whatever the name;
// except for x y text read as the loader reads it, which is unpacked only
// when its name ends in .gz (otherwise the loader reads the file itself).
// A table with one y column gives one signal named as the file; with more,
// one signal a column, named FILE:COLUMN. Every reader keeps x: a table's x
// column (none for a table of one column), the x of each x y pair.
#pragma once

#include <string>
#include <vector>

#include "memory/arrays.h"
#include "readers/delimited.h"

namespace lagscan::readers {

struct read_options {
  column_choice columns;
  // x y text with every token whole (xy_text.h), as every face but the
  // command reads it; the command reads it as the seed's loader does, so
  // that its results on the seed's files keep their bytes.
  bool whole_tokens = true;
  bool columns_chosen() const { return !columns.x.empty() || !columns.y.empty(); }
};

enum class source_form { xy, table };

struct source {
  source_form form = source_form::xy;
  bool gzip_name = false;  // the path ends in .gz
};

source source_of(const std::string& path, const read_options& options);

struct signal {
  std::string name;
  real_array x;          // empty when the source holds none
  real_array values;
  std::string problem;   // empty when read; else what is wrong, beginning with a blank
};

// Every signal of the file at path, in the order the file holds them. A
// problem of the whole file (it cannot be opened, is no table, has no such
// column) is one signal named as the path, holding that problem. Nothing is
// raised, storage exhausted included (a problem too).
std::vector<signal> read_signals(const std::string& path, const read_options& options);

// Gives to the storage that from held, leaving from empty.
void take_storage(real_array& to, real_array& from) noexcept;

}  // namespace lagscan::readers
