// x grids: axes told apart beyond the tolerance and not within it, and
// signals of other steps resampled onto one grid with numpy's interp bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "readers/grid.h"
#include "readers_support.h"
#include "support/run_process.h"

namespace lagscan::readers {
namespace {

using lagscan::testing::temp_dir;

// Arrays that outlive the expression they are made in (an array cannot move).
class arrays {
 public:
  // Each call adds a new element at the deque's end and copies v into it. emplace_back on a deque
  // leaves earlier elements in place, so references handed out before stay valid while this object
  // lives.
  const real_array& of(const std::vector<double>& v) {
    real_array& a = kept_.emplace_back();
    for (double d : v) a.append(d);
    return a;
  }

 private:
  std::deque<real_array> kept_;
};

// Two x axes and the index first_other_x must return, or -1 when they count as the same.
struct axes_case {
  const char* label;
  std::vector<double> a;
  std::vector<double> b;
  std::int32_t first_other;
};

void PrintTo(const axes_case& c, std::ostream* os) { *os << c.label; }

class axes : public ::testing::TestWithParam<axes_case> {};

// The tolerance scales with the step: with a step of 0.5, a millionth is 5e-7, so 4e-7 passes and
// 6e-7 does not. A single point has no step and is judged by its size: 1000 against 1000.0005 is
// the same. A NaN never matches.
TEST_P(axes, differ_only_beyond_a_millionth_of_a_step) {
  arrays made;
  EXPECT_EQ(first_other_x(made.of(GetParam().a), made.of(GetParam().b)), GetParam().first_other);
}

INSTANTIATE_TEST_SUITE_P(
    grid, axes,
    ::testing::Values(axes_case{"same", {0, 0.5, 1}, {0, 0.5, 1}, -1},
                      axes_case{"within_the_tolerance", {0, 0.5, 1}, {0, 0.5 + 4e-7, 1}, -1},
                      axes_case{"beyond_it", {0, 0.5, 1}, {0, 0.5 + 6e-7, 1}, 1},
                      axes_case{"another_start", {10, 11, 12}, {11, 12, 13}, 0},
                      axes_case{"another_step_past_the_start", {0, 1, 2}, {0, 2, 4}, 1},
                      axes_case{"a_nan_is_never_the_same", {0, 1, 2}, {0, NAN, 2}, 1},
                      axes_case{"one_point_by_its_size", {1000}, {1000.0005}, -1}),
    [](const ::testing::TestParamInfo<axes_case>& row) { return std::string(row.param.label); });

// A FROM:TO:STEP text, the points it must give, and the problem expected, which is empty when the
// text is accepted.
struct grid_text_case {
  const char* label;
  std::string text;
  std::vector<double> points;
  std::string problem;
};

void PrintTo(const grid_text_case& c, std::ostream* os) { *os << c.label; }

class grid_texts : public ::testing::TestWithParam<grid_text_case> {};

// The points are checked on refusal too, and must then be empty.
TEST_P(grid_texts, give_their_points_or_a_problem) {
  real_array points;
  EXPECT_EQ(grid_points(GetParam().text, read_options{}, points), GetParam().problem);
  EXPECT_EQ(std::vector<double>(points.begin(), points.end()), GetParam().points);
}

// "1:2:0.4" stops at 1.8 because the next point passes TO. "0:0.3:0.1" keeps a last point of
// 0.30000000000000004 that lies above 0.3 by rounding alone. "5:5:1" gives the single point 5.
INSTANTIATE_TEST_SUITE_P(
    grid, grid_texts,
    ::testing::Values(grid_text_case{"to_reached", "0:1:0.25", {0, 0.25, 0.5, 0.75, 1}, ""},
                      grid_text_case{"to_between_points", "1:2:0.4", {1, 1.4, 1.8}, ""},
                      grid_text_case{"to_reached_despite_rounding", "0:0.3:0.1", {0, 0.1, 0.2, 0.30000000000000004}, ""},
                      grid_text_case{"one_point", "5:5:1", {5}, ""},
                      grid_text_case{"step_zero", "0:1:0", {}, "give FROM:TO:STEP with FROM <= TO and STEP > 0"},
                      grid_text_case{"backwards", "1:0:0.5", {}, "give FROM:TO:STEP with FROM <= TO and STEP > 0"}),
    [](const ::testing::TestParamInfo<grid_text_case>& row) { return std::string(row.param.label); });

// Problems begin with a space. 2.5 lies past the signal's last x, 2, and is named with the range 0
// to 2. An x of 0, 2, 1 is named where it falls back, at x = 1.
TEST(grid, a_point_outside_a_signal_is_refused_with_its_range) {
  arrays made;
  real_array out;
  EXPECT_EQ(resample(made.of({0, 1, 2}), made.of({1, 2, 3}), made.of({0.5, 2.5}), out),
            " the grid point 2.5 lies outside its x, 0 to 2");
  EXPECT_EQ(resample(made.of({0, 2, 1}), made.of({1, 2, 3}), made.of({0.5}), out),
            " its x does not increase at x = 1");
}

#ifdef PYTHON3
// Writes each double in %a hex form inside float.fromhex, so Python rebuilds exactly the same bits
// and no decimal rounding comes between.
std::string hex_list(const real_array& a) {
  std::string text = "[";
  char number[40];
  for (double v : a) {
    std::snprintf(number, sizeof number, "float.fromhex('%a'),", v);
    text += number;
  }
  return text + "]";
}

// Signals of three steps and starts, resampled onto one grid, against
// numpy's interp on the same doubles: every value the same bits.
TEST(grid, resampled_values_are_numpys_interp_bit_for_bit) {
  // A fixed seed gives the same signals on every run; the y values lie within ±1000.
  std::mt19937_64 random(40);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  real_array grid;
  ASSERT_EQ(grid_points("0.25:9.5:0.0625", read_options{}, grid), "");
  temp_dir dir;
  std::string script = "import numpy as np\ng = np.array(" + hex_list(grid) + ")\n";
  std::string expected;
  for (double step : {0.1, 0.3, 0.07}) {
    real_array x;
    real_array y;
    // Each signal starts at 0.2 - step / 3, below the grid's first point 0.25. With steps of 0.1,
    // 0.3 and 0.07, its points mostly fall off the grid's 0.0625 spacing.
    for (double t = 0.2 - step / 3; t < 9.8; t += step) {
      x.append(t);
      y.append(unit(random) * 1e3);
    }
    real_array out;
    ASSERT_EQ(resample(x, y, grid, out), "");
    // numpy's results are printed as uint64 bit patterns separated by spaces, one line per signal.
    // expected builds the same line from out with bits_of, so the comparison is bit for bit.
    script += "print(' '.join(str(b) for b in np.interp(g, np.array(" + hex_list(x) + "), np.array(" + hex_list(y) +
              ")).view(np.uint64)))\n";
    std::string line;
    for (double v : out) line += (line.empty() ? "" : " ") + std::to_string(lagscan::testing::bits_of(v));
    expected += line + "\n";
  }
  dir.write("interp.py", script);
  lagscan::testing::process_result r = lagscan::testing::run_process(PYTHON3, {"interp.py"}, dir.path());
  // A Python without numpy skips the test; any other failing status fails it and shows Python's
  // error text.
  if (r.status != 0 && r.err.find("No module named 'numpy'") != std::string::npos) GTEST_SKIP() << "no numpy";
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}
#endif

}  // namespace
}  // namespace lagscan::readers
