// Each form and option on a small file, against the same numbers read by
// the seed's loader from an x y file: the same names, and the same bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/signals.h"
#include "readers_support.h"

namespace lagscan::readers {
namespace {

using lagscan::testing::temp_dir;

// One signal read_signals should return; a non-empty name is appended to the path, so ":lead_I"
// expects path + ":lead_I", the form a wide table's columns take.
struct expected_signal {
  std::string name;     // "" stands for the file's own path
  std::string xy_text;  // the same numbers as an x y file; only y when no_x
  // When set, every number of xy_text is a y value; the seed loader still reads them as pairs, so
  // "1.5 2.5\n" comes back as x 1.5 and y 2.5, and the test interleaves them back into 1.5, 2.5.
  bool no_x = false;
};

struct format_case {
  const char* label;
  std::string file;   // its name, which tells the form
  std::string bytes;
  std::string x;      // --x
  std::vector<std::string> y;  // --y
  std::vector<expected_signal> signals;
  bool gzip = false;  // the bytes are packed before they are written
};

// Lets gtest name a failing row by its label instead of dumping the file's bytes.
void PrintTo(const format_case& c, std::ostream* os) { *os << c.label; }

class formats : public ::testing::TestWithParam<format_case> {};

TEST_P(formats, give_the_seed_loaders_bits_for_the_same_numbers) {
  const format_case& c = GetParam();
#if !LAGSCAN_HAVE_ZLIB
  // Without zlib a packed file cannot be read, so gzip rows are skipped rather than failed.
  if (c.gzip) GTEST_SKIP() << "built without zlib";
#endif
  temp_dir dir;
  // The name is kept as given even when the bytes are packed, so the last row checks that gzip is
  // recognised by the bytes alone under a plain ".csv" name.
  const std::string path = dir.write(c.file, c.gzip ? gzip_of(c.bytes) : c.bytes);
  read_options options;
  // Empty x and y leave the choice of columns to the reader, which the rows without --x or --y
  // rely on.
  options.columns.x = c.x;
  options.columns.y = c.y;
  std::vector<signal> got = read_signals(path, options);
  // ASSERT and not EXPECT, since the loop below indexes c.signals by got's indices.
  ASSERT_EQ(got.size(), c.signals.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const expected_signal& want = c.signals[i];
    // Tags each failure with the signal's suffix; the single-signal rows show an empty trace.
    SCOPED_TRACE(want.name);
    // An empty problem means the signal was read without fault; the tests below show the text a
    // failed cell leaves.
    EXPECT_EQ(got[i].problem, "");
    EXPECT_EQ(got[i].name, want.name.empty() ? path : path + want.name);
    // The same numbers go through the seed's loader so that hex floats, inf, -0, overflow to 1e400
    // and the subnormal -1e-320 must convert to the identical bits, not merely equal values.
    loaded_pairs seed = seed_pairs(dir, want.xy_text);
    if (want.no_x) {
      EXPECT_EQ(got[i].x.count, 0);
      std::vector<double> y;  // the numbers in their order: the loader's x, y, x, y...
      for (std::size_t k = 0; k < seed.y.size(); ++k) {
        y.push_back(seed.x[k]);
        y.push_back(seed.y[k]);
      }
      // Bits are compared, so a -0 read as +0 fails here though the numbers compare equal.
      EXPECT_EQ(bits_of_all(got[i].values.begin(), got[i].values.end()), bits_of_all(y));
      continue;
    }
    EXPECT_EQ(bits_of_all(got[i].x.begin(), got[i].x.end()), bits_of_all(seed.x));
    EXPECT_EQ(bits_of_all(got[i].values.begin(), got[i].values.end()), bits_of_all(seed.y));
  }
}

// The three rows shared by every table row that holds angle and intensity, in x y form.
const std::string angle_xy = "10.5 1e-3\n10.75 2.5\n11 -0.125\n";

// The lambda names each instance after its label, so the labels must stay unique and be valid
// test-name identifiers.
INSTANTIATE_TEST_SUITE_P(
    readers, formats,
    ::testing::Values(
        format_case{"csv_with_a_header", "lab.csv", "angle,intensity\n10.5,1e-3\n10.75,2.5\n11,-0.125\n", "", {},
                    {{"", angle_xy}}},
        format_case{"csv_without_a_header", "lab.csv", "10.5,1e-3\n10.75,2.5\n11,-0.125\n", "", {}, {{"", angle_xy}}},
        format_case{"tsv_with_crlf_and_blanks_around_fields", "lab.tsv",
                    "angle\tintensity\r\n 10.5 \t1e-3\r\n10.75\t 2.5\r\n11\t-0.125 \r\n", "", {}, {{"", angle_xy}}},
        format_case{"semicolons_with_a_decimal_comma", "ecg.csv",
                    "time;lead_I;lead_II\n0,5;1,25;-3,5e-2\n1;0,1;7\n", "", {},
                    {{":lead_I", "0.5 1.25\n1 0.1\n"}, {":lead_II", "0.5 -3.5e-2\n1 7\n"}}},
        format_case{"quoted_fields_and_doubled_quotes", "q.csv",
                    "\"x\",\"the \"\"y\"\"\"\n\"1.5\",\"2\"\n\"3\",4\n", "", {}, {{"", "1.5 2\n3 4\n"}}},
        format_case{"comment_and_blank_lines_anywhere", "c.csv",
                    "# exported by an instrument\n\nangle,intensity\n# a note\n10.5,1e-3\n\n10.75,2.5\n  # indented\n11,-0.125\n",
                    "", {}, {{"", angle_xy}}},
        format_case{"a_wide_table_gives_a_signal_a_column", "wide.csv", "t,a,b,c\n0,1,2,3\n1,4,5,6\n", "", {},
                    {{":a", "0 1\n1 4\n"}, {":b", "0 2\n1 5\n"}, {":c", "0 3\n1 6\n"}}},
        format_case{"y_columns_chosen_by_name_and_number_in_their_order", "wide.csv",
                    "t,a,b,c\n0,1,2,3\n1,4,5,6\n", "", {"c", "2"}, {{":c", "0 3\n1 6\n"}, {":a", "0 1\n1 4\n"}}},
        format_case{"x_chosen_by_name_anywhere", "wide.csv", "a,t,b\n1,0,2\n4,1,5\n", "t", {"b"},
                    {{"", "0 2\n1 5\n"}}},
        format_case{"a_blank_separated_header_with_columns_chosen", "scan.txt",
                    "angle intensity\n10.5 1e-3\n10.75   2.5\n11 -0.125\n", "angle", {"intensity"},
                    {{"", angle_xy}}},
        format_case{"columns_by_number_without_a_header", "scan.dat", "10.5 9 1e-3\n10.75 9 2.5\n11 9 -0.125\n", "1",
                    {"3"}, {{"", angle_xy}}},
        format_case{"numbers_the_c_library_reads", "c.csv", "x,y\n0x1p-3,inf\n-0,1e400\n.5,-1e-320\n", "", {},
                    {{"", "0x1p-3 inf\n-0 1e400\n.5 -1e-320\n"}}},
        format_case{"a_one_column_table_has_no_x", "one.csv", "intensity\n1.5\n2.5\n", "", {},
                    {{"", "1.5 2.5\n", true}}},
        format_case{"x_y_text_with_its_comments", "scan.xy", "' header\n10.5 1e-3 /* a /* nested */ note */\n10.75 2.5 11\n-0.125\n",
                    "", {}, {{"", angle_xy}}},
        format_case{"gzip_x_y_text", "scan.xy.gz", angle_xy, "", {}, {{"", angle_xy}}, true},
        format_case{"gzip_table", "lab.csv.gz", "angle,intensity\n10.5,1e-3\n10.75,2.5\n11,-0.125\n", "", {},
                    {{"", angle_xy}}, true},
        format_case{"gzip_told_by_its_bytes_whatever_the_name", "lab.csv", "angle,intensity\n10.5,1e-3\n10.75,2.5\n11,-0.125\n",
                    "", {}, {{"", angle_xy}}, true}),
    [](const ::testing::TestParamInfo<format_case>& row) { return std::string(row.param.label); });

// Column a has a blank cell and column b a non-number; each signal carries its own column's
// problem while the other signal is still returned.
TEST(readers, a_bad_column_of_a_wide_table_leaves_the_other_signals_read) {
  temp_dir dir;
  const std::string path = dir.write("wide.csv", "t,a,b\n0,1,2\n1,,5\n2,3,x7\n");
  std::vector<signal> got = read_signals(path, read_options{});
  ASSERT_EQ(got.size(), 2U);
  EXPECT_EQ(got[0].name, path + ":a");
  EXPECT_EQ(got[0].problem, " line 3, column \"a\": a blank cell");
  EXPECT_EQ(got[1].name, path + ":b");
  EXPECT_EQ(got[1].problem, " line 4, column \"b\": \"x7\" is not a number");
}

TEST(readers, a_bad_x_cell_is_every_signals_problem) {
  temp_dir dir;
  const std::string path = dir.write("wide.csv", "t,a,b\n0,1,2\nnow,3,4\n");
  std::vector<signal> got = read_signals(path, read_options{});
  ASSERT_EQ(got.size(), 2U);
  for (const signal& s : got) EXPECT_EQ(s.problem, " line 3, column \"t\": \"now\" is not a number");
}

// The x of a wide table is shared: each signal must hold all of it, not
// the last one alone.
TEST(readers, every_signal_of_a_wide_table_keeps_the_whole_x) {
  temp_dir dir;
  const std::string path = dir.write("wide.tsv", "t\ta\tb\tc\n0.5\t1\t2\t3\n1.5\t4\t5\t6\n");
  std::vector<signal> got = read_signals(path, read_options{});
  ASSERT_EQ(got.size(), 3U);
  for (const signal& s : got) {
    // ASSERT stops before indexing an x that is too short; 0.5 and 1.5 are exact in binary, so
    // comparing with EXPECT_EQ is exact.
    ASSERT_EQ(s.x.count, 2);
    EXPECT_EQ(s.x[0], 0.5);
    EXPECT_EQ(s.x[1], 1.5);
  }
}

}  // namespace
}  // namespace lagscan::readers
