// Tiled runs merged, as users run them: the parts of every tile (--tile
// T/K), merged, are the single run's bytes in every form, exact and --fast,
// by one writer or several, as text or a .npy; a tile reads only its own
// blocks' files.
#include <gtest/gtest.h>

#include <algorithm>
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

struct tile_case {
  const char* name;
  std::vector<std::string> options;  // of the tiles and the single run
  std::vector<std::string> merge_options;
};

void PrintTo(const tile_case& c, std::ostream* os) { *os << c.name; }

class tiles : public tiled_run, public ::testing::WithParamInterface<tile_case> {};

// 600 files: blocks of 600 / K cut the 256-file tiles of --fast's grid
// anywhere, and a pair's bits must not depend on where.
TEST_P(tiles, merged_parts_are_the_single_runs_bytes) {
  const std::vector<std::string> files = write_files(data, 600, 40, 25);
  std::vector<std::string> single = with(with(GetParam().options, {"--format", "long"}), GetParam().merge_options);
  process_result whole = matrix(with(with(single, {"--threads", "2", "7"}), files));
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (int blocks : {1, 4, 5}) {
    std::vector<std::string> parts = run_tiles(with(GetParam().options, {"7"}), blocks, files);
    process_result merged = matrix(with(with({"merge"}, GetParam().merge_options), parts));
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.err, "");
    EXPECT_TRUE(merged.out == whole.out) << blocks << " blocks merge to other bytes than one run";
    // Several writers, one block row each, joined in order: the same bytes.
    process_result written = matrix(with(with({"merge", "-o", "merged.txt", "--threads", "3"}, GetParam().merge_options), parts));
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_TRUE(with_lf_line_ends(read_file(data.path() / "merged.txt")) == whole.out)
        << blocks << " blocks merged by 3 writers to other bytes than one run";
    for (const fs::directory_entry& entry : fs::directory_iterator(data.path())) {
      EXPECT_EQ(entry.path().filename().string().find(".row-"), std::string::npos) << entry.path() << " left beside the output";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    forms, tiles,
    ::testing::Values(tile_case{"every_pair", {}, {}}, tile_case{"every_pair_fast", {"--fast"}, {"--digits", "17"}},
                      tile_case{"nearest", {"--top", "4"}, {"--digits", "17"}},
                      tile_case{"nearest_fast", {"--fast", "--top", "3"}, {}},
                      tile_case{"more_nearest_than_files_in_a_block", {"--fast", "--top", "200"}, {"--digits", "17"}},
                      // Sparse parts, and a threshold the merge applies to
                      // parts of every pair; NaN pairs are never kept.
                      tile_case{"pairs_at_or_above_a_threshold", {"--min-similarity", "0.5"}, {}},
                      tile_case{"pairs_at_or_above_a_threshold_fast", {"--fast", "--min-similarity", "0.9"}, {"--digits", "17"}},
                      tile_case{"threshold_in_the_merge", {}, {"--min-similarity", "-0.2"}}),
    [](const auto& row) { return std::string(row.param.name); });

#ifndef _WIN32
// Each writer's piece is a temporary file that a signal removes, and the
// process records few such paths (Windows records none): a merge of more
// block rows than that, asked for as many writers, writes in rounds rather
// than failing for want of one.
TEST_F(tiled_run, more_block_rows_than_recorded_temporary_files_merge_in_rounds) {
  const std::vector<std::string> files = write_files(data, 60, 20, 7);
  process_result whole = matrix(with({"--format", "long", "--threads", "2", "3"}, files));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::vector<std::string> parts = run_tiles({"3"}, 10, files);
  for (const char* writers : {"10", "4"}) {
    process_result merged = matrix(with({"merge", "-o", "merged.txt", "--threads", writers}, parts));
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.err, "");
    EXPECT_TRUE(read_file(data.path() / "merged.txt") == whole.out) << writers << " writers wrote other bytes";
    EXPECT_FALSE(holds_a_temporary_file(data));
  }
}
#endif

// A tile's task holds its two blocks only: the files of other blocks are
// neither read nor needed, and a bad file of its own is named.
TEST_F(tiled_run, a_tile_reads_only_the_files_of_its_two_blocks) {
  std::vector<std::string> files = write_files(data, 9, 20, 3);
  files[7] = "missing.xy";  // in block 3 of 3
  process_result r = matrix(with({"--tile", "2/3", "-o", "part", "5"}, files));  // blocks 1 and 2
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  r = matrix(with({"--tile", "3/3", "-o", "part3", "5"}, files));  // blocks 1 and 3
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lagscan-matrix: Cannot open file missing.xy\n");
  EXPECT_FALSE(fs::exists(data.path() / "part3"));
}

// A --top beyond the files is clamped to them in the part: each list holds
// the files there are, not 2^30 entries of padding (48 GiB for three
// files), and the merge prints what one run prints.
TEST_F(tiled_run, a_top_beyond_the_files_is_clamped_in_the_part) {
  const std::vector<std::string> files = write_files(data, 5, 16, 21);
  const std::string single = matrix(with({"--top", "1073741824", "5"}, files)).out;
  ASSERT_EQ(std::count(single.begin(), single.end(), '\n'), 20);  // 5 files, 4 others each
  for (int blocks : {1, 2}) {
    const std::vector<std::string> parts = run_tiles({"--top", "1073741824", "5"}, blocks, files);
    process_result merged = matrix(with({"merge"}, parts));
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, single) << blocks << " blocks";
  }
  // One block: the head (8 + 17 words), the names, 5 lists of 4 (position,
  // value) and the checksum.
  std::uintmax_t names = 0;
  for (const std::string& name : files) names += 8 + name.size();
  EXPECT_EQ(fs::file_size(data.path() / "part-1-1"), 8 + 17 * 8 + names + 5 * 4 * 16 + 8);
}

// The merge's other outputs at scale: the pairs as a .npy of (i, j, value)
// records, and the groups of the pairs at or above T (connected components)
// in --clusters-out's layout. The four files of examples/ at 0.95: dip-flat,
// falling-flat and flat-rising, one group whose file of most pairs is flat.
TEST_F(tiled_run, merge_writes_a_npy_of_the_pairs_and_their_groups) {
  const std::vector<std::string> files = {"dip.xy", "falling.xy", "flat.xy", "rising.xy"};
  data.write("dip.xy", "0 3\n0.5 1\n1 3\n");
  data.write("falling.xy", "0 3\n0.5 2\n1 1\n");
  data.write("flat.xy", "0 1\n0.5 1\n1 1\n");
  data.write("rising.xy", "0 1\n0.5 2\n1 3\n");
  std::vector<std::string> parts = run_tiles({"--min-similarity", "0.95", "3"}, 2, files);
  process_result r = matrix(with({"merge", "-o", "pairs.npy", "--clusters-out", "groups.tsv"}, parts));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string npy = read_file(data.path() / "pairs.npy");
  ASSERT_EQ(npy.size(), 192u + 3 * 24);
  EXPECT_EQ(npy.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  EXPECT_NE(npy.find("{'descr': [('i', '<u8'), ('j', '<u8'), ('value', '<f8')], 'fortran_order': False, 'shape': (3,), }"),
            std::string::npos);
  EXPECT_EQ(npy[191], '\n');
  // The records: the single run's sparse long form, to the bit.
  const std::string whole = matrix(with({"--min-similarity", "0.95", "--digits", "17", "3"}, files)).out;
  const std::vector<std::pair<std::size_t, std::size_t>> pairs = {{0, 2}, {1, 2}, {2, 3}};
  std::string lines;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    std::uint64_t record[3];
    std::memcpy(record, npy.data() + 192 + 24 * k, sizeof record);
    EXPECT_EQ(record[0], pairs[k].first);
    EXPECT_EQ(record[1], pairs[k].second);
    double value = 0;
    std::memcpy(&value, &record[2], sizeof value);
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    lines += files[pairs[k].first] + "\t" + files[pairs[k].second] + "\t" + text + "\n";
  }
  EXPECT_EQ(lines, whole);
  EXPECT_EQ(with_lf_line_ends(read_file(data.path() / "groups.tsv")),
            "file\tcluster\tsize\trepresentative\n"
            "dip.xy\t1\t4\tflat.xy\nfalling.xy\t1\t4\tflat.xy\nflat.xy\t1\t4\tflat.xy\nrising.xy\t1\t4\tflat.xy\n");
  // Two writers, each with groups of its own block row: the same bytes.
  r = matrix(with({"merge", "--threads", "2", "-o", "pairs-2.npy", "--clusters-out", "groups-2.tsv"}, parts));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(data.path() / "pairs-2.npy"), npy);
  EXPECT_EQ(read_file(data.path() / "groups-2.tsv"), read_file(data.path() / "groups.tsv"));
  // Above the ramps' pair alone: flat's pairs at 0.98 and 0.95 are gone.
  r = matrix(with({"merge", "--min-similarity", "0.98", "--clusters-out", "groups.tsv"}, parts));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(with_lf_line_ends(read_file(data.path() / "groups.tsv")),
            "file\tcluster\tsize\trepresentative\n"
            "dip.xy\t1\t2\tdip.xy\nflat.xy\t1\t2\tdip.xy\nfalling.xy\t2\t1\tfalling.xy\nrising.xy\t3\t1\trising.xy\n");
}

// K >= 1414 has tiles numbered past 999999; each of them must be a tile a
// task can run (here of empty blocks: 3 files in 1414 blocks).
TEST_F(tiled_run, the_last_tiles_of_many_blocks_can_be_run) {
  const std::vector<std::string> files = write_files(data, 3, 8, 11);
  for (const char* tile : {"1000405/1414", "1000000/1414"}) {
    process_result r = matrix(with({"--tile", tile, "-o", "p", "3"}, files));
    EXPECT_EQ(r.status, 0) << tile << ": " << r.err;
    EXPECT_EQ(r.err, "") << tile;
    EXPECT_TRUE(fs::exists(data.path() / "p")) << tile;
    fs::remove(data.path() / "p");
  }
  process_result r = matrix(with({"--tile", "1/4294967296", "-o", "p", "3"}, files));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "lagscan-matrix: --tile 1/4294967296: give T/K, tile T of the K (K + 1) / 2 tiles of K blocks\n");
}

// More blocks than files: the tiles of empty blocks hold no pairs, and the
// merge still joins the rest into the whole output.
TEST_F(tiled_run, more_blocks_than_files_merge_to_the_whole_output) {
  const std::vector<std::string> files = write_files(data, 3, 10, 9);
  for (const std::vector<std::string>& options : {std::vector<std::string>{"5"}, {"--top", "1", "--fast", "5"}}) {
    const std::vector<std::string> parts = run_tiles(options, 5, files);
    process_result merged = matrix(with({"merge"}, parts));
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, matrix(with(with({"--format", "long"}, options), files)).out);
  }
}

// A file whose sums overflow lies outside --fast's domain: one run forms its
// pairs by the exact path, and so must the tiles that hold it.
TEST_F(tiled_run, files_outside_the_fast_domain_merge_to_the_single_runs_bytes) {
  std::vector<std::string> files = write_files(data, 8, 30, 10);
  std::string huge;
  for (int i = 0; i < 30; ++i) huge += std::to_string(i) + " " + (i % 3 ? "1e153" : "-1e153") + "\n";
  data.write(files[5], huge);
  const std::vector<std::string> options = {"--fast", "--top", "3", "101"};
  process_result whole = matrix(with(with({"--format", "long", "--digits", "17"}, options), files));
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_NE(whole.err.find(files[5] + ": its values are too large"), std::string::npos) << whole.err;
  for (int blocks : {2, 3}) {
    std::vector<std::string> parts;
    for (int t = 1; t <= blocks * (blocks + 1) / 2; ++t) {
      parts.push_back("o" + std::to_string(blocks) + "-" + std::to_string(t));
      process_result r =
          matrix(with(with({"--tile", std::to_string(t) + "/" + std::to_string(blocks), "-o", parts.back()}, options), files));
      EXPECT_EQ(r.status, 0) << r.err;
    }
    process_result merged = matrix(with({"merge", "--digits", "17"}, parts));
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_TRUE(merged.out == whole.out) << blocks << " blocks: other bytes than one run";
  }
}

// "pack" and "merge" name commands only as the first word: after S they
// are files as before.
TEST_F(tiled_run, files_named_like_the_commands_are_still_files) {
  data.write("merge", "1 1\n2 5\n3 2\n");
  data.write("pack", "1 4\n2 1\n3 3\n");
  process_result r = matrix({"--format", "long", "3", "merge", "pack"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "merge\tpack\t" + lagscan_value("merge", "pack", "3") + "\n");
}

}  // namespace
}  // namespace lagscan::testing
