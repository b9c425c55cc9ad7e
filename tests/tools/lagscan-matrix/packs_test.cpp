// Packed sets, as users run them: a packed set stands for its files
// anywhere, a damaged or mismatched one is refused with a message naming
// it, and pack writes its two files together or not at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/lagscan-matrix/tiles_fixture.h"

#ifndef _WIN32
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace lagscan::testing {
namespace {

// Packs the files from the sixth on into set.npy, then checks that naming the set in their place,
// after the first five loose files, gives the same bytes as naming all the files, for several
// forms of the run and for tiles merged afterwards.
TEST_F(tiled_run, a_packed_set_stands_for_its_files) {
  const std::vector<std::string> files = write_files(data, 30, 25, 8);
  // A pack that succeeds writes nothing on standard output or standard error; set.names is written
  // beside set.npy.
  process_result packed = matrix(with({"pack", "-o", "set.npy"}, std::vector<std::string>(files.begin() + 5, files.end())));
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.out, "");
  EXPECT_EQ(packed.err, "");
  std::string list;
  // The expected names file holds each packed file's name on a line of its own, each ending in
  // "\n", in the order they were given to pack.
  for (std::size_t i = 5; i < files.size(); ++i) list += files[i] + "\n";
  EXPECT_EQ(read_file(data.path() / "set.names"), list);
  // mixed lists the same files in the same order as files: files[0] to files[4] as text, then the
  // set, which stands for files[5] onward.
  const std::vector<std::string> mixed = with(std::vector<std::string>(files.begin(), files.begin() + 5), {"set.npy"});
  // Each option list ends with S, 9, and its first word labels a failure; --against names
  // files[0], a loose file, while the rest may come from the set.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"9"}, {"--fast", "--format", "long", "--digits", "17", "9"}, {"--top", "3", "9"},
        {"--against", files[0], "--fast", "9"}, {"--center", "--format", "long", "9"}}) {
    process_result text = matrix(with(options, files));
    process_result from_set = matrix(with(options, mixed));
    EXPECT_EQ(from_set.status, 0) << from_set.err;
    EXPECT_EQ(from_set.err, "");
    // EXPECT_TRUE with == means a failure prints only the message naming the option, not both
    // outputs in full.
    EXPECT_TRUE(from_set.out == text.out) << options[0] << ": the packed set prints other bytes";
  }
  // Tiles made from the mixed inputs and merged at 17 digits must equal the single run's long form
  // at 17 digits over the text files.
  const std::vector<std::string> parts = run_tiles({"--fast", "9"}, 3, mixed);
  EXPECT_EQ(matrix(with({"merge", "--digits", "17"}, parts)).out,
            matrix(with({"--fast", "--format", "long", "--digits", "17", "9"}, files)).out);
}

// A set is named as any data file is: "\" separates folders too, for the
// set and its names beside it, whether it is packed or read.
TEST_F(tiled_run, a_packed_set_named_with_backslashes_is_found) {
  const std::vector<std::string> files = write_files(data, 4, 12, 10);
  fs::create_directory(data.path() / "sub");
  // The C++ literal is sub\set.npy, with one backslash; the set must land in the sub folder, and
  // its names file must sit beside it.
  process_result packed = matrix(with({"pack", "-o", "sub\\set.npy"}, files));
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_TRUE(fs::exists(data.path() / "sub" / "set.npy"));
  EXPECT_TRUE(fs::exists(data.path() / "sub" / "set.names"));
  const process_result text = matrix(with({"--format", "long", "5"}, files));
  // Both spellings of the path must find the same set and its names, and print what the text files
  // print.
  for (const char* set : {"sub\\set.npy", "sub/set.npy"}) {
    process_result r = matrix({"--format", "long", "5", set});
    EXPECT_EQ(r.status, 0) << set << ": " << r.err;
    EXPECT_EQ(r.err, "") << set;
    EXPECT_EQ(r.out, text.out) << set;
  }
}

TEST_F(tiled_run, a_damaged_or_mismatched_packed_set_is_refused) {
  // A valid header for a set of 2 rows of 3 little-endian doubles; each damaged case below changes
  // one thing about it.
  const std::string good = "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), }";
  // whole is the byte size of the set built from the good header with 6 values, the 2 x 3 that its
  // shape asks for; 5 or 7 values make the size mismatch messages.
  const std::string whole = std::to_string(npy_file(good, 6).size());
  struct damage {
    std::string bytes;
    std::string names;
    std::string message;
  };
  // An empty names string means no names file is written at all. The too-large shape is refused
  // with its own message although no names file exists, so the shape is judged before the names
  // are read.
  const std::vector<damage> damages = {
      {"x1 2\n", "a\nb\n", "set.npy: not a .npy file (no numpy magic at its start)"},
      {npy_file(good, 6, 2), "a\nb\n", "set.npy: its .npy version is 2.0, not 1.0"},
      {npy_file(good, 5), "a\nb\n",
       "set.npy: it has " + std::to_string(npy_file(good, 5).size()) + " bytes, but its header and shape (2, 3) make " + whole},
      {npy_file(good, 7), "a\nb\n",
       "set.npy: it has " + std::to_string(npy_file(good, 7).size()) + " bytes, but its header and shape (2, 3) make " + whole},
      {npy_file("{'descr': '>f8', 'fortran_order': False, 'shape': (2, 3), }", 6), "a\nb\n",
       "set.npy: it holds '>f8' values, not little-endian doubles ('<f8')"},
      {npy_file("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 3), }", 3), "a\nb\n",
       "set.npy: it holds '<f4' values, not little-endian doubles ('<f8')"},
      {npy_file("{'descr': '<f8', 'fortran_order': True, 'shape': (2, 3), }", 6), "a\nb\n",
       "set.npy: its fortran_order is True, not False"},
      {npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (6,), }", 6), "a\nb\n",
       "set.npy: its shape is (6,), not (files, values)"},
      {npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (1, 2, 3), }", 6), "a\nb\n",
       "set.npy: its shape is (1, 2, 3), not (files, values)"},
      {npy_file("{'descr': '<f8', 'fortran_order': False}", 6), "a\nb\n", "set.npy: its header gives no 'shape'"},
      {npy_file("{'descr': '<f8', 'descr': '<f8', 'fortran_order': False, 'shape': (2, 3)}", 6), "a\nb\n",
       "set.npy: its header gives 'descr' twice"},
      {npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), 'x': 1}", 6), "a\nb\n",
       "set.npy: its header holds an unknown key 'x'"},
      {npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3)} junk", 6), "a\nb\n",
       "set.npy: its header holds more than its dict"},
      {npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3x), }", 6), "a\nb\n",
       "set.npy: its header's 'shape' cannot be read"},
      {npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (0, 1073741825), }", 0), "",
       "set.npy: its shape (0, 1073741825) is too large"},
      {npy_file(good, 6), "a\n", "set.names holds 1 names, but set.npy holds 2 rows"},
      {npy_file(good, 6), "a\nb\nc\n", "set.names holds 3 names, but set.npy holds 2 rows"},
      {npy_file(good, 6), "a\n\nb\n", "set.names: line 2 names no file"},
      {npy_file(good, 6), "a\r\nb\rc\r\n", "set.names: line 2 holds a carriage return in its name"},
      {npy_file(good, 6), "", "Cannot open file set.names"},
  };
  // Each damage is tried twice: as a plain run, and as a tile writing the part file "part".
  for (const damage& c : damages) {
    data.write("set.npy", c.bytes);
    // The names are removed first so that a names file left by the previous case cannot be read in
    // this one.
    fs::remove(data.path() / "set.names");
    if (!c.names.empty()) data.write("set.names", c.names);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"3", "set.npy"}, {"--tile", "1/1", "-o", "part", "3", "set.npy"}}) {
      process_result r = matrix(args);
      // Every refusal exits with status 1, prints nothing on standard output, and puts one line on
      // standard error: the program's name, then the message.
      EXPECT_EQ(r.status, 1) << c.message;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "lagscan-matrix: " + c.message + "\n");
      // The tile run must refuse before it creates its part file.
      EXPECT_FALSE(fs::exists(data.path() / "part"));
    }
  }
  // A header padded with blanks, as numpy pads it, and rows of 1 2 4 and
  // 3 1 2: the values of the text files.
  std::string bytes = npy_file(good + std::string(63, ' '), 0);
  // The header is padded and gives no values of its own; each double's 8 bytes are then appended
  // as stored in memory, making rows 1 2 4 and 3 1 2.
  for (double value : {1.0, 2.0, 4.0, 3.0, 1.0, 2.0}) bytes.append(reinterpret_cast<const char*>(&value), 8);
  data.write("set.npy", bytes);
  data.write("set.names", "a.xy\nb.xy\n");
  // a.xy and b.xy hold the same values as the two rows, so the expected value can be computed from
  // the text files.
  data.write("a.xy", "0 1\n1 2\n2 4\n");
  data.write("b.xy", "0 3\n1 1\n2 2\n");
  process_result r = matrix({"--format", "long", "3", "set.npy"});
  EXPECT_EQ(r.status, 0) << r.err;
  // One long-form line: the two names from set.names, then their value, separated by tabs.
  EXPECT_EQ(r.out, "a.xy\tb.xy\t" + lagscan_value("a.xy", "b.xy", "3") + "\n");
}

// Each refusal must leave the earlier set.npy byte for byte and no temporary file; only
// --keep-going turns a mismatched file into a note and a set without it.
TEST_F(tiled_run, pack_refuses_what_it_cannot_pack_and_leaves_no_set) {
  data.write("a.xy", "1 1\n2 2\n3 4\n");
  // b.xy has 2 values against a.xy's 3, so the two cannot share a set.
  data.write("b.xy", "1 1\n2 2\n");
  data.write("set.npy", "an earlier set");
  struct refusal {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Usage faults (no -o, no files) exit with status 2, while failures while packing exit with 1.
  // The mismatch message spans two lines, and each line carries the program's prefix.
  const std::vector<refusal> refusals = {
      {{"pack", "-o", "set.npy", "a.xy", "gone.xy"}, 1, "Cannot open file gone.xy"},
      {{"pack", "-o", "set.npy", "a.xy", "b.xy"}, 1, "Number of points in files needs to be the same\n"
                                                     "lagscan-matrix: b.xy has 2 values, not 3"},
      {{"pack", "-o", "set.txt", "a.xy"}, 1, "a packed set's name ends in .npy, unlike set.txt"},
      {{"pack", "a.xy"}, 2, "--output is required\nRun with --help for more information."},
      {{"pack", "-o", "set.npy"}, 2, "no data files given"},
  };
  for (const refusal& c : refusals) {
    process_result r = matrix(c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.err, "lagscan-matrix: " + c.message + "\n");
    EXPECT_EQ(read_file(data.path() / "set.npy"), "an earlier set");
    EXPECT_FALSE(holds_a_temporary_file(data)) << c.message;
  }
  // With --keep-going, b.xy is left out with a note on standard error, and the names file lists
  // a.xy alone.
  process_result r = matrix({"pack", "--keep-going", "-o", "set.npy", "a.xy", "b.xy"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "lagscan-matrix: leaving out b.xy (2 values, not 3)\n");
  EXPECT_EQ(read_file(data.path() / "set.names"), "a.xy\n");
}

// A packed set's names are an input too, and pack's two outputs are
// checked before either is replaced.
TEST_F(tiled_run, a_packed_sets_names_are_an_input_and_packs_outputs_are_replaced_together) {
  const std::vector<std::string> files = write_files(data, 4, 12, 15);
  ASSERT_EQ(matrix(with({"pack", "-o", "set.npy"}, files)).status, 0);
  const std::string names = read_file(data.path() / "set.names");
  const std::string rows = read_file(data.path() / "set.npy");
  // Reading set.npy reads set.names too, so an output onto set.names is refused with status 2 and
  // the names stay as they are.
  process_result r = matrix({"-q", "-o", "set.names", "3", "set.npy"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "lagscan-matrix: -o set.names is also an input: an output never overwrites an input\n");
  EXPECT_EQ(read_file(data.path() / "set.names"), names);
  // The rows cannot be replaced: the names stay as they were too.
  make_read_only(data.path() / "set.npy");
  r = matrix(with({"pack", "-o", "set.npy"}, std::vector<std::string>(files.begin(), files.begin() + 2)));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lagscan-matrix: cannot write set.npy\n");
  EXPECT_EQ(read_file(data.path() / "set.names"), names);
  EXPECT_EQ(read_file(data.path() / "set.npy"), rows);
}

}  // namespace
}  // namespace lagscan::testing
