// Damaged, truncated and hostile inputs of each form: one problem that
// names the line and the column or token, never a value made up, never a
// crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/signals.h"
#include "readers_support.h"
#include "streams/except_3.h"

namespace lagscan::readers {
namespace {

using lagscan::testing::temp_dir;

// A file name and its bytes, the x column and the y columns to ask for (empty to ask for none),
// and the single problem expected.
struct problem_case {
  const char* label;
  std::string file;
  std::string bytes;
  std::string x;
  std::vector<std::string> y;
  std::string problem;
};

void PrintTo(const problem_case& c, std::ostream* os) { *os << c.label; }

class problems : public ::testing::TestWithParam<problem_case> {};

// A build without zlib (the Windows one among them) refuses every .gz name
// before looking inside.
#if LAGSCAN_HAVE_ZLIB
constexpr const char* named_gzip_but_plain = " not gzip data";
#else
constexpr const char* named_gzip_but_plain = " gzip data, but this build has no zlib (install zlib1g-dev and configure again)";
#endif

// Every damaged file must give exactly one signal, named by its path, that carries the problem and
// holds no values: nothing is read in part.
TEST_P(problems, refuse_the_file_with_one_message) {
  const problem_case& c = GetParam();
  temp_dir dir;
  const std::string path = dir.write(c.file, c.bytes);
  read_options options;
  options.columns.x = c.x;
  options.columns.y = c.y;
  std::vector<signal> got = read_signals(path, options);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].name, path);
  EXPECT_EQ(got[0].problem, c.problem);
  EXPECT_EQ(got[0].values.count, 0);
}

// The name's extension picks the form. .xy and .dat are read as numbers separated by blanks, so a
// line of commas is one token. .csv and .tsv are read as tables whose first line names the
// columns, and each later line must hold that many fields. Asking for column "3" of "1,2" lists 1
// and 2 as the names. Asking for y as x leaves no column for y.
INSTANTIATE_TEST_SUITE_P(
    readers, problems,
    ::testing::Values(
        // The seed's loader reads "1,5" as 1 and "intensity" as 0: here the file is refused instead.
        problem_case{"xy_token_with_a_comma", "a.xy", "10 1,5\n", "", {}, " line 1: \"1,5\" is not a number"},
        problem_case{"xy_header_line", "a.xy", "angle intensity\n10 1\n", "", {}, " line 1: \"angle\" is not a number"},
        problem_case{"xy_number_with_a_tail", "a.xy", "1 2\n3 4\n5 6kg\n", "", {}, " line 3: \"6kg\" is not a number"},
        problem_case{"xy_x_without_its_y", "a.xy", "1 2\n3\n", "", {}, " line 3: an x without its y at the end"},
        problem_case{"xy_unclosed_comment", "a.xy", "1 2 /* 3 4\n", "", {}, " Unclosed comment block"},
        problem_case{"csv_read_as_xy_would_be_misread", "a.dat", "angle,intensity\n1,2\n", "", {},
                     " line 1: \"angle,intensity\" is not a number"},
        problem_case{"blank_cell", "a.csv", "x,y\n1,2\n2,\n", "", {}, " line 3, column \"y\": a blank cell"},
        problem_case{"number_read_in_part_elsewhere", "a.csv", "x,y\n1,2.5.1\n", "", {},
                     " line 2, column \"y\": \"2.5.1\" is not a number"},
        problem_case{"comma_inside_quotes_of_a_comma_table", "a.csv", "x,y\n1,\"2,5\"\n", "", {},
                     " line 2, column \"y\": \"2,5\" is not a number"},
        problem_case{"blank_inside_quotes", "a.csv", "x,y\n1,\" 2\"\n", "", {},
                     " line 2, column \"y\": \" 2\" is not a number"},
        problem_case{"ragged_line", "a.csv", "x,y\n1,2\n3,4,5\n", "", {}, " line 3: it holds 3 fields, not 2"},
        problem_case{"short_line", "a.tsv", "x\ty\n1\t2\n3\n", "", {}, " line 3: it holds 1 fields, not 2"},
        problem_case{"unclosed_quote", "a.csv", "x,y\n1,\"2\n", "", {}, " line 2: an unclosed quote"},
        problem_case{"text_after_a_quote", "a.csv", "x,y\n1,\"2\"3\n", "", {}, " line 2: text after a closing quote"},
        problem_case{"no_such_column", "a.csv", "x,y\n1,2\n", "", {"z"}, " no column \"z\" (its columns: x, y)"},
        problem_case{"column_number_past_the_end", "a.csv", "1,2\n", "", {"3"}, " no column \"3\" (its columns: 1, 2)"},
        problem_case{"no_y_left", "a.csv", "y\n1\n", "y", {}, " no column left for y"},
        problem_case{"empty_file", "a.csv", "", "", {}, " no lines of data"},
        problem_case{"comments_only", "a.csv", "# nothing\n\n", "", {}, " no lines of data"},
        problem_case{"not_gzip_though_named_so", "a.xy.gz", "1 2\n", "", {}, named_gzip_but_plain},
        problem_case{"hostile_bytes", "a.csv", std::string("x,y\n\x01\xff,\x7f\0\n", 10), "", {},
                     " line 2, column \"x\": \"\x01\xff\" is not a number"}),
    [](const ::testing::TestParamInfo<problem_case>& row) { return std::string(row.param.label); });

// A file that cannot be opened is told in the loader's own words.
TEST(readers, a_missing_file_is_named_as_the_loader_names_it) {
  // The subfolder does not exist, so the file cannot be opened.
  temp_dir dir;
  const std::string path = (dir.path() / "sub" / "none.csv").string();
  std::string loader_says;
  // read_numbers throws a pointer to except_3. Its text is copied out before release_error hands
  // the error back. read_signals on the same path must then give exactly that text, beginning "
  // Cannot open file ".
  try {
    real_array values;
    read_numbers(values, path.c_str(), data_access::read_only);
  } catch (except_3* error) {
    loader_says = error->text.c_str();
    release_error(error);
  }
  std::vector<signal> got = read_signals(path, read_options{});
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].problem.rfind(" Cannot open file ", 0), 0U);
  EXPECT_EQ(got[0].problem, loader_says);
}

#if LAGSCAN_HAVE_ZLIB
// Every cut of a gzip file short of its end is refused, never read in part.
TEST(readers, gzip_cut_short_anywhere_is_refused) {
  // Every prefix from 2 bytes up to one byte short of the whole file must give a non-empty
  // problem.
  temp_dir dir;
  const std::string packed = gzip_of("1 2\n3 4\n5 6\n7 8\n");
  for (std::size_t n = 2; n < packed.size(); ++n) {
    const std::string path = dir.write("cut.xy.gz", packed.substr(0, n));
    std::vector<signal> got = read_signals(path, read_options{});
    ASSERT_EQ(got.size(), 1U);
    EXPECT_NE(got[0].problem, "") << n << " bytes";
  }
}

TEST(readers, gzip_members_one_after_another_read_as_one_text) {
  temp_dir dir;
  // Two members joined end to end, with the cut falling inside a pair ("3 " then "4"). Read as one
  // text, they give the pairs 1 2, 3 4 and 5 6, so y is 2, 4, 6.
  const std::string path = dir.write("two.xy.gz", gzip_of("1 2\n3 ") + gzip_of("4\n5 6\n"));
  std::vector<signal> got = read_signals(path, read_options{});
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].problem, "");
  EXPECT_EQ(std::vector<double>(got[0].values.begin(), got[0].values.end()), (std::vector<double>{2, 4, 6}));
}

TEST(readers, gzip_with_damaged_bytes_is_refused) {
  temp_dir dir;
  std::string packed = gzip_of(std::string(1000, '7') + " 1\n");
  // XOR with 0x55 flips bits in the middle byte. The problem must start with " damaged gzip data".
  packed[packed.size() / 2] = static_cast<char>(packed[packed.size() / 2] ^ 0x55);
  const std::string path = dir.write("bad.xy.gz", packed);
  std::vector<signal> got = read_signals(path, read_options{});
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].problem.rfind(" damaged gzip data", 0), 0U) << got[0].problem;
}
#endif

}  // namespace
}  // namespace lagscan::readers
