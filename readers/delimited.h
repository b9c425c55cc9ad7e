// Delimited tables: CSV, TSV, semicolon-separated and blank-separated text
// with a header line or none.
//
// The rules, in the order they are applied:
//  - Lines end at LF (a CR before it is dropped). Blank lines, and lines
//    whose first non-blank byte is '#', are comments and are passed over.
//  - The separator is found on the first other line, outside quotes: TAB if
//    it holds one, else ';', else ',', else runs of blanks.
//  - A field may be quoted with '"' (a doubled '"' inside stands for one);
//    blanks around a field are not part of it. A quote stays within its line.
//  - When the separator is not ',', a ',' in a number is its decimal point.
//  - The first line is a header when any of its fields is not a number;
//    its fields name the columns. Without one the columns are named by
//    their numbers, from 1.
//  - Every later line holds as many fields as the first.
// A cell is taken only when all of it is a number (numbers.h): a blank or
// other cell is a problem of its column, named with its line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "memory/arrays.h"
#include "memory/text_buffer.h"

namespace lagscan::readers {

// Which columns to read, each by its header name or its number from 1
// (a name is tried first). x "" is the first column, unless the table has
// only one: then there is no x. y empty: every column but x.
struct column_choice {
  std::string x;
  std::vector<std::string> y;
};

// One column read: its name and values, or the first problem met in it.
struct table_column {
  std::string name;
  real_array values;
  std::string problem;  // e.g. ` line 4, column "lead_II": a blank cell`
};

struct table_read {
  std::string problem;        // of the whole table (no such column, a ragged line...); then nothing else holds
  bool has_x = false;
  table_column x;             // a problem of x is every signal's
  std::vector<table_column> y;  // made at their count (a column cannot move)
  char separator = 0;         // ' ' for runs of blanks
  bool header = false;
};

// Reads the chosen columns of the table text (its terminator at size())
// into table, which is empty before; quoted fields are unescaped in place.
void read_table(text_buffer& text, const column_choice& choice, table_read& table);

}  // namespace lagscan::readers
