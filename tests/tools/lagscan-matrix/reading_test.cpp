// Data as users hold it, on the built program: tables, wide tables, chosen
// columns and gzip give the bytes the same numbers give from x y files
// (under the tables' names), in every mode that reads files, pack included;
// a bad cell is named with its line and column, and --keep-going leaves
// that signal out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/readers_support.h"
#include "tools/lagscan-matrix/matrix_fixture.h"

namespace lagscan::testing {
namespace {

// Every occurrence of each from in text replaced by its to, in order.
std::string renamed(std::string text, const std::vector<std::pair<std::string, std::string>>& names) {
  // Each pair is applied in turn, so a later from can also match text that an earlier to put in.
  for (const auto& [from, to] : names) {
    // The search resumes past the inserted text, so a to that contains its from is not rewritten
    // again: "a.xy" to "a.xy.gz" at 0 resumes the search at 7.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// One table form. args runs on the tables and xy_args runs on x y files with the same numbers.
// names turns the x y files' names in the output into the tables' signal names. gzip marks a row
// that needs zlib.
struct reading_row {
  const char* name;
  std::vector<std::string> args;     // on the tables
  std::vector<std::string> xy_args;  // the same run on x y files
  std::vector<std::pair<std::string, std::string>> names;  // x y file -> the table's signal
  bool gzip = false;
};

// Lets gtest print a failing row by its name.
void PrintTo(const reading_row& row, std::ostream* os) { *os << row.name; }

class reading : public matrix_command, public ::testing::WithParamInterface<reading_row> {
 protected:
  void SetUp() override {
    data.write("a.xy", "0 1\n0.5 3\n1 2\n1.5 5\n2 4\n");
    data.write("b.xy", "0 2\n0.5 2.5\n1 -1\n1.5 0.25\n2 7\n");
    data.write("c.xy", "0 9\n0.5 1e-3\n1 8\n1.5 7\n2 6\n");
    data.write("a.csv", "time,volts\n0,1\n0.5,3\n1,2\n1.5,5\n2,4\n");
    // A comment line before the header and CRLF endings; the values are those of b.xy.
    data.write("b.tsv", "# exported\ntime\tvolts\r\n0\t2\r\n0.5\t2.5\r\n1\t-1\r\n1.5\t0.25\r\n2\t7\r\n");
    // Separated by ';' with decimal commas (0,5 is 0.5); columns a, b and c hold the values of
    // a.xy, b.xy and c.xy.
    data.write("wide.csv", "t;a;b;c\n0;1;2;9\n0,5;3;2,5;1e-3\n1;2;-1;8\n1,5;5;0,25;7\n2;4;7;6\n");
    // Column 2 (intensity) holds b.xy's values; the third column is not numeric.
    data.write("scan.txt", "angle intensity other\n0 2 x\n0.5 2.5 x\n1 -1 x\n1.5 0.25 x\n2 7 x\n");
    data.write("a.xy.gz", lagscan::readers::gzip_of("0 1\n0.5 3\n1 2\n1.5 5\n2 4\n"));
    // a.xy again, under a second name, so the x y run has a counterpart for fine.csv.
    data.write("a2.xy", "0 1\n0.5 3\n1 2\n1.5 5\n2 4\n");
    // Step 0.25: at 0, 0.5, 1, 1.5 and 2 the values are a.xy's, and the points between them hold
    // other values.
    data.write("fine.csv", "0,1\n0.25,-7\n0.5,3\n0.75,100\n1,2\n1.25,0\n1.5,5\n1.75,1e9\n2,4\n");
    data.write("r.xy", "0 5\n0.5 4\n1 3\n1.5 2\n2 2\n");
    // r.csv holds r.xy's numbers, for --against.
    data.write("r.csv", "0,5\n0.5,4\n1,3\n1.5,2\n2,2\n");
    data.write("c.csv.gz", lagscan::readers::gzip_of("t,c\n0,9\n0.5,1e-3\n1,8\n1.5,7\n2,6\n"));
  }
};

TEST_P(reading, gives_the_bytes_of_the_same_numbers_from_x_y_files) {
#if !LAGSCAN_HAVE_ZLIB
  // Without zlib the gzip rows are skipped rather than failed.
  if (GetParam().gzip) GTEST_SKIP() << "built without zlib";
#endif
  // Packed in every row because packed_from_a_wide_table reads wide.npy.
  process_result packed = matrix({"pack", "-o", "wide.npy", "wide.csv"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  process_result tables = matrix(GetParam().args);
  process_result xy = matrix(GetParam().xy_args);
  ASSERT_EQ(xy.status, 0) << xy.err;
  // Checked without ASSERT, so a failing run still shows its output compared with the expected
  // one.
  EXPECT_EQ(tables.status, 0);
  EXPECT_EQ(tables.err, "");
  // For example, "a.xy" in the x y output becomes "wide.csv:a" before the comparison.
  EXPECT_EQ(tables.out, renamed(xy.out, GetParam().names));
}

// Each instance is named after its row's name.
INSTANTIATE_TEST_SUITE_P(
    forms, reading,
    ::testing::Values(
        reading_row{"csv_and_tsv_with_headers", {"3", "a.csv", "b.tsv"}, {"3", "a.xy", "b.xy"},
                    {{"a.xy", "a.csv"}, {"b.xy", "b.tsv"}}},
        reading_row{"a_wide_table_is_a_signal_a_column", {"3", "wide.csv"}, {"3", "a.xy", "b.xy", "c.xy"},
                    {{"a.xy", "wide.csv:a"}, {"b.xy", "wide.csv:b"}, {"c.xy", "wide.csv:c"}}},
        reading_row{"chosen_y_columns_in_their_order", {"--y", "c,a", "--format", "long", "3", "wide.csv"},
                    {"--format", "long", "3", "c.xy", "a.xy"}, {{"a.xy", "wide.csv:a"}, {"c.xy", "wide.csv:c"}}},
        reading_row{"columns_make_any_text_a_table", {"--x", "1", "--y", "2", "3", "scan.txt", "a.csv"},
                    {"3", "b.xy", "a.xy"}, {{"b.xy", "scan.txt"}, {"a.xy", "a.csv"}}},
        reading_row{"against_a_table", {"--against", "r.csv", "3", "wide.csv"},
                    {"--against", "r.xy", "3", "a.xy", "b.xy", "c.xy"},
                    {{"r.xy", "r.csv"}, {"a.xy", "wide.csv:a"}, {"b.xy", "wide.csv:b"}, {"c.xy", "wide.csv:c"}}},
        reading_row{"packed_from_a_wide_table", {"--format", "long", "3", "wide.npy"},
                    {"--format", "long", "3", "a.xy", "b.xy", "c.xy"},
                    {{"a.xy", "wide.csv:a"}, {"b.xy", "wide.csv:b"}, {"c.xy", "wide.csv:c"}}},
        reading_row{"columns_by_name_on_a_blank_separated_header", {"--x", "angle", "--y", "intensity", "3", "scan.txt"},
                    {"3", "b.xy"}, {{"b.xy", "scan.txt"}}},
        reading_row{"grid_puts_other_steps_on_one_x", {"--grid", "0:2:0.5", "3", "a.csv", "fine.csv"},
                    {"3", "a.xy", "a2.xy"}, {{"a.xy", "a.csv"}, {"a2.xy", "fine.csv"}}},
        reading_row{"grid_from_a_files_x", {"--grid", "a.xy", "3", "fine.csv", "a.csv"},
                    {"3", "a2.xy", "a.xy"}, {{"a.xy", "a.csv"}, {"a2.xy", "fine.csv"}}},
        reading_row{"gzip_x_y_text_and_gzip_tables", {"3", "a.xy.gz", "c.csv.gz"}, {"3", "a.xy", "c.xy"},
                    {{"a.xy", "a.xy.gz"}, {"c.xy", "c.csv.gz"}}, true}),
    [](const auto& row) { return std::string(row.param.name); });

// One faulty input: the exact status, standard error and standard output it must give.
struct reading_fault {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;
  std::string out;
};

void PrintTo(const reading_fault& row, std::ostream* os) { *os << row.name; }

class reading_faults : public matrix_command, public ::testing::WithParamInterface<reading_fault> {
 protected:
  void SetUp() override {
    // Three values on x steps of 1.
    data.write("a.csv", "time,volts\n0,1\n1,3\n2,2\n");
    // As many values as a.csv, but on steps of 0.5, so the two are compared by index and a warning
    // is expected.
    data.write("h.csv", "time,volts\n0,1\n0.5,3\n1,2\n");
    data.write("gap.csv", "t,p,q\n0,1,2\n1,,5\n2,3,4\n");
    // "2kg" begins with a number, so reading only part of the cell would accept it.
    data.write("odd.csv", "t,p\n0,1\n1,2kg\n2,3\n");
  }
};

// All three outputs are compared exactly, messages included.
TEST_P(reading_faults, get_their_message_and_status) {
  process_result r = matrix(GetParam().args);
  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_EQ(r.out, GetParam().out);
}

// Status 1 is a data fault, 2 is a bad argument such as a backwards grid, and 0 is a run that ends
// with a warning or leaves a signal out.
INSTANTIATE_TEST_SUITE_P(
    cases, reading_faults,
    ::testing::Values(
        reading_fault{"blank_cell_named_with_line_and_column", {"3", "a.csv", "gap.csv"}, 1,
                      "lagscan-matrix: gap.csv:p: line 3, column \"p\": a blank cell\n", ""},
        reading_fault{"a_number_is_never_read_in_part", {"3", "a.csv", "odd.csv"}, 1,
                      "lagscan-matrix: odd.csv: line 3, column \"p\": \"2kg\" is not a number\n", ""},
        reading_fault{"keep_going_leaves_out_the_bad_signal_alone", {"--keep-going", "--format", "long", "3", "a.csv", "gap.csv"},
                      0, "lagscan-matrix: leaving out gap.csv:p (gap.csv:p: line 3, column \"p\": a blank cell)\n",
                      "a.csv\tgap.csv:q\t0.999202581\n"},
        reading_fault{"same_count_on_other_x_is_warned_of_once", {"3", "a.csv", "h.csv", "h.csv"}, 0,
                      "lagscan-matrix: warning: a.csv and h.csv hold as many values on other x (value 2); they are "
                      "compared by index (--grid resamples them onto one x)\n",
                      "\ta.csv\th.csv\th.csv\na.csv\t1\t1\t1\nh.csv\t1\t1\t1\nh.csv\t1\t1\t1\n"},
        reading_fault{"grid_point_outside_a_signal", {"--grid", "0:3:1", "3", "a.csv", "h.csv"}, 1,
                      "lagscan-matrix: a.csv: the grid point 3 lies outside its x, 0 to 2\n"
                      "lagscan-matrix: h.csv: the grid point 2 lies outside its x, 0 to 1\n", ""},
        reading_fault{"grid_backwards", {"--grid", "1:0:1", "3", "a.csv"}, 2,
                      "lagscan-matrix: --grid 1:0:1: give FROM:TO:STEP with FROM <= TO and STEP > 0\n", ""},
        reading_fault{"no_such_column", {"--y", "volt", "3", "a.csv"}, 1,
                      "lagscan-matrix: a.csv: no column \"volt\" (its columns: time, volts)\n", ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace lagscan::testing
