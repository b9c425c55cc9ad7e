// Which sets the normalisation cannot divide by, walked across both limits:
// a set of one value v at width 1 has C(X, X) = v^2, so its square v^4
// overflows just above v = 1.16e77, and the root of the square reaches the
// floor of 1e-100 at v = 1e-50. Sums that are not finite, and sets of
// zeros, are no question of scale.
#include "matrix/normalisation_range.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "app/lag_correlation.h"

namespace lagscan::matrix {
namespace {

struct scale_case {
  const char* name;
  double value;  // of every entry
  std::int32_t n;
  std::int32_t s;
  normalisation_fault expected;
};

const scale_case scale_cases[] = {
    {"just_below_the_overflow", 1.1e77, 1, 1, normalisation_fault::none},
    {"just_above_the_overflow", 1.2e77, 1, 1, normalisation_fault::overflows},
    {"wide_windows_overflow_sooner", 1e75, 1000, 101, normalisation_fault::overflows},
    {"just_above_the_floor", 1.01e-50, 1, 1, normalisation_fault::none},
    {"just_below_the_floor", 0.99e-50, 1, 1, normalisation_fault::underflows},
    {"own_sum_underflows_to_0", 1e-200, 1000, 101, normalisation_fault::underflows},
    {"all_zero", 0.0, 1000, 101, normalisation_fault::none},
    {"ordinary", 1.0, 1000, 101, normalisation_fault::none},
    {"sums_not_finite_are_the_domain_checks", 1e200, 1000, 101, normalisation_fault::none},
    {"inf_is_the_domain_checks", std::numeric_limits<double>::infinity(), 3, 3, normalisation_fault::none},
    {"no_values", 1.0, 0, 3, normalisation_fault::none},
};

class normalisation_range : public ::testing::TestWithParam<scale_case> {};

TEST_P(normalisation_range, each_set_gets_the_fault_of_its_own_sum) {
  const scale_case& c = GetParam();
  real_array x, plain, window;
  x.reserve(c.n, false);
  plain.reserve(c.n, false);
  for (std::int32_t i = 0; i < c.n; ++i) {
    x.append(c.value);
    plain.append(static_cast<double>(i % 3));
  }
  window.reserve(c.s, false);
  window.count = c.s;
  make_triangle_window(window);
  // Beside an ordinary set, on two threads: each answer is its own set's.
  const std::vector<normalisation_fault> faults = normalisation_faults(window, {&plain, &x, &plain}, 2);
  EXPECT_EQ(faults, (std::vector<normalisation_fault>{normalisation_fault::none, c.expected,
                                                      normalisation_fault::none}));
}

INSTANTIATE_TEST_SUITE_P(table, normalisation_range, ::testing::ValuesIn(scale_cases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace lagscan::matrix
