// Files whose own lag sums are finite but cannot be normalised: the product
// C(A, A) C(B, B) overflows (values of about 1e75 and more: the table is 0
// even on the diagonal), or falls below the floor of 1e-100 squared, down to
// an own sum that underflows to 0 (values of about 1e-50 and less: the value
// is the lag sum times 1e100). Both modes name each such file in a warning;
// files on either side of those limits are named in none.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tools/lagscan-matrix/matrix_fixture.h"

namespace lagscan::testing {
namespace {

std::string noise_file(double scale, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::string text;
  char line[64];
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(line, sizeof line, "%d %.17g\n", i, scale * unit(rng));
    text += line;
  }
  return text;
}

std::string scale_warning(const char* name, const char* what) {
  std::string text = "lagscan-matrix: warning: ";
  text += name;
  text += ": its values are ";
  text += what;
  text += "; its results carry no meaning\n";
  return text;
}

const char* const overflows = "too large for the normalisation (C(X, X) squared overflows)";
const char* const underflows = "too small for the normalisation (C(X, X) squared underflows)";

struct scale_case {
  const char* name;
  double scale_a;
  double scale_b;
  std::string warnings;  // on standard error, in both modes
};

void PrintTo(const scale_case& c, std::ostream* os) { *os << c.name; }

class normalisation_out_of_range : public matrix_command, public ::testing::WithParamInterface<scale_case> {};

TEST_P(normalisation_out_of_range, each_file_whose_own_sum_cannot_be_normalised_is_named) {
  const scale_case& c = GetParam();
  data.write("a.xy", noise_file(c.scale_a, 1));
  data.write("b.xy", noise_file(c.scale_b, 1));  // the same noise: the same shape
  for (const std::string mode : {"--quiet", "--fast"}) {
    process_result r = matrix({mode, "101", "a.xy", "b.xy"});
    EXPECT_EQ(r.status, 0) << mode;
    EXPECT_EQ(r.err, c.warnings) << mode;
    EXPECT_EQ(split_lines(r.out, '\t').size(), 3u) << mode << ": the table is still printed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    table, normalisation_out_of_range,
    ::testing::Values(
        scale_case{"noise_1e80_against_2e80", 1e80, 2e80,
                   scale_warning("a.xy", overflows) + scale_warning("b.xy", overflows)},
        scale_case{"noise_1e100_against_1e_minus_200", 1e100, 1e-200,
                   scale_warning("a.xy", overflows) + scale_warning("b.xy", underflows)},
        scale_case{"noise_1e_minus_60_own_sum_under_the_floor", 1e-60, 1.0, scale_warning("a.xy", underflows)},
        scale_case{"noise_1e60_and_1e_minus_40_are_fine", 1e60, 1e-40, ""},
        scale_case{"an_all_zero_file_is_fine", 0.0, 1.0, ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace lagscan::testing
