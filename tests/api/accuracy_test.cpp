// How near each mode's values come to the true value of the formula, held
// against a reference in double-double arithmetic (tests/api/double_double.h),
// on the data where the modes part: sequences that oscillate, so that the lag
// sums cancel from lag to lag, at windows up to wider than the data.
//
// The bounds are the ones docs/matrix.md states, with r = min(h, n - 1):
//   --fast (all pairs and against): within (n + r + 40) eps of the true
//     value, whatever the data: every product sum it forms is bounded, by
//     Cauchy-Schwarz, by the normalisation it is divided by;
//   exact (lagscan's bits): within (n/4 + 2r + 5) eps (k(X) + k(Y)) / 2,
//     k(X) = C(|X|, |X|) / C(X, X), the cancellation of X's own lag sums:
//     1 for data of one sign, about (h + 1)^2 for alternating values.
// A --fast that took the exact route, or a window sum that lost its
// compensation, fails the first on the oscillating cases.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "api/double_double.h"
#include "lagscan/lagscan.hpp"
#include "memory/heap_3.h"

namespace lagscan::testing {
namespace {

enum class shape {
  alternating_with_noise,  // (-1)^i + 1 % noise, each sequence its own noise
  cos_pi_i,                // cos(pi i) against it with 1 % noise
  alternating_against_noise,  // values near 0: an absolute error shows whole
  random_signs,            // uniform in [-1, 1]
  opposite_waves,          // a wave and its negative with noise: near -1
  large_offset,            // 10^6 plus noise: sums of one sign
};

struct accuracy_case {
  const char* name;
  shape kind;
  std::size_t n;
  int s;
  std::uint64_t seed;
};

const accuracy_case accuracy_cases[] = {
    {"alternating_n20000_s101", shape::alternating_with_noise, 20000, 101, 1},
    {"alternating_n20000_s1001", shape::alternating_with_noise, 20000, 1001, 1},
    {"alternating_n20000_s4001", shape::alternating_with_noise, 20000, 4001, 1},
    {"alternating_window_sums_near_0_s4003", shape::alternating_with_noise, 20000, 4003, 2},
    {"cos_pi_i_n2000_s4001_wider_than_data", shape::cos_pi_i, 2000, 4001, 3},
    {"alternating_against_noise_s2001", shape::alternating_against_noise, 5000, 2001, 4},
    {"random_signs_s20001_wider_than_data", shape::random_signs, 2000, 20001, 5},
    {"random_signs_n50000_s101", shape::random_signs, 50000, 101, 6},
    {"opposite_waves_s1001", shape::opposite_waves, 5000, 1001, 7},
    {"large_offset_s101", shape::large_offset, 3000, 101, 8},
};

// Uniform in [-1, 1) from the generator's raw bits: the same numbers from
// every C++ library.
double uniform(std::mt19937_64& pick) { return static_cast<double>(pick() >> 11) * 0x1p-52 - 1.0; }

std::vector<double> make_values(shape kind, std::size_t n, std::mt19937_64& pick, bool second) {
  const double pi = 3.14159265358979323846;
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double sign = i % 2 == 0 ? 1.0 : -1.0;
    const double noise = 0.01 * uniform(pick);
    switch (kind) {
      case shape::alternating_with_noise: v[i] = sign + noise; break;
      case shape::cos_pi_i: v[i] = std::cos(pi * static_cast<double>(i)) + (second ? noise : 0.0); break;
      case shape::alternating_against_noise: v[i] = second ? 100.0 * noise : sign + noise; break;
      case shape::random_signs: v[i] = uniform(pick); break;
      case shape::opposite_waves:
        v[i] = (second ? -1.0 : 1.0) * std::sin(0.05 * static_cast<double>(i)) + noise;
        break;
      case shape::large_offset: v[i] = 1e6 + 100.0 * noise; break;
    }
  }
  return v;
}

std::vector<double> absolute(const std::vector<double>& x) {
  std::vector<double> a(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) a[i] = std::fabs(x[i]);
  return a;
}

double to_double(double_double x) { return x.hi + x.lo; }

// A figure for the test's record (--gtest_output), where docs/matrix.md's
// table of measured errors comes from.
std::string scientific(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", x);
  return text;
}

class mode_accuracy : public ::testing::TestWithParam<accuracy_case> {
 protected:
  static void SetUpTestSuite() { locking_switch.fetch_or(1); }  // the calls' threads allocate

  void SetUp() override {
    const accuracy_case& c = GetParam();
    std::mt19937_64 pick(c.seed);
    a = make_values(c.kind, c.n, pick, false);
    b = make_values(c.kind, c.n, pick, true);
    h = c.s / 2;
    r = std::min<std::int64_t>(h, static_cast<std::int64_t>(c.n) - 1);
    const double_double aa = weighted_lag_sum_dd(a, a, h);
    const double_double bb = weighted_lag_sum_dd(b, b, h);
    truth = to_double(weighted_lag_sum_dd(a, b, h) / sqrt(aa * bb));
    const std::vector<double> abs_a = absolute(a), abs_b = absolute(b);
    cancel_a = to_double(weighted_lag_sum_dd(abs_a, abs_a, h) / aa);
    cancel_b = to_double(weighted_lag_sum_dd(abs_b, abs_b, h) / bb);
  }

  double fast_bound() const {
    return (static_cast<double>(GetParam().n) + static_cast<double>(r) + 40) * DBL_EPSILON;
  }
  double exact_bound() const {
    return (static_cast<double>(GetParam().n) / 4 + 2.0 * static_cast<double>(r) + 5) * DBL_EPSILON *
           (cancel_a + cancel_b) / 2;
  }

  std::vector<double> a, b;
  std::int64_t h = 0, r = 0;
  double truth = 0.0;
  double cancel_a = 1.0, cancel_b = 1.0;
};

TEST_P(mode_accuracy, fast_values_lie_within_their_bound_of_the_true_value) {
  const accuracy_case& c = GetParam();
  matrix_options fast;
  fast.how = method::fast;
  const std::vector<double> table = all_pairs(sequence_vectors{a, b}, c.s, fast);
  const double paired = table[1];
  const double against_one = against(a, sequence_vectors{b}, c.s, fast)[0];
  RecordProperty("fast_error", scientific(std::fabs(paired - truth)));
  RecordProperty("against_error", scientific(std::fabs(against_one - truth)));
  EXPECT_LE(std::fabs(paired - truth), fast_bound()) << "all pairs " << paired << ", true " << truth;
  EXPECT_LE(std::fabs(against_one - truth), fast_bound()) << "against " << against_one << ", true " << truth;
  // Each own pair is 1 but for the rounding of one division.
  EXPECT_NEAR(table[0], 1.0, 4 * DBL_EPSILON);
  EXPECT_NEAR(table[3], 1.0, 4 * DBL_EPSILON);
}

TEST_P(mode_accuracy, exact_values_lie_within_their_bound_of_the_true_value) {
  const accuracy_case& c = GetParam();
  const double exact = correlation(a, b, c.s);
  RecordProperty("exact_error", scientific(std::fabs(exact - truth)));
  RecordProperty("fast_bound", scientific(fast_bound()));
  RecordProperty("exact_bound", scientific(exact_bound()));
  RecordProperty("cancellation", scientific(std::max(cancel_a, cancel_b)));
  EXPECT_LE(std::fabs(exact - truth), exact_bound()) << "exact " << exact << ", true " << truth;
}

TEST_P(mode_accuracy, fast_and_exact_differ_by_no_more_than_their_two_bounds) {
  const accuracy_case& c = GetParam();
  matrix_options fast;
  fast.how = method::fast;
  const double exact = all_pairs(sequence_vectors{a, b}, c.s)[1];
  const double quick = all_pairs(sequence_vectors{a, b}, c.s, fast)[1];
  EXPECT_LE(std::fabs(exact - quick), fast_bound() + exact_bound()) << exact << " and " << quick;
}

INSTANTIATE_TEST_SUITE_P(oscillating_cancelling_and_wide, mode_accuracy, ::testing::ValuesIn(accuracy_cases),
                         [](const auto& row) { return std::string(row.param.name); });

// The reference's identity, the window sums' inner product, against the lag
// sums themselves in double-double: the two agree to far below a double's
// last place, so the reference measures the modes and not itself.
TEST(double_double_reference, window_sums_give_the_lag_sums_of_oscillating_data) {
  struct small_case {
    std::size_t n;
    std::int64_t h;
  };
  for (const small_case& c : {small_case{300, 50}, small_case{40, 100}, small_case{301, 150}}) {
    std::mt19937_64 pick(c.n);
    const std::vector<double> x = make_values(shape::alternating_with_noise, c.n, pick, false);
    const std::vector<double> y = make_values(shape::alternating_with_noise, c.n, pick, true);
    const double_double by_windows = weighted_lag_sum_dd(x, y, c.h);
    const double_double by_lags = weighted_lag_sum_by_lags_dd(x, y, c.h);
    const double_double gap = by_windows - by_lags;
    EXPECT_LE(std::fabs(gap.hi), 1e-25 * std::fabs(by_lags.hi)) << c.n << " values, h " << c.h;
  }
}

}  // namespace
}  // namespace lagscan::testing
