// --threads 0 means every processor, as the library's and the Python
// module's threads=0 do, in each of the program's commands: the same bytes
// as the default; below 0 and above 1024 are refused.
#include <string>
#include <vector>

#include "tools/lagscan-matrix/matrix_fixture.h"

namespace lagscan::testing {
namespace {

struct thread_face {
  const char* name;
  std::vector<std::string> before;  // the arguments before --threads
  std::vector<std::string> after;   // and after it
  std::string output;               // the file the command writes, or "" for standard output
};

void PrintTo(const thread_face& c, std::ostream* os) { *os << c.name; }

class thread_count_option : public matrix_command, public ::testing::WithParamInterface<thread_face> {
 protected:
  void SetUp() override {
    data.write("a.xy", "1 3\n2 1\n3 4\n4 1\n5 5\n");
    data.write("b.xy", "1 2\n2 7\n3 1\n4 8\n5 2\n");
    data.write("c.xy", "1 -1\n2 0\n3 2\n4 0.5\n5 9\n");
    ASSERT_EQ(matrix({"--tile", "1/1", "-o", "part-1", "3", "a.xy", "b.xy", "c.xy"}).status, 0);
  }

  // The command's output with the thread count given (or not, when empty).
  process_result run(const std::string& threads, std::string& written) {
    std::vector<std::string> args = GetParam().before;
    if (!threads.empty()) args.insert(args.end(), {"--threads", threads});
    args.insert(args.end(), GetParam().after.begin(), GetParam().after.end());
    process_result r = matrix(args);
    written = GetParam().output.empty() ? r.out : read_file(data.path() / GetParam().output);
    return r;
  }
};

TEST_P(thread_count_option, zero_means_every_processor_as_the_default_does) {
  std::string by_default, with_zero;
  process_result first = run("", by_default);
  ASSERT_EQ(first.status, 0) << first.err;
  process_result zero = run("0", with_zero);
  EXPECT_EQ(zero.status, 0) << zero.err;
  EXPECT_EQ(zero.err, "");
  EXPECT_FALSE(by_default.empty());
  EXPECT_TRUE(with_zero == by_default) << "--threads 0 gives other bytes";
}

TEST_P(thread_count_option, counts_below_0_and_above_1024_are_refused) {
  for (const char* count : {"-1", "1025"}) {
    std::string written;
    process_result r = run(count, written);
    EXPECT_EQ(r.status, 2) << count;
    const std::string says = std::string("--threads: Value ") + count + " not in range 0 to 1024";
    EXPECT_NE(r.err.find(says), std::string::npos) << count << ": " << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    faces, thread_count_option,
    ::testing::Values(thread_face{"all_pairs", {}, {"--digits", "17", "3", "a.xy", "b.xy", "c.xy"}, ""},
                      thread_face{"fast", {"--fast"}, {"--digits", "17", "3", "a.xy", "b.xy", "c.xy"}, ""},
                      thread_face{"merge", {"merge", "-o", "merged.tsv"}, {"part-1"}, "merged.tsv"},
                      thread_face{"pack", {"pack", "-o", "set.npy"}, {"a.xy", "b.xy", "c.xy"}, "set.npy"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace lagscan::testing
