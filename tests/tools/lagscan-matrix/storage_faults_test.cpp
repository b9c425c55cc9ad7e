// What the storage does to a tiled run's outputs: merge, --tile and pack
// write as every output is written (output_file), refused over an input,
// devices and pipes written directly, a temporary file of a random name
// made only where no file is and removed at a signal; and limits on open
// files and on memory end in a result or a message, never a crash.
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

#ifndef _WIN32
// Merging K blocks never holds K parts open at once: a set of 12 blocks
// merges under a limit of 10 open files.
TEST_F(tiled_run, merge_opens_its_parts_in_turn) {
  const std::vector<std::string> files = write_files(data, 30, 6, 13);
  const std::vector<std::string> parts = run_tiles({"3"}, 12, files);
  process_result merged = matrix(with({"merge"}, parts), [] {
    struct rlimit limit{rlim_t{10}, rlim_t{10}};
    setrlimit(RLIMIT_NOFILE, &limit);
  });
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.err, "");
  EXPECT_EQ(merged.out, matrix(with({"--format", "long", "3"}, files)).out);
}
#endif

// merge's -o is refused over one of its parts, as a run's -o is over an
// input: status 2, the part as it was.
TEST_F(tiled_run, merge_refuses_an_output_that_is_one_of_its_parts) {
  const std::vector<std::string> files = write_files(data, 7, 16, 14);
  const std::vector<std::string> parts = run_tiles({"5"}, 2, files);
  const std::string before = read_file(data.path() / "part-2-1");
  process_result r = matrix(with({"merge", "-o", "part-2-1"}, parts));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "lagscan-matrix: -o part-2-1 is also an input: an output never overwrites an input\n");
  EXPECT_EQ(read_file(data.path() / "part-2-1"), before);
  data.write("list", "part-2-1\npart-2-2\npart-2-3\n");
  r = matrix({"merge", "-o", "list", "--files-from", "list"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "lagscan-matrix: -o list is also an input: an output never overwrites an input\n");
}

#ifndef _WIN32
// Storage that runs out while --center gives each packed row its own copy,
// inside the threads' loop, ends the run with "out of memory", not with
// std::terminate: a row of 2^27 values (1 GiB, a sparse file) in an address
// space of 1.4 GB, which holds the mapping but not the copy too.
TEST_F(tiled_run, storage_that_runs_out_while_centring_ends_in_a_message) {
#if defined(LAGSCAN_SANITIZE)
  GTEST_SKIP() << "the sanitizer reserves its shadow beyond an address-space limit; the optimised build runs this";
#endif
  // Padded as pack pads it, so that the row is used in place in the mapping.
  std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (1, 134217728), }";
  dict.append((64 - (10 + dict.size() + 1) % 64) % 64, ' ');
  const std::string header = npy_file(dict, 0);
  data.write("big.npy", header);
  fs::resize_file(data.path() / "big.npy", header.size() + (std::uintmax_t{1} << 30));
  data.write("big.names", "big.xy\n");
  process_result r = matrix({"--center", "-q", "--threads", "2", "3", "big.npy"}, [] {
    const rlim_t bytes = rlim_t{1400} << 20;
    struct rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "lagscan-matrix: out of memory\n");
}

// merge writes a pipe or a link to one directly, and follows no link that
// another program placed beside its output: its temporary file is made
// under a random name, only where no file is.
TEST_F(tiled_run, merge_writes_pipes_directly_and_follows_no_planted_link) {
  const std::vector<std::string> files = write_files(data, 7, 16, 16);
  const std::vector<std::string> parts = run_tiles({"5"}, 2, files);
  const std::string table = matrix(with({"merge"}, parts)).out;
  // A named pipe, read by another program (which gives up after 20 s).
  ASSERT_EQ(::mkfifo((data.path() / "pipe").string().c_str(), 0600), 0);
  std::string merge = "'" + std::string(LAGSCAN_MATRIX_EXE) + "' merge";
  for (const std::string& part : parts) merge += " " + part;
  process_result r = run_program(
      "/bin/sh", {"-c", "timeout 20 cat pipe > from-pipe.txt & " + merge + " -o pipe; status=$?; wait; exit $status"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(data.path() / "from-pipe.txt"), table);
  EXPECT_TRUE(fs::is_fifo(data.path() / "pipe"));
  // A link to the program's own standard output, a pipe here.
  fs::create_symlink("/proc/self/fd/1", data.path() / "out");
  r = run_program("/bin/sh", {"-c", merge + " -o out | cat > through-pipe.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(data.path() / "through-pipe.txt"), table);
  EXPECT_TRUE(fs::is_symlink(data.path() / "out"));
  // The name the old temporary file had, planted as a link to a victim.
  data.write("victim.txt", "not to be written\n");
  fs::create_symlink("victim.txt", data.path() / "all.txt.incomplete");
  r = matrix(with({"merge", "-o", "all.txt"}, parts));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(data.path() / "victim.txt"), "not to be written\n");
  EXPECT_EQ(read_file(data.path() / "all.txt"), table);
}

// A file size limit (ulimit -f) reached while merge writes is a full disk:
// not a death by SIGXFSZ (status 153) that leaves the output's temporary
// file and the writers' pieces, but the message naming the output the user
// gave (never a writer's piece, OUTPUT.row-R), status 1, nothing left.
TEST_F(tiled_run, merge_past_the_file_size_limit_names_its_output_and_leaves_nothing) {
  const std::vector<std::string> files = write_files(data, 60, 16, 19);
  const std::vector<std::string> parts = run_tiles({"5"}, 3, files);
  const std::string table = matrix(with({"merge"}, parts)).out;
  // Block row 1 alone (a writer's piece) passes the limit.
  ASSERT_GT(table.size(), std::size_t{40} << 10);
  data.write("big.out", "an earlier result\n");
  for (const char* writers : {"1", "3"}) {
    process_result r = matrix(with({"merge", "--threads", writers, "-o", "big.out"}, parts), [] {
      const rlim_t bytes = rlim_t{16} << 10;
      struct rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(r.status, 1) << writers << " writers";
    EXPECT_EQ(r.err, "lagscan-matrix: cannot write big.out\n") << writers << " writers";
    EXPECT_EQ(read_file(data.path() / "big.out"), "an earlier result\n") << writers << " writers";
    EXPECT_FALSE(holds_a_temporary_file(data)) << writers << " writers";
  }
}

// A .npy's head is written again with the count once the pairs are out: a
// pipe cannot take that, and its reader would be told a shape of (0,).
// merge refuses it before it opens the pipe (which would wait for a reader:
// here there is none) or reads a part.
TEST_F(tiled_run, merge_refuses_a_npy_to_a_pipe_before_writing) {
  const std::vector<std::string> files = write_files(data, 7, 16, 20);
  const std::vector<std::string> parts = run_tiles({"5"}, 2, files);
  ASSERT_EQ(::mkfifo((data.path() / "pipe.npy").string().c_str(), 0600), 0);
  process_result r = matrix(with({"merge", "-o", "pipe.npy"}, parts));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "lagscan-matrix: cannot write pipe.npy: a .npy is written into a file, not a pipe or a device\n");
  EXPECT_TRUE(fs::is_fifo(data.path() / "pipe.npy"));
}

// Stopped by SIGTERM (as a Slurm time limit stops it) while it writes, merge
// leaves no temporary file behind.
TEST_F(tiled_run, merge_stopped_by_a_signal_leaves_no_temporary_file) {
  // A packed set of 3000 files of 4 values: one part of 4.5 million pairs,
  // whose merge takes seconds.
  const std::size_t rows = 3000;
  std::string bytes = npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (3000, 4), }", 0);
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::string names;
  for (std::size_t i = 0; i < rows; ++i) {
    for (int k = 0; k < 4; ++k) {
      const double v = value(rng);
      bytes.append(reinterpret_cast<const char*>(&v), 8);
    }
    names += numbered_file("f", i) + "\n";
  }
  data.write("set.npy", bytes);
  data.write("set.names", names);
  ASSERT_EQ(matrix({"--tile", "1/1", "-o", "part", "--threads", "2", "1", "set.npy"}).status, 0);
  auto folder_names = [this] {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(data.path())) found.insert(entry.path().filename().string());
    return found;
  };
  const auto before = folder_names();
  const std::string folder_path = data.path().string();
  process_result r = matrix({"merge", "-o", "all.txt", "part"}, [folder_path] {
    // A helper waits until the temporary file is there (20 s at most), then
    // stops the program.
    const pid_t program = ::getpid();
    if (::fork() != 0) return;
    for (int look = 0; look < 4000; ++look) {
      bool found = false;
      if (DIR* dir = ::opendir(folder_path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
          const std::size_t length = std::strlen(entry->d_name);
          found = found || (length > 4 && std::strcmp(entry->d_name + length - 4, ".tmp") == 0);
        }
        ::closedir(dir);
      }
      if (found) break;
      ::usleep(5000);
    }
    ::kill(program, SIGTERM);
    ::_exit(0);
  });
  EXPECT_EQ(r.status, -1) << "ended by its signal: " << r.err;
  EXPECT_EQ(folder_names(), before);
}
#endif

}  // namespace
}  // namespace lagscan::testing
