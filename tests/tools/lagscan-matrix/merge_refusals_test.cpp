// Parts the merge refuses, each with a message naming the part or the tile
// at fault, the status of a failure and no output that looks complete: a
// missing, doubled, foreign, stale, damaged or crafted part, a threshold it
// cannot keep, and a bad tile.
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

// Each tile sees files of one count, but two tiles see different counts:
// the merge finds it.
TEST_F(tiled_run, merge_refuses_parts_of_files_of_different_counts) {
  std::vector<std::string> files = write_files(data, 4, 20, 4);
  data.write(files[3], "1 1\n2 2\n3 3\n");
  files[2] = files[3];  // block 2 of 2 holds files of 3 values, block 1 of 20
  for (const char* t : {"1/2", "2/2", "3/2"}) {
    process_result r = matrix(with({"--tile", t, "-o", std::string("p") + t[0], "3"}, files));
    EXPECT_EQ(r.status, std::string(t) == "2/2" ? 1 : 0) << t << r.err;
  }
  process_result r = matrix({"merge", "-o", "out.txt", "p1", "p3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lagscan-matrix: p3 does not belong with p1: values a file 3, not 20\n");
}

// The merge checks the whole set of parts before it writes anything.
TEST_F(tiled_run, merge_refuses_a_missing_doubled_or_foreign_part_and_writes_nothing) {
  const std::vector<std::string> files = write_files(data, 7, 16, 6);
  const std::vector<std::string> parts = run_tiles({"5"}, 2, files);  // part-2-3, part-2-2, part-2-1
  run_tiles({"--top", "2", "5"}, 1, files);                           // part-1-1
  data.write("old.txt", "an earlier result\n");
  std::string part = read_file(data.path() / "part-2-2");
  data.write("short", part.substr(0, part.size() - 8));
  data.write("long", part + "x");
  data.write("text", "1 2\n3 4\n");
  struct refusal {
    std::vector<std::string> parts;
    std::string message;
  };
  const std::vector<refusal> refusals = {
      {{"part-2-1", "part-2-3"}, "1 of 3 tiles have no part: --tile 2/2 (block 1 against block 2)"},
      {{"part-2-1", "part-2-2", "part-2-3", "part-2-2"}, "part-2-2 and part-2-2 are both tile 2/2 (block 1 against block 2)"},
      {{"part-2-1", "part-2-2", "part-1-1"}, "part-1-1 does not belong with part-2-1: blocks 1, not 2"},
      {{"part-2-1", "short", "part-2-3"}, "short: " + std::to_string(part.size() - 8) + " bytes, but its head makes " +
                                               std::to_string(part.size()) + " (cut short?)"},
      {{"part-2-1", "long", "part-2-3"},
       "long: " + std::to_string(part.size() + 1) + " bytes, but its head makes " + std::to_string(part.size())},
      {{"text", "part-2-1"}, "text: not a part of a tiled run (too short)"},
      {{"part-2-1", "gone", "part-2-3"}, "Cannot open file gone"},
  };
  for (const refusal& c : refusals) {
    process_result r = matrix(with({"merge", "-o", "old.txt"}, c.parts));
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err, "lagscan-matrix: " + c.message + "\n");
    EXPECT_EQ(read_file(data.path() / "old.txt"), "an earlier result\n") << c.message;
    EXPECT_FALSE(holds_a_temporary_file(data)) << c.message;
  }
  process_result r = matrix({"merge", "part-2-1", "part-2-3", "part-2-2", "-o", "old.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The merged file is text, with the system's line ends, as -o writes.
  EXPECT_EQ(with_lf_line_ends(read_file(data.path() / "old.txt")), matrix(with({"--format", "long", "5"}, files)).out);
}

// A part records what it read and how it computed: the values of its two
// blocks (a fingerprint), --center and the kernels' version. A part left
// from before the files changed, or computed another way, is refused with
// the tiles named, even when every part is whole and the names agree.
TEST_F(tiled_run, merge_refuses_stale_or_differently_computed_parts) {
  std::vector<std::string> files = write_files(data, 6, 16, 9);
  run_tiles({"5"}, 2, files);  // part-2-1 (1, 1), part-2-2 (1, 2), part-2-3 (2, 2)
  // A file of block 2 corrected under its name; only tile 3 computed again.
  data.write(files[4], "1 4\n2 1\n3 3\n4 1\n5 2\n6 0\n7 1\n8 2\n9 3\n10 1\n11 0\n12 2\n13 1\n14 3\n15 2\n16 1\n");
  ASSERT_EQ(matrix(with({"--tile", "3/2", "-o", "fresh-3", "5"}, files)).status, 0);
  ASSERT_EQ(matrix(with({"--center", "--tile", "1/2", "-o", "centred-1", "5"}, files)).status, 0);
  std::string older = read_file(data.path() / "part-2-1");
  older[7] = '1';
  data.write("older", older);
  older[7] = '2';
  data.write("unchecked", older);
  // The twelfth word of the head: the pairs' kernel version, before --fast's
  // Gram kernel and after this program's.
  std::string kernel = read_file(data.path() / "part-2-1");
  for (const auto& [name, version] : {std::pair{"kernel-1", std::uint64_t{1}}, std::pair{"kernel-3", std::uint64_t{3}}}) {
    kernel.replace(8 + 11 * 8, 8, std::string(reinterpret_cast<const char*>(&version), 8));
    data.write(name, kernel);
  }
  struct refusal {
    std::vector<std::string> parts;
    std::string message;
  };
  const std::vector<refusal> refusals = {
      {{"part-2-1", "part-2-2", "fresh-3"},
       "tiles 2/2 (block 1 against block 2) and 3/2 (block 2 against block 2) (part-2-2, fresh-3) read other values "
       "for block 2: the files changed between their runs; compute the stale tiles again"},
      {{"part-2-2", "part-2-3", "centred-1"}, "centred-1 does not belong with part-2-2: --center"},
      {{"centred-1", "part-2-2", "part-2-3"}, "part-2-2 does not belong with centred-1: without --center"},
      {{"older", "part-2-2", "part-2-3"},
       "older: a part of an older lagscan-matrix, without the fingerprints of its values: compute it again"},
      {{"part-2-2", "unchecked", "part-2-3"},
       "unchecked: a part of an older lagscan-matrix, without a checksum of its bytes: compute it again"},
      {{"part-2-2", "part-2-3", "kernel-1"},
       "kernel-1: a part of an older lagscan-matrix, whose pairs may differ in their last bits: compute it again"},
      {{"kernel-3", "part-2-2", "part-2-3"}, "kernel-3: a part of a newer lagscan-matrix: merge it with that version"},
  };
  for (const refusal& c : refusals) {
    process_result r = matrix(with({"merge"}, c.parts));
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "lagscan-matrix: " + c.message + "\n");
  }
  // Once the stale tile is computed again the parts merge to one run's bytes.
  ASSERT_EQ(matrix(with({"--tile", "2/2", "-o", "fresh-2", "5"}, files)).status, 0);
  process_result r = matrix({"merge", "part-2-1", "fresh-2", "fresh-3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, matrix(with({"--format", "long", "5"}, files)).out);
}

// merge --check reads each part alone, as merge does, for a resumed run:
// the whole ones listed as T/K and path, the others named, status 1.
TEST_F(tiled_run, merge_check_lists_the_whole_parts_and_names_the_others) {
  const std::vector<std::string> files = write_files(data, 5, 12, 3);
  run_tiles({"5"}, 2, files);
  std::string part = read_file(data.path() / "part-2-2");
  data.write("short", part.substr(0, part.size() - 8));
  process_result r = matrix({"merge", "--check", "part-2-3", "short", "gone", "part-2-1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "3/2\tpart-2-3\n1/2\tpart-2-1\n");
  EXPECT_EQ(r.err, "lagscan-matrix: short: " + std::to_string(part.size() - 8) + " bytes, but its head makes " +
                       std::to_string(part.size()) + " (cut short?)\nlagscan-matrix: Cannot open file gone\n");
  r = matrix({"merge", "--check", "part-2-1", "part-2-2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1/2\tpart-2-1\n2/2\tpart-2-2\n");
  r = matrix({"merge", "--check", "-o", "x", "part-2-1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "lagscan-matrix: --check writes no output: it goes with neither -o nor --digits\n");
}

// What a threshold cannot do, said before anything is written.
TEST_F(tiled_run, merge_refuses_thresholds_it_cannot_keep) {
  const std::vector<std::string> files = write_files(data, 5, 12, 8);
  const std::vector<std::string> sparse = run_tiles({"--min-similarity", "0.5", "5"}, 1, files);  // part-1-1
  ASSERT_EQ(matrix(with({"--tile", "1/1", "-o", "dense", "5"}, files)).status, 0);
  ASSERT_EQ(matrix(with({"--tile", "1/1", "--top", "2", "-o", "nearest", "5"}, files)).status, 0);
  ASSERT_EQ(matrix(with({"--tile", "2/2", "-o", "dense-2", "5"}, files)).status, 0);
  ASSERT_EQ(matrix(with({"--tile", "1/2", "--min-similarity", "0.5", "-o", "sparse-1", "5"}, files)).status, 0);
  struct refusal {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const std::vector<refusal> refusals = {
      {{"merge", "--min-similarity", "0.25", "part-1-1"}, 1,
       "the parts keep only the pairs at or above 0.5: --min-similarity cannot be lower"},
      {{"merge", "--min-similarity", "0.5", "nearest"}, 1,
       "the parts hold each file's --top nearest: --min-similarity and --clusters-out need parts of every pair"},
      {{"merge", "--clusters-out", "g.tsv", "dense"}, 1,
       "--clusters-out groups the pairs at or above --min-similarity T: give T"},
      {{"merge", "sparse-1", "dense-2"}, 1, "dense-2 does not belong with sparse-1: every pair, not --min-similarity 0.5"},
      {with({"--min-similarity", "0.5", "--top", "2", "5"}, files), 2,
       "--min-similarity keeps the pairs of all pairs' long form: it goes with none of --against, --top, --heatmap, "
       "clustering and another --format"},
      {with({"--min-similarity", "0.5", "--format", "tsv", "5"}, files), 2,
       "--min-similarity keeps the pairs of all pairs' long form: it goes with none of --against, --top, --heatmap, "
       "clustering and another --format"},
      {with({"--min-similarity", "nan", "5"}, files), 2, "--min-similarity: give a number"},
  };
  for (const refusal& c : refusals) {
    process_result r = matrix(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "lagscan-matrix: " + c.message + "\n");
  }
  EXPECT_FALSE(fs::exists(data.path() / "g.tsv"));
  EXPECT_FALSE(holds_a_temporary_file(data));
}

std::string word_bytes(std::uint64_t word) { return std::string(reinterpret_cast<const char*>(&word), 8); }

// A part's bytes: its head (its first ten words given, the other seven of
// a dense part computed as they are: zeros), then what follows it, then a
// word for the checksum (zero: the head's faults are told before it).
std::string part_bytes(std::vector<std::uint64_t> head, const std::string& rest) {
  std::string bytes = "LGSPART3";
  head.resize(17, 0);
  head[11] = 2;  // the pairs' kernel version
  for (std::uint64_t word : head) bytes.append(reinterpret_cast<const char*>(&word), 8);
  return bytes + rest + word_bytes(0);
}

// A head's numbers are checked against the file's size and the number of
// parts before anything of their size is taken: a crafted part of a few
// bytes gets its message at once, in little memory.
TEST_F(tiled_run, merge_refuses_a_crafted_part_without_taking_what_its_head_claims) {
  // files, blocks, R, C, count, S, fast, top, hash, names' bytes
  data.write("many-blocks", part_bytes({0, 1u << 16, 1, 1, 3, 3, 0, 0, 0, 0}, ""));
  data.write("many-files", part_bytes({std::uint64_t{1} << 40, 1, 1, 1, 3, 3, 0, 0, 0, 0}, ""));
  data.write("cut-short", part_bytes({std::uint64_t{1} << 20, 1, 1, 1, 3, 3, 0, 0, 0, 0}, ""));
  data.write("huge-body", part_bytes({std::uint64_t{1} << 33, 1, 1, 1, 3, 3, 0, 0, 0, 16}, "12345678abcdefgh"));
  data.write("huge-top", part_bytes({2, 1, 1, 1, 3, 3, 0, std::uint64_t{1} << 40, 0, 0}, ""));
  // Two names in 16 bytes: the first takes them all.
  data.write("names-run-out", part_bytes({2, 1, 1, 1, 3, 3, 0, 0, 0, 16}, word_bytes(8) + "abcdefgh" + word_bytes(0)));
  data.write("name-too-long", part_bytes({1, 1, 1, 1, 3, 3, 0, 0, 0, 16}, word_bytes(9) + "abcdefgh"));
  struct refusal {
    const char* part;
    std::string message;
  };
  const std::vector<refusal> refusals = {
      {"many-blocks", "2147516415 of 2147516416 tiles have no part: --tile 2/65536 (block 1 against block 2), "
                      "--tile 3/65536 (block 1 against block 3), --tile 4/65536 (block 1 against block 4), "
                      "--tile 5/65536 (block 1 against block 5), --tile 6/65536 (block 1 against block 6), "
                      "--tile 7/65536 (block 1 against block 7), --tile 8/65536 (block 1 against block 8), "
                      "--tile 9/65536 (block 1 against block 9), ..."},
      {"many-files", "many-files: its head is damaged"},
      {"cut-short", "cut-short: 152 bytes, but its head makes 4398042316952 (cut short?)"},
      {"huge-body", "huge-body: its head is damaged"},
      {"huge-top", "huge-top: its head is damaged"},
      {"names-run-out", "names-run-out: its names are damaged"},
      {"name-too-long", "name-too-long: its names are damaged"},
  };
  std::function<void()> in_little_memory;
#if !defined(_WIN32) && !defined(LAGSCAN_SANITIZE)
  // (The sanitizer reserves its shadow beyond any such limit: there the
  // refusals alone are checked.)
  // Far less than the old checks took for many-blocks (1 GiB for 2^14
  // blocks, 16 GiB for 2^16).
  in_little_memory = [] {
    const rlim_t bytes = rlim_t{512} << 20;
    struct rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
  };
#endif
  for (const refusal& c : refusals) {
    process_result r = matrix({"merge", c.part}, in_little_memory);
    EXPECT_EQ(r.status, 1) << c.part;
    EXPECT_EQ(r.out, "") << c.part;
    EXPECT_EQ(r.err, "lagscan-matrix: " + c.message + "\n");
  }
}

// A part carries the checksum of its bytes, so that one damaged on its way
// between nodes is refused, by merge and merge --check, rather than merged
// into other values: a byte changed in a name, in a value, in a list of
// nearest, in a kept pair's value, or in the checksum itself.
TEST_F(tiled_run, merge_refuses_a_part_whose_bytes_differ_from_its_checksum) {
  const std::vector<std::string> files = write_files(data, 7, 16, 18);
  struct damage {
    const char* name;
    std::vector<std::string> options;
    // Where the byte is changed, from the part's end (the checksum is its
    // last 8 bytes).
    std::size_t from_end;
  };
  const std::vector<damage> damages = {
      {"a_values_sign_byte", {"5"}, 9},
      {"a_values_lowest_byte", {"5"}, 16},
      {"the_checksum", {"5"}, 3},
      {"a_value_in_a_list_of_nearest", {"--top", "2", "5"}, 12},
      {"a_kept_pairs_value", {"--min-similarity", "-1", "5"}, 10},
  };
  for (const damage& c : damages) {
    const std::vector<std::string> parts = run_tiles(c.options, 2, files);
    ASSERT_EQ(matrix(with({"merge"}, parts)).status, 0) << c.name;
    std::string part = read_file(data.path() / "part-2-3");
    part[part.size() - c.from_end] ^= 0x10;
    data.write("part-2-3", part);
    process_result r = matrix(with({"merge"}, parts));
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "lagscan-matrix: part-2-3: its bytes do not match its checksum (damaged on the way?)\n") << c.name;
    r = matrix({"merge", "--check", "part-2-1", "part-2-3"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "1/2\tpart-2-1\n") << c.name;
    EXPECT_EQ(r.err, "lagscan-matrix: part-2-3: its bytes do not match its checksum (damaged on the way?)\n") << c.name;
  }
  // A name's byte in a tile off the diagonal, whose names the merge does
  // not otherwise read.
  const std::vector<std::string> parts = run_tiles({"5"}, 2, files);
  std::string part = read_file(data.path() / "part-2-2");
  const std::size_t name = part.find(files[5]);
  ASSERT_NE(name, std::string::npos);
  part[name + files[5].size() - 1] ^= 0x01;
  data.write("part-2-2", part);
  process_result r = matrix(with({"merge"}, parts));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lagscan-matrix: part-2-2: its bytes do not match its checksum (damaged on the way?)\n");
}

// Every list of nearest is checked before the first line is written, so
// that a damaged part late in the set prints nothing, on standard output
// too.
TEST_F(tiled_run, merge_checks_every_list_of_nearest_before_it_writes) {
  const std::vector<std::string> files = write_files(data, 7, 16, 12);
  const std::vector<std::string> parts = run_tiles({"--top", "2", "5"}, 2, files);
  // Tile 3, (2, 2): its first file's first entry names file 0, of block 1.
  std::string part = read_file(data.path() / "part-2-3");
  std::uint64_t names_bytes = 0;
  std::memcpy(&names_bytes, part.data() + 80, 8);
  const std::string zero = word_bytes(0);
  part.replace(static_cast<std::size_t>(144 + names_bytes), 8, zero);
  data.write("part-2-3", part);
  process_result r = matrix(with({"merge"}, parts));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "lagscan-matrix: part-2-3: its lists of nearest are damaged\n");
}

TEST_F(tiled_run, bad_tiles_are_usage_errors) {
  const std::vector<std::string> files = write_files(data, 3, 8, 7);
  struct usage {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<usage> usages = {
      {{"--tile", "7/3", "-o", "p"}, "--tile 7/3: give T/K, tile T of the K (K + 1) / 2 tiles of K blocks"},
      {{"--tile", "0/3", "-o", "p"}, "--tile 0/3: give T/K, tile T of the K (K + 1) / 2 tiles of K blocks"},
      {{"--tile", "2"}, "--tile 2: give T/K, tile T of the K (K + 1) / 2 tiles of K blocks"},
      {{"--tile", "1/2"}, "--tile writes a part for merge: give -o PART"},
      {{"--tile", "1/2", "-o", "p", "--rows", "1/2"}, "--tile goes with none of --against, --rows, --heatmap, --keep-going and clustering"},
      {{"--tile", "1/2", "-o", "p", "--keep-going"}, "--tile goes with none of --against, --rows, --heatmap, --keep-going and clustering"},
      {{"--tile", "1/2", "-o", "p", "--digits", "3"}, "--tile writes a part; merge writes the long form, with --digits"},
      {{"--tile", "1/2", "-o", "p", "--clusters", "2"},
       "--tile goes with none of --against, --rows, --heatmap, --keep-going and clustering"},
  };
  for (const usage& c : usages) {
    process_result r = matrix(with(with(c.args, {"3"}), files));
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err, "lagscan-matrix: " + c.message + "\n");
    EXPECT_FALSE(fs::exists(data.path() / "p"));
  }
  process_result r = matrix({"merge"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "lagscan-matrix: no parts given\n");
}

}  // namespace
}  // namespace lagscan::testing
