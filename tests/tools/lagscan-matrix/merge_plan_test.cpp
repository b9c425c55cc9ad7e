// Which of merge's options make a plan, and each refusal's message and its
// order: parsed as merge parses them, planned without reading a part.
#include "tools/lagscan-matrix/merge_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/lagscan-matrix/plan_fixture.h"

namespace lagscan::matrix {
namespace {

// Parses args with merge's own option declarations, so each case sees the same settings that merge
// builds from the same words.
settings parsed(const std::vector<std::string>& args) { return parsed_by(declare_merge_options, args); }

// Stands in for the library's count of writers: when --threads is not given, the plan's threads
// come from here, so 6 is what the second test expects.
std::int32_t six_writers() { return 6; }
// Passed wherever the count must not be consulted, either because --threads was given or because
// the mode is --check. A call fails the test but still returns a usable count.
std::int32_t no_writers_asked() {
  ADD_FAILURE() << "the library's count asked for although it is not needed";
  return 1;
}

// The usage message of the plan's two steps for args and the listed parts,
// or "" when it is made.
std::string refusal(const std::vector<std::string>& args, const std::vector<std::string>& parts) {
  // Both steps run inside one lambda, so a refusal from either step is caught as one message. A
  // refusal from making the plan stops it before the parts are planned.
  return refusal_of([&] {
    merge_plan p = make_merge_plan(parsed(args));
    plan_merge_inputs(p, parts, &six_writers);
  });
}

struct refused_case {
  std::vector<std::string> args;
  std::vector<std::string> parts;
  std::string message;
};

TEST(MergePlan, RefusesEachFaultAloneAndInItsOrder) {
  const std::string report =
      "--report needs the files' values, which parts do not hold: run lagscan-matrix --report on the files or "
      "their packed set";
  // Each fault is tested alone. Where two faults meet, as --report with no parts, only the one
  // told first is expected. The last two cases hold no fault and expect "".
  const std::vector<refused_case> cases = {
      {{"--report", "r.html", "p"}, {"p"}, report},
      // --report is told before the parts are missing.
      {{"--report", "r.html"}, {}, report},
      {{}, {}, "no parts given"},
      {{"--check", "-o", "t"}, {}, "no parts given"},
      {{"--check", "-o", "t", "p"}, {"p"}, "--check writes no output: it goes with neither -o nor --digits"},
      {{"--check", "--digits", "9", "p"}, {"p"}, "--check writes no output: it goes with neither -o nor --digits"},
      {{"--min-similarity", "nan", "p"}, {"p"}, "--min-similarity: give a number"},
      {{"-o", "p", "p", "q"}, {"p", "q"}, "-o p is also an input: an output never overwrites an input"},
      {{"--files-from", "l", "--clusters-out", "l", "--min-similarity", "0.5", "p"}, {"p"},
       "--clusters-out l is also an input: an output never overwrites an input"},
      {{"--check", "p", "q"}, {"p", "q"}, ""},
      {{"-o", "t", "--digits", "17", "p"}, {"p"}, ""},
  };
  for (const refused_case& c : cases) {
    // Labels a failure with its args, since several cases share one message.
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(refusal(c.args, c.parts), c.message);
  }
}

TEST(MergePlan, HoldsTheModeAndTheMergesSettings) {
  merge_plan merge = make_merge_plan(parsed({"--digits", "12", "--min-similarity", "0.25", "--clusters-out", "g",
                                             "--threads", "3", "p"}));
  // The parts list is passed apart from args. The plan keeps it as given, here with one name that
  // args does not hold.
  plan_merge_inputs(merge, {"p", "listed"}, &no_writers_asked);
  EXPECT_EQ(merge.mode, merge_mode::merge);
  EXPECT_EQ(merge.parts, (std::vector<std::string>{"p", "listed"}));
  EXPECT_EQ(merge.settings.digits, 12);
  EXPECT_TRUE(merge.settings.least_given);
  EXPECT_EQ(merge.settings.least, 0.25);
  EXPECT_EQ(merge.settings.clusters_out, "g");
  EXPECT_EQ(merge.settings.threads, 3U);
  // No --threads here, so threads are taken from six_writers: 6.
  merge_plan all = make_merge_plan(parsed({"p"}));
  plan_merge_inputs(all, {"p"}, &six_writers);
  EXPECT_EQ(all.settings.threads, 6U);
  EXPECT_FALSE(all.settings.least_given);
  // In --check mode the count is not asked for, even without --threads.
  merge_plan check = make_merge_plan(parsed({"--check", "p"}));
  plan_merge_inputs(check, {"p"}, &no_writers_asked);
  EXPECT_EQ(check.mode, merge_mode::check);
}

}  // namespace
}  // namespace lagscan::matrix
