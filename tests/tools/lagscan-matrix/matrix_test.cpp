// lagscan-matrix as users run it: every value it prints is the one lagscan
// prints for that pair, in every form, format and thread count; bad input
// gets its message and status; the heat map draws and groups; the progress
// line shows on a terminal only.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tools/lagscan-matrix/matrix_fixture.h"

namespace lagscan::testing {
namespace {

namespace fs = std::filesystem;

// --- Random sets of data files -------------------------------------------

enum class file_kind {
  plain,        // random reals of all sizes and signs
  integers,     // small whole numbers
  commented,    // comments of both kinds, CR LF line ends, pairs across lines
  odd_tokens,   // a lone x at the end: its y reads as 0
  not_a_number, // one value is nan
  all_zero,     // own sum 0: the value falls back to the 1e-100 divisor
};

// Seventeen significant digits are enough for strtod to read back the same double, so the files
// hold exactly the values drawn; 40 chars leaves room for the sign, point and exponent.
std::string real_text(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A file of `count` values of the given kind.
std::string random_file(std::mt19937_64& rng, int count, file_kind kind) {
  // Plain, commented, odd_tokens and not_a_number values are a unit draw in (-1, 1) times 10^k,
  // with k from -5 to 5, so one file mixes values from about 1e-5 to 1e5 in size.
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> small(-9, 9);
  std::uniform_int_distribution<int> exponent(-5, 5);
  std::string text;
  if (kind == file_kind::commented) text += "' a header line\r\n/* a block /* nested */\r\n over lines */\r\n";
  // odd_tokens writes one full pair fewer and then a lone x, so by the rule that the lone x's y
  // reads 0 the file still holds count values; with count 37 it gets 36 pairs and the line "36".
  int pairs = kind == file_kind::odd_tokens ? count - 1 : count;
  for (int i = 0; i < pairs; ++i) {
    double y = 0.0;
    switch (kind) {
      case file_kind::integers: y = small(rng); break;
      case file_kind::all_zero: y = 0.0; break;
      // Each kind but integers and all_zero draws from rng here, including not_a_number, whose
      // draw for the middle value is then thrown away.
      default: y = unit(rng) * std::pow(10.0, exponent(rng));
    }
    std::string value = real_text(y);
    // The nan takes the middle place: with 37 pairs that is i = 18; with one pair it is i = 0, the
    // only value.
    if (kind == file_kind::not_a_number && i == pairs / 2) value = "nan";
    std::string x = std::to_string(i);
    if (kind == file_kind::commented) {
      // Every third pair (i = 0, 3, 6, ...) puts x and y on separate lines, each followed by a
      // comment of one kind, so a pair has to be read across a line end.
      text += i % 3 == 0 ? x + " /* x */\r\n" + value + " ' y\r\n" : x + " " + value + "\r\n";
    } else {
      text += x + " " + value + "\n";
    }
  }
  // The lone x is the next x in the sequence, pairs itself, and has no y.
  if (kind == file_kind::odd_tokens) text += std::to_string(pairs) + "\n";
  return text;
}

// One test case: name seeds the random stream and names the case, s is the window passed as the
// positional argument, count is the number of values per file, and kinds gives one file per entry,
// in order.
struct file_set {
  const char* name;
  std::string s;
  int count;
  std::vector<file_kind> kinds;
};

void PrintTo(const file_set& set, std::ostream* os) { *os << set.name; }

class exact_values : public matrix_command, public ::testing::WithParamInterface<file_set> {
 protected:
  void SetUp() override {
    const file_set& set = GetParam();
    // The seed is the hash of the case's name cut to 24 bits, so each case draws its own stream,
    // and the three tests of a case write the same files within a run.
    std::mt19937_64 rng(std::hash<std::string>{}(set.name) & 0xffffffu);
    for (std::size_t i = 0; i < set.kinds.size(); ++i) {
      std::string name = numbered_file("f", i);
      data.write(name, random_file(rng, set.count, set.kinds[i]));
      names.push_back(name);
    }
  }

  // Options come first, then s, then the files in their fixed order, so the header and row order
  // that the checks expect is the order of names.
  std::vector<std::string> args(std::vector<std::string> options) {
    options.push_back(GetParam().s);
    options.insert(options.end(), names.begin(), names.end());
    return options;
  }

  // lagscan's value for names[i] against names[j] as the table shows it:
  // the pair in the order of the files.
  std::string pair_value(std::size_t i, std::size_t j) {
    // The earlier file always goes first to lagscan: pair_value(3, 1) asks for names[1] against
    // names[3], so the cells above and below the diagonal must print the same text; i == j is a
    // file against itself.
    return i <= j ? lagscan_value(names[i], names[j], GetParam().s) : lagscan_value(names[j], names[i], GetParam().s);
  }

  std::size_t index_of(const std::string& name) {
    auto at = std::find(names.begin(), names.end(), name);
    // On a name that is not among the files the test fails here, and the index returned is
    // names.size().
    EXPECT_NE(at, names.end()) << name;
    return static_cast<std::size_t>(at - names.begin());
  }

  // The table has one header row, whose first cell is empty and whose other cells are the names in
  // order, then one row per file that starts with its name; cell (i, j) must be lagscan's text for
  // that pair.
  void check_square_table(const std::string& out, char sep) {
    auto rows = split_lines(out, sep);
    ASSERT_EQ(rows.size(), names.size() + 1);
    std::vector<std::string> header(rows[0].begin() + 1, rows[0].end());
    EXPECT_EQ(rows[0][0], "");
    EXPECT_EQ(header, names);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto& row = rows[i + 1];
      ASSERT_EQ(row.size(), names.size() + 1);
      EXPECT_EQ(row[0], names[i]);
      for (std::size_t j = 0; j < names.size(); ++j) {
        EXPECT_EQ(row[j + 1], pair_value(i, j)) << names[i] << " against " << names[j];
      }
    }
  }

  // The long form leaves out the diagonal and the lower half: each line names the earlier file
  // first, and there are n(n - 1)/2 lines, so 5 files give 10.
  void check_long_pairs(const std::string& out) {
    auto rows = split_lines(out, '\t');
    std::set<std::pair<std::size_t, std::size_t>> seen;
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), 3u);
      std::size_t i = index_of(row[0]);
      std::size_t j = index_of(row[1]);
      EXPECT_LT(i, j) << "each pair once, in the order of the files";
      seen.insert({i, j});
      EXPECT_EQ(row[2], pair_value(i, j)) << row[0] << " against " << row[1];
    }
    EXPECT_EQ(seen.size(), names.size() * (names.size() - 1) / 2);
    // Equal sizes of rows and seen rule out a pair printed twice.
    EXPECT_EQ(rows.size(), seen.size());
  }

  // The reference is the last file; the rows come best first.
  void check_against(const std::string& out, char sep, bool long_form) {
    // The reference is compared with every file, itself included, so the table has as many data
    // rows as there are files.
    const std::string& reference = names.back();
    auto rows = split_lines(out, sep);
    if (!long_form) {
      ASSERT_FALSE(rows.empty());
      EXPECT_EQ(rows[0], (std::vector<std::string>{"file", reference}));
      rows.erase(rows.begin());
    }
    ASSERT_EQ(rows.size(), names.size());
    std::set<std::string> seen;
    // previous starts at infinity so the first value always passes; values must not rise, and once
    // a nan is seen every later value must be nan too; a nan right after a number passes both
    // branches.
    double previous = INFINITY;
    for (const auto& row : rows) {
      if (long_form) {
        ASSERT_EQ(row.size(), 3u);
        EXPECT_EQ(row[0], reference);
      }
      ASSERT_GE(row.size(), 2u);
      // In both forms the compared file and the value are the last two columns: the square forms
      // have two columns, and the long form has three, led by the reference.
      const std::string& name = row[row.size() - 2];
      const std::string& value = row.back();
      seen.insert(name);
      // lagscan is asked with the reference first, whatever the reference's place among the files.
      EXPECT_EQ(value, lagscan_value(reference, name, GetParam().s)) << reference << " against " << name;
      double v = std::strtod(value.c_str(), nullptr);
      if (std::isnan(previous)) {
        EXPECT_TRUE(std::isnan(v)) << "not-a-number values come last";
      } else if (!std::isnan(v)) {
        EXPECT_LE(v, previous) << "best match first";
      }
      previous = v;
    }
    EXPECT_EQ(seen.size(), names.size());
  }

  // Standard error of a run: each file holding a nan named once, the
  // reference (with --against) first.
  std::string warnings(const std::string& reference = "") const {
    // The reference is named first if it holds a nan; the second loop then names each nan file in
    // file order, and name_once skips the one already named, so no file is warned twice.
    std::string text;
    std::vector<std::string> named;
    auto name_once = [&](const std::string& name) {
      if (std::find(named.begin(), named.end(), name) != named.end()) return;
      named.push_back(name);
      text += domain_warning(name);
    };
    const auto& kinds = GetParam().kinds;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (kinds[i] == file_kind::not_a_number && names[i] == reference) name_once(names[i]);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (kinds[i] == file_kind::not_a_number) name_once(names[i]);
    }
    return text;
  }

  std::vector<std::string> names;
};

TEST_P(exact_values, all_pairs_match_lagscan_in_every_format_and_thread_count) {
  // Standard error is checked against the expected warnings only in the tsv run; the csv and long
  // runs check the status and values.
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    process_result tsv = matrix(args({"--threads", threads}));
    EXPECT_EQ(tsv.status, 0) << tsv.err;
    EXPECT_EQ(tsv.err, warnings());
    check_square_table(tsv.out, '\t');
    process_result csv = matrix(args({"--threads", threads, "--format", "csv"}));
    EXPECT_EQ(csv.status, 0);
    check_square_table(csv.out, ',');
    process_result pairs = matrix(args({"--threads", threads, "--format", "long"}));
    EXPECT_EQ(pairs.status, 0);
    check_long_pairs(pairs.out);
  }
}

TEST_P(exact_values, one_against_many_matches_lagscan_in_every_format_and_thread_count) {
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    // Each entry gives the format, the separator split_lines must use, and whether rows carry the
    // reference as a first column.
    for (auto [format, sep, long_form] : {std::tuple{"tsv", '\t', false}, std::tuple{"csv", ',', false},
                                          std::tuple{"long", '\t', true}}) {
      SCOPED_TRACE(format);
      process_result r = matrix(args({"--threads", threads, "--format", format, "--against", names.back()}));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, warnings(names.back()));
      check_against(r.out, sep, long_form);
    }
  }
}

// 17 digits give the value's bits back, and those bits round to lagscan's
// nine digits; they are the same whatever the number of threads.
TEST_P(exact_values, seventeen_digits_round_trip_to_the_same_bits_on_any_thread_count) {
  // The run on one thread is the baseline that the runs on 2 and 3 threads must match byte for
  // byte.
  process_result one = matrix(args({"--threads", "1", "--digits", "17", "--format", "long"}));
  ASSERT_EQ(one.status, 0);
  for (const char* threads : {"2", "3"}) {
    EXPECT_EQ(matrix(args({"--threads", threads, "--digits", "17", "--format", "long"})).out, one.out) << threads;
  }
  for (const auto& row : split_lines(one.out, '\t')) {
    ASSERT_EQ(row.size(), 3u);
    double v = std::strtod(row[2].c_str(), nullptr);
    char nine[64];
    // Formatting the read-back double in general form with 9 significant digits gives lagscan's
    // printed text, e.g. 0.81818181818181823 becomes 0.818181818.
    auto end = std::to_chars(nine, nine + sizeof nine, v, std::chars_format::general, 9).ptr;
    EXPECT_EQ(std::string(nine, end), lagscan_value(row[0], row[1], GetParam().s)) << row[0] << " " << row[1];
  }
}

// The cases cover s smaller than the data, s 11 against 5 values, s 1 against a single value each,
// and s 301 over 1000 values, each with a mix of kinds.
INSTANTIATE_TEST_SUITE_P(
    random_sets, exact_values,
    ::testing::Values(
        file_set{"five_files_of_37_s_7", "7", 37,
                 {file_kind::plain, file_kind::commented, file_kind::not_a_number, file_kind::all_zero,
                  file_kind::odd_tokens}},
        file_set{"window_wider_than_the_data", "11", 5,
                 {file_kind::integers, file_kind::plain, file_kind::odd_tokens, file_kind::integers}},
        file_set{"one_value_each", "1", 1, {file_kind::plain, file_kind::all_zero, file_kind::integers}},
        file_set{"long_files_many_lags", "301", 1000,
                 {file_kind::plain, file_kind::plain, file_kind::commented, file_kind::integers, file_kind::all_zero,
                  file_kind::odd_tokens, file_kind::plain}}),
    [](const auto& row) { return std::string(row.param.name); });

// --- Options that shape the output ----------------------------------------

class matrix_output : public matrix_command {
 protected:
  // up rises and down falls over the same three x, flat is constant, and four has four values, so
  // four's count differs from the other three.
  void SetUp() override {
    data.write("up.xy", "1 1\n2 2\n3 3\n");
    data.write("down.xy", "1 3\n2 2\n3 1\n");
    data.write("flat.xy", "1 1\n2 1\n3 1\n");
    data.write("four.xy", "1 1\n2 2\n3 3\n4 4\n");
  }
};

TEST_F(matrix_output, worked_example_as_a_tsv_table) {
  process_result r = matrix({"3", "up.xy", "down.xy"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The tsv header row starts with an empty cell, and each file against itself prints 1.
  EXPECT_EQ(r.out, "\tup.xy\tdown.xy\nup.xy\t1\t0.818181818\ndown.xy\t0.818181818\t1\n");
}

TEST_F(matrix_output, csv_quotes_names_as_rfc_4180_asks) {
  data.write("a,b.xy", "1 1\n2 2\n3 3\n");
  std::vector<std::string> args = {"--format", "csv", "3", "a,b.xy", "down.xy"};
  // A name with a comma is wrapped in double quotes; the other name needs no quoting and is left
  // bare.
  std::string expected = ",\"a,b.xy\",down.xy\n\"a,b.xy\",1,0.818181818\ndown.xy,0.818181818,1\n";
#ifndef _WIN32
  // Outside Windows, whose file names cannot hold a double quote, the second name holds quotes,
  // which the table doubles inside a quoted field.
  data.write("say \"x\".xy", "1 3\n2 2\n3 1\n");
  args.back() = "say \"x\".xy";
  expected = ",\"a,b.xy\",\"say \"\"x\"\".xy\"\n\"a,b.xy\",1,0.818181818\n\"say \"\"x\"\".xy\",0.818181818,1\n";
#endif
  process_result r = matrix(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
}

TEST_F(matrix_output, top_keeps_the_best_matches) {
  // With --against, the header is followed by the reference itself at 1, then the best other file;
  // --top 2 drops down.
  process_result against = matrix({"--against", "up.xy", "--top", "2", "3", "down.xy", "flat.xy", "up.xy"});
  EXPECT_EQ(against.status, 0);
  EXPECT_EQ(against.out, "file\tup.xy\nup.xy\t1\nflat.xy\t0.953462589\n");
  // Without --against, --top 1 prints each file's single nearest other file in long form; flat
  // ties at 0.953462589 with up and down, and the earlier file, up, is the one kept.
  process_result nearest = matrix({"--top", "1", "3", "up.xy", "down.xy", "flat.xy"});
  EXPECT_EQ(nearest.status, 0);
  EXPECT_EQ(nearest.out,
            "up.xy\tflat.xy\t0.953462589\ndown.xy\tflat.xy\t0.953462589\nflat.xy\tup.xy\t0.953462589\n");
}

// What the run makes without the whole table when nothing else needs it:
// each file's --top nearest, kept as the pairs stream past, and the long
// form (all pairs, or those at --min-similarity or above), formed and
// written a block of rows at a time. The bytes must be the table's, which
// the run forms when another output (here the heat map) needs it. 60 files
// at --top 3 on 2 threads keep 2 x 3 x 60 entries, fewer than the table's
// 60 x 60: they stream. Among them equal files (ties, in position order),
// flat ones (NaN pairs, last), one outside --fast's domain and, with
// --keep-going, one left out.
struct streamed_case {
  const char* name;
  std::vector<std::string> options;
};

void PrintTo(const streamed_case& c, std::ostream* os) { *os << c.name; }

class streamed : public matrix_command, public ::testing::WithParamInterface<streamed_case> {
 protected:
  // The case's options, then the 60 files (and the short one only
  // --keep-going runs with).
  std::vector<std::string> options_and_files() {
    // Six files are flat at 2.5 (f = 3, 13, ..., 53) and give NaN pairs; the others are sine waves
    // at one of four frequencies plus noise with sd 0.3.
    std::vector<std::string> texts;
    std::mt19937 random(17);
    std::normal_distribution<double> noise(0.0, 0.3);
    for (int f = 0; f < 60; ++f) {
      std::string text;
      for (int i = 0; i < 40; ++i) {
        double y = f % 10 == 3 ? 2.5 : std::sin(0.2 * i * (1 + f % 4)) + noise(random);
        // Scaling one file by 1e200 puts it outside --fast's domain.
        if (f == 7) y *= 1e200;
        // std::to_string prints six decimals, so the files hold rounded values and files with
        // equal texts stay byte-equal.
        text += std::to_string(i) + " " + std::to_string(y) + "\n";
      }
      // Files 11, 31 and 51 copy file 5's text, which is already built, so they tie with it
      // exactly.
      texts.push_back(f % 20 == 11 ? texts[5] : text);
    }
    std::vector<std::string> files;
    for (int f = 0; f < 60; ++f) {
      files.push_back(numbered_file("w", f));
      data.write(files.back(), texts[static_cast<std::size_t>(f)]);
    }
    // short.xy has two values, not 40, so a run with it fails unless --keep-going leaves it out;
    // without that option it is removed again before the run.
    data.write("short.xy", "1 2\n2 3\n");
    files.insert(files.begin() + 20, "short.xy");
    std::vector<std::string> args = GetParam().options;
    if (std::find(args.begin(), args.end(), "--keep-going") == args.end()) files.erase(files.begin() + 20);
    // The thread count "1" is a placeholder that streamed_and_tabled overwrites; 11 is s.
    args.insert(args.end(), {"--threads", "1", "11"});
    args.insert(args.end(), files.begin(), files.end());
    return args;
  }

  // The run's bytes on 1 and 2 threads, checked equal and equal to the
  // table's; the status, and that nothing went to standard error.
  std::string streamed_and_tabled(std::vector<std::string> args) {
    // args must hold --threads; this points at the value after it, which each pass of the loop
    // replaces.
    const auto threads = std::find(args.begin(), args.end(), "--threads") + 1;
    std::string first_out;
    for (const char* count : {"1", "2"}) {
      *threads = count;
      process_result alone = matrix(args);
      std::vector<std::string> beside = args;
      // --heatmap needs the whole table, so this run forms it, and its standard output is the
      // reference for the streamed bytes.
      beside.insert(beside.begin(), {"--heatmap", "table.svg"});
      process_result tabled = matrix(beside);
      EXPECT_EQ(alone.status, 0) << alone.err;
      EXPECT_EQ(tabled.status, 0) << tabled.err;
      EXPECT_TRUE(alone.out == tabled.out) << count << " threads: the streamed bytes differ from the table's";
      EXPECT_EQ(alone.err, tabled.err);
      // The first pass, on one thread, stores its output; the second pass must match it.
      if (first_out.empty()) first_out = alone.out;
      EXPECT_TRUE(alone.out == first_out) << count << " threads give other bytes than 1";
    }
    return first_out;
  }
};

TEST_P(streamed, nearest_are_the_whole_tables) {
  std::vector<std::string> args = options_and_files();
  args.insert(args.begin(), {"--top", "3"});
  const std::string out = streamed_and_tabled(args);
  // --keep-going leaves short.xy out, so each case still has 60 files, each with 3 lines.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 60 * 3);
}

// The long form, and the pairs at --min-similarity or above (the heat map
// does not go with it: the table's long form, its lines at T or above, is
// the reference), and its row blocks one after the other.
TEST_P(streamed, long_form_is_the_whole_tables) {
  std::vector<std::string> args = options_and_files();
  args.insert(args.begin(), {"--format", "long", "--digits", "17"});
  const std::string out = streamed_and_tabled(args);
  // 60 files give 60 × 59 / 2 = 1770 pairs in the long form.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 60 * 59 / 2);

  std::vector<std::string> sparse = args;
  sparse.insert(sparse.begin(), {"--min-similarity", "0.3"});
  process_result kept = matrix(sparse);
  EXPECT_EQ(kept.status, 0) << kept.err;
  std::string at_least;
  for (std::size_t at = 0; at < out.size();) {
    // Every line of out ends in a newline, so end is one past it and the line keeps its newline.
    const std::size_t end = out.find('\n', at) + 1;
    const std::string line = out.substr(at, end - at);
    // The value is the last column; strtod reads a nan as NaN, which fails the >= test and is
    // dropped, as --min-similarity must drop it.
    const double value = std::strtod(line.c_str() + line.rfind('\t') + 1, nullptr);
    if (value >= 0.3) at_least += line;
    at = end;
  }
  // The filter has to keep some lines but not all of them, so the comparison below tests the
  // threshold and not a trivial case.
  EXPECT_GT(at_least.size(), 0u);
  EXPECT_LT(at_least.size(), out.size());
  EXPECT_TRUE(kept.out == at_least) << "the pairs kept are not the table's at 0.3 or above";

  std::string blocks;
  // The three blocks cover the rows in order, so joined they have to give the whole long form byte
  // for byte.
  for (const char* rows : {"1/3", "2/3", "3/3"}) {
    std::vector<std::string> block = args;
    block.insert(block.begin(), {"--rows", rows});
    process_result r = matrix(block);
    EXPECT_EQ(r.status, 0) << r.err;
    blocks += r.out;
  }
  EXPECT_TRUE(blocks == out) << "the row blocks one after the other are not the whole long form";
}

INSTANTIATE_TEST_SUITE_P(pairs, streamed,
                         ::testing::Values(streamed_case{"exact", {}}, streamed_case{"fast", {"--fast"}},
                                           streamed_case{"centred", {"--center"}},
                                           streamed_case{"fast_centred", {"--fast", "--center"}},
                                           streamed_case{"a_file_left_out", {"--keep-going"}},
                                           streamed_case{"fast_a_file_left_out", {"--fast", "--keep-going"}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(matrix_output, files_from_a_list_and_from_standard_input) {
  // The list has a CR LF line end and a blank line; the run must read it as down.xy then flat.xy,
  // put after the files named on the command line.
  data.write("list.txt", "down.xy\r\n\nflat.xy\n");
  process_result listed = matrix({"--files-from", "list.txt", "3", "up.xy"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, matrix({"3", "up.xy", "down.xy", "flat.xy"}).out);
#ifndef _WIN32
  std::string list = (data.path() / "list.txt").string();
  // The lambda puts the list file on standard input for --files-from -; if that fails it exits at
  // once with 125, which the status check then catches.
  process_result piped = matrix({"--files-from", "-", "3", "up.xy"}, [list] {
    int fd = ::open(list.c_str(), O_RDONLY);
    if (fd < 0 || ::dup2(fd, 0) < 0) ::_exit(125);
  });
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, listed.out);
#endif
}

TEST_F(matrix_output, output_file_holds_what_standard_output_would) {
  process_result r = matrix({"-o", "table.tsv", "3", "up.xy", "down.xy"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // The output file holds the same bytes as standard output once its line ends are made LF.
  EXPECT_EQ(with_lf_line_ends(read_file(data.path() / "table.tsv")), matrix({"3", "up.xy", "down.xy"}).out);
}

TEST_F(matrix_output, help_and_version_go_to_standard_output_with_status_0) {
  process_result help = matrix({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: lagscan-matrix"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--against"), std::string::npos);
  // The help text has to state the accuracy bound that --fast keeps.
  EXPECT_NE(help.out.find("within (n + S/2 + 40) * 2.2e-16"), std::string::npos) << "--fast states its accuracy";
  EXPECT_NE(help.out.find("--rows I/K"), std::string::npos);
  EXPECT_EQ(help.err, "");
  process_result version = matrix({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("lagscan-matrix ") + LAGSCAN_VERSION + "\n");
}

// More threads than the library counted (a thread-count file of 1, and more
// threads than cores) read their files with scratch of their own.
TEST_F(matrix_output, more_threads_than_the_thread_count_file_allows) {
  // A thread-count file of 1 sits beside the data while the runs ask for 2 and 4 threads.
  data.write("maxnumthreads.txt", "1\n");
  std::vector<std::string> args = {"--format", "long", "3"};
  for (int i = 0; i < 200; ++i) {
    std::string name = numbered_file("g", i);
    // Each of the 200 files has three lines: a first y that repeats every 7 files, a fixed second
    // y, and a third y token starting with x.
    data.write(name, "1 " + std::to_string(i % 7) + "\n2 1.5e-3\n3 x" + std::to_string(i) + "\n");
    args.push_back(name);
  }
  process_result one = matrix([&] {
    auto a = args;
    a.insert(a.begin(), {"--threads", "1"});
    return a;
  }());
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* threads : {"2", "4"}) {
    auto a = args;
    a.insert(a.begin(), {"--threads", threads});
    process_result r = matrix(a);
    EXPECT_EQ(r.status, 0) << threads;
    // Only the first 200 characters of standard error are compared, so the report stays short if a
    // run prints many messages.
    EXPECT_EQ(r.err.substr(0, 200), "") << threads;
    EXPECT_TRUE(r.out == one.out) << threads << " threads print other values";
  }
}

// --- Bad input -------------------------------------------------------------

struct failure_row {
  const char* name;
  std::vector<std::string> args;
  int status;
  // The message must match byte for byte, line ends included.
  std::string err;  // exactly
  // Most failures print nothing on standard output; the --keep-going rows that succeed give their
  // output here.
  std::string out = "";
};

void PrintTo(const failure_row& row, std::ostream* os) { *os << row.name; }

// Deriving from matrix_output gives each case the up, down, flat and four files.
class bad_input : public matrix_output, public ::testing::WithParamInterface<failure_row> {};

TEST_P(bad_input, gets_its_message_and_status) {
  // open.xy opens a block comment it never closes, and empty.txt is a file list that names no
  // files.
  data.write("open.xy", "1 2\n/* never closed\n");
  data.write("empty.txt", "");
  process_result r = matrix(GetParam().args);
  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_EQ(r.out, GetParam().out);
}

const std::string counts_differ = "lagscan-matrix: Number of points in files needs to be the same\n";

// Errors in the files or the data end with status 1, errors in the arguments with status 2; both
// --keep-going rows that succeed report cannot-open files before count mismatches, and the count
// check measures the others against the first file or, with --against, against the reference.
INSTANTIATE_TEST_SUITE_P(
    cases, bad_input,
    ::testing::Values(
        failure_row{"missing_file", {"3", "up.xy", "missing.xy"}, 1, "lagscan-matrix: Cannot open file missing.xy\n"},
        failure_row{"missing_files_all_named",
                    {"3", "nope.xy", "up.xy", "sub/gone.xy"},
                    1,
                    "lagscan-matrix: Cannot open file nope.xy\nlagscan-matrix: Cannot open file sub\\gone.xy\n"},
        failure_row{"unclosed_comment_names_its_file",
                    {"3", "up.xy", "open.xy"},
                    1,
                    "lagscan-matrix: open.xy: Unclosed comment block\n"},
        failure_row{"counts_differ", {"3", "up.xy", "four.xy", "down.xy"}, 1,
                    counts_differ + "lagscan-matrix: four.xy has 4 values, not 3\n"},
        failure_row{"counts_differ_from_the_reference",
                    {"--against", "four.xy", "3", "up.xy", "four.xy", "down.xy"},
                    1,
                    counts_differ + "lagscan-matrix: up.xy has 3 values, not 4\nlagscan-matrix: down.xy has 3 values, not 4\n"},
        failure_row{"keep_going_leaves_out_what_differs",
                    {"--keep-going", "3", "up.xy", "four.xy", "missing.xy", "down.xy"},
                    0,
                    "lagscan-matrix: leaving out missing.xy (Cannot open file missing.xy)\n"
                    "lagscan-matrix: leaving out four.xy (4 values, not 3)\n",
                    "\tup.xy\tdown.xy\nup.xy\t1\t0.818181818\ndown.xy\t0.818181818\t1\n"},
        failure_row{"keep_going_with_a_comment_never_closed",
                    {"--keep-going", "--format", "long", "3", "open.xy", "up.xy", "down.xy"},
                    0,
                    "lagscan-matrix: leaving out open.xy (open.xy: Unclosed comment block)\n",
                    "up.xy\tdown.xy\t0.818181818\n"},
        failure_row{"keep_going_cannot_leave_out_the_reference",
                    {"--keep-going", "--against", "missing.xy", "3", "up.xy"},
                    1,
                    "lagscan-matrix: Cannot open file missing.xy\n"},
        failure_row{"keep_going_with_nothing_left",
                    {"--keep-going", "3", "missing.xy"},
                    1,
                    "lagscan-matrix: leaving out missing.xy (Cannot open file missing.xy)\n"
                    "lagscan-matrix: no files left to compare\n"},
        failure_row{"even_s", {"4", "up.xy"}, 2, "lagscan-matrix: s needs to be an odd number\n"},
        failure_row{"s_not_a_number", {"abc", "up.xy"}, 2, "lagscan-matrix: s needs to be an odd number\n"},
        failure_row{"negative_s", {"-3", "up.xy"}, 2, "lagscan-matrix: s needs to be a positive odd number\n"},
        failure_row{"s_too_large", {"1073741825", "up.xy"}, 2, "lagscan-matrix: s is too large\n"},
        failure_row{"bad_s_before_missing_files", {"2", "missing.xy"}, 2, "lagscan-matrix: s needs to be an odd number\n"},
        failure_row{"no_files", {"3"}, 2, "lagscan-matrix: no data files given\n"},
        failure_row{"empty_list", {"--files-from", "empty.txt", "3"}, 2, "lagscan-matrix: no data files given\n"},
        failure_row{"against_without_files", {"--against", "up.xy", "3"}, 2, "lagscan-matrix: no data files given\n"},
        failure_row{"missing_list", {"--files-from", "nolist.txt", "3", "up.xy"}, 1,
                    "lagscan-matrix: Cannot open file nolist.txt\n"},
        failure_row{"unknown_option", {"--bogus", "3", "up.xy"}, 2,
                    "lagscan-matrix: The following argument was not expected: --bogus\n"
                    "Run with --help for more information.\n"},
        failure_row{"no_arguments", {}, 2,
                    "lagscan-matrix: S is required\nRun with --help for more information.\n"},
        failure_row{"digits_out_of_range", {"--digits", "18", "3", "up.xy"}, 2,
                    "lagscan-matrix: --digits: Value 18 not in range 1 to 17\nRun with --help for more information.\n"},
        failure_row{"unknown_format", {"--format", "xml", "3", "up.xy"}, 2,
                    "lagscan-matrix: --format: xml not in {tsv,csv,long}\nRun with --help for more information.\n"},
        failure_row{"top_of_all_pairs_in_a_square_table", {"--top", "2", "--format", "tsv", "3", "up.xy"}, 2,
                    "lagscan-matrix: --top for all pairs lists each file's nearest in --format long\n"},
        failure_row{"rows_block_zero", {"--rows", "0/3", "3", "up.xy"}, 2,
                    "lagscan-matrix: --rows 0/3: give I/K, block I of K, with 1 <= I <= K\n"},
        failure_row{"rows_block_beyond_the_count", {"--rows", "4/3", "3", "up.xy"}, 2,
                    "lagscan-matrix: --rows 4/3: give I/K, block I of K, with 1 <= I <= K\n"},
        failure_row{"rows_not_a_fraction", {"--rows", "2", "3", "up.xy"}, 2,
                    "lagscan-matrix: --rows 2: give I/K, block I of K, with 1 <= I <= K\n"},
        failure_row{"rows_with_a_sign", {"--rows", "+1/2", "3", "up.xy"}, 2,
                    "lagscan-matrix: --rows +1/2: give I/K, block I of K, with 1 <= I <= K\n"},
        failure_row{"rows_with_against", {"--rows", "1/2", "--against", "up.xy", "3", "up.xy"}, 2,
                    "lagscan-matrix: --rows splits the table of all pairs; it does not go with --against\n"},
        failure_row{"rows_with_heatmap", {"--rows", "1/2", "--heatmap", "m.svg", "3", "up.xy"}, 2,
                    "lagscan-matrix: --heatmap draws the whole table; it does not go with --rows\n"},
        failure_row{"heatmap_with_against", {"--heatmap", "m.svg", "--against", "up.xy", "3", "up.xy"}, 2,
                    "lagscan-matrix: --heatmap draws all pairs; it does not go with --against\n"},
        failure_row{"clusters_with_against", {"--clusters", "2", "--against", "up.xy", "3", "down.xy"}, 2,
                    "lagscan-matrix: --clusters clusters all pairs; it does not go with --against\n"},
        failure_row{"tree_with_rows", {"--tree-out", "t.txt", "--rows", "1/2", "3", "up.xy", "down.xy"}, 2,
                    "lagscan-matrix: --tree-out needs the whole table; it does not go with --rows\n"},
        failure_row{"clusters_and_cluster_at", {"--clusters", "2", "--cluster-at", "0.5", "3", "up.xy"}, 2,
                    "lagscan-matrix: --clusters and --cluster-at cut the tree in two ways: give one\n"},
        failure_row{"clusters_out_without_a_cut", {"--clusters-out", "g.tsv", "3", "up.xy"}, 2,
                    "lagscan-matrix: --clusters-out writes groups: give --clusters K or --cluster-at T\n"},
        failure_row{"cluster_at_past_one", {"--cluster-at", "1.5", "3", "up.xy"}, 2,
                    "lagscan-matrix: --cluster-at: give a similarity from -1 to 1\n"},
        failure_row{"cluster_at_not_a_number", {"--cluster-at", "nan", "3", "up.xy"}, 2,
                    "lagscan-matrix: --cluster-at: give a similarity from -1 to 1\n"},
        failure_row{"more_groups_than_files", {"--clusters", "3", "3", "up.xy", "down.xy"}, 2,
                    "lagscan-matrix: --clusters 3: there are only 2 files\n"},
        failure_row{"clusters_zero", {"--clusters", "0", "3", "up.xy"}, 2,
                    "lagscan-matrix: --clusters: Value 0 not in range 1 to 1073741824\n"
                    "Run with --help for more information.\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(matrix_output, failed_run_leaves_no_output_file) {
  // four.xy's count differs, so the run fails, and neither the -o file nor the heat map may be
  // left behind.
  process_result r = matrix({"-o", "table.tsv", "--heatmap", "m.svg", "3", "up.xy", "four.xy"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(data.path() / "table.tsv"));
  EXPECT_FALSE(fs::exists(data.path() / "m.svg"));
  // A path whose directory does not exist cannot be written: status 1 and a message naming the
  // path as given.
  process_result unwritable = matrix({"-o", "no/such/dir/table.tsv", "3", "up.xy"});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err, "lagscan-matrix: cannot write no/such/dir/table.tsv\n");
}

}  // namespace
}  // namespace lagscan::testing
