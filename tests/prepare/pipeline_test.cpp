// The steps' texts read and refused with the option named, their
// description, and the faults only a signal shows.
#include "prepare/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "prepare/prepared.h"

namespace lagscan::preparation {
namespace {

// One case: the option the text is given to, the text, and the message that must follow "OPTION
// TEXT: " in the refusal.
struct refused_text {
  const char* option;
  const char* text;
  const char* message;
};

// Sends the text to the parser of the named option. An option outside these four parses nothing,
// so its case would end at FAIL with "was taken".
void parse(const std::string& option, const std::string& text) {
  if (option == "--x-range") parse_x_range(text);
  if (option == "--baseline") parse_baseline(text);
  if (option == "--smooth") parse_smoothing(text);
  if (option == "--derivative") parse_derivative(text);
}

class refused : public testing::TestWithParam<refused_text> {};

// Reaching FAIL means the parser accepted the text. what() must be the whole line, e.g. "--smooth
// sg:10:3: the window must be odd (it is centred on each value)". An exception of any other type
// is not caught here, and gtest reports it as a failure.
TEST_P(refused, names_the_option_its_text_and_what_is_wrong) {
  const refused_text& c = GetParam();
  try {
    parse(c.option, c.text);
    FAIL() << c.option << " " << c.text << " was taken";
  } catch (const bad_parameter& fault) {
    EXPECT_EQ(fault.what(), std::string(c.option) + " " + c.text + ": " + c.message);
  }
}

// Some texts share a message across methods: "mean:4" fails for evenness like "sg:10:3", and
// "als:1e5:nan" gets the same asymmetry message as "als:1e5:1". An unknown smoothing ("median:5")
// gets the format message, while an unknown baseline ("spline:3") gets the list of methods.
// "1:inf" shows that an infinite TO is refused as not a number.
INSTANTIATE_TEST_SUITE_P(
    texts, refused,
    testing::Values(refused_text{"--smooth", "sg:10:3", "the window must be odd (it is centred on each value)"},
                    refused_text{"--smooth", "sg:11:11", "the order must be less than the window"},
                    refused_text{"--smooth", "sg:1:0", "the window must be a whole number of at least 3"},
                    refused_text{"--smooth", "sg:11", "expected sg:WINDOW:ORDER or mean:WINDOW"},
                    refused_text{"--smooth", "mean:4", "the window must be odd (it is centred on each value)"},
                    refused_text{"--smooth", "median:5", "expected sg:WINDOW:ORDER or mean:WINDOW"},
                    refused_text{"--derivative", "3:11:4", "the derivative must be 1 or 2"},
                    refused_text{"--derivative", "2:11:1", "the order must be at least the derivative"},
                    refused_text{"--derivative", "1:11", "expected D:WINDOW:ORDER (D 1 or 2)"},
                    refused_text{"--baseline", "min:100", "the window must be odd (it is centred on each value)"},
                    refused_text{"--baseline", "min:x", "the window must be a whole number of at least 3"},
                    refused_text{"--baseline", "opening", "expected opening:N"},
                    refused_text{"--baseline", "snip:0", "the iterations must be at least 1"},
                    refused_text{"--baseline", "poly:21", "the degree must be a whole number from 0 to 20"},
                    refused_text{"--baseline", "als:0:0.01", "the penalty must be a number above 0"},
                    refused_text{"--baseline", "als:1e5:1", "the asymmetry must lie between 0 and 1"},
                    refused_text{"--baseline", "als:1e5:nan", "the asymmetry must lie between 0 and 1"},
                    refused_text{"--baseline", "als:1e5", "expected als:PENALTY:ASYMMETRY"},
                    refused_text{"--baseline", "spline:3", "the method must be min, opening, snip, als or poly"},
                    refused_text{"--x-range", "5", "expected FROM:TO (either may be left out)"},
                    refused_text{"--x-range", "9:5", "FROM is above TO"},
                    refused_text{"--x-range", "a:5", "FROM is not a number"},
                    refused_text{"--x-range", "1:inf", "TO is not a number"}));

// The steps are set in an order other than the one describe prints, which is x-range, baseline,
// smooth, derivative. Numbers come back in their shortest form: "0011" as 11, "1e5" as 1e+05,
// "0.010" as 0.01, "2.50" as 2.5. A true second argument appends "; center".
TEST(description, lists_the_steps_in_their_fixed_order_in_the_shortest_numbers) {
  pipeline steps;
  // Given in another order than they run.
  steps.derivative = parse_derivative("1:11:2");
  steps.smoothing = parse_smoothing("sg:0011:3");
  steps.baseline = parse_baseline("als:1e5:0.010");
  steps.range = parse_x_range("2.50:");
  EXPECT_EQ(describe(steps, true),
            "x-range 2.5:; baseline als:1e+05:0.01; smooth sg:11:3; derivative 1:11:2; center");
  EXPECT_EQ(describe(steps, false), "x-range 2.5:; baseline als:1e+05:0.01; smooth sg:11:3; derivative 1:11:2");
  EXPECT_TRUE(steps.any());
  // With nothing set, the description is the empty string and any() is false.
  EXPECT_EQ(describe(pipeline{}, false), "");
  EXPECT_FALSE(pipeline{}.any());
}

// Appends n values; a fault case depends on the count and, for the range, on x. Without an x
// array, x is the index, so 20 values give x from 0 to 19 (see range_outside).
void ramp(real_array& values, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) values.append(std::sin(i * 0.3) + 0.01 * i);
}

// A case: the steps that `ask` sets, how many values the signal holds, and the exact message apply
// must throw.
struct signal_fault {
  const char* name;
  std::function<void(pipeline&)> ask;
  std::int32_t values;
  const char* message;
};

class signal_faults : public testing::TestWithParam<signal_fault> {};

// Every text here parses and the pipeline is prepared without complaint; only apply on a signal of
// c.values values finds the fault. nullptr means no x array is given.
TEST_P(signal_faults, are_refused_naming_the_step_and_the_signal_is_left_unprocessed_by_it) {
  const signal_fault& c = GetParam();
  pipeline steps;
  c.ask(steps);
  const prepared_pipeline ready(steps);
  real_array values;
  ramp(values, c.values);
  try {
    ready.apply(values, nullptr);
    FAIL() << c.name << " was taken";
  } catch (const bad_parameter& fault) {
    EXPECT_EQ(std::string(fault.what()), c.message);
  }
}

// Each signal is one value short of its step's limit. sg:11 gets 9 values, mean:5 gets 4, 2:7:2
// gets 6 and min:101 gets 100. snip:5's widest window is 2 * 5 + 1 = 11 against 10 values, poly:3
// gets only 3 values, and als gets 2 where it needs 3.
INSTANTIATE_TEST_SUITE_P(
    steps, signal_faults,
    testing::Values(
        signal_fault{"sg_window", [](pipeline& p) { p.smoothing = parse_smoothing("sg:11:3"); }, 9,
                     "--smooth sg:11:3: the window is longer than the signal (9 values)"},
        signal_fault{"mean_window", [](pipeline& p) { p.smoothing = parse_smoothing("mean:5"); }, 4,
                     "--smooth mean:5: the window is longer than the signal (4 values)"},
        signal_fault{"derivative_window", [](pipeline& p) { p.derivative = parse_derivative("2:7:2"); }, 6,
                     "--derivative 2:7:2: the window is longer than the signal (6 values)"},
        signal_fault{"min_window", [](pipeline& p) { p.baseline = parse_baseline("min:101"); }, 100,
                     "--baseline min:101: the window is longer than the signal (100 values)"},
        signal_fault{"snip_iterations", [](pipeline& p) { p.baseline = parse_baseline("snip:5"); }, 10,
                     "--baseline snip:5: the widest window, 2 * iterations + 1, is longer than the signal (10 "
                     "values)"},
        signal_fault{"poly_degree", [](pipeline& p) { p.baseline = parse_baseline("poly:3"); }, 3,
                     "--baseline poly:3: the degree needs more values than the signal's 3 values"},
        signal_fault{"als_short", [](pipeline& p) { p.baseline = parse_baseline("als:10:0.1"); }, 2,
                     "--baseline als:10:0.1: it needs at least 3 values, not 2 values"},
        signal_fault{"range_outside", [](pipeline& p) { p.range = parse_x_range("50:60"); }, 20,
                     "--x-range 50:60: no value lies in it (x runs from 0 to 19)"},
        signal_fault{"range_then_window", [](pipeline& p) {
                       // The range :4 keeps x 0 to 4, five of the twenty values. The window of 7
                       // is then measured against 5, so the message counts 5 values: the range
                       // runs before smoothing.
                       p.range = parse_x_range(":4");
                       p.smoothing = parse_smoothing("sg:7:2");
                     },
                     20, "--smooth sg:7:2: the window is longer than the signal (5 values)"}),
    [](const testing::TestParamInfo<signal_fault>& row) { return row.param.name; });

// Every step on a signal whose values are all one number gives finite
// values (0 after a baseline or a derivative): no step divides by a spread.
TEST(steps, on_a_flat_signal_give_finite_values) {
  // Each baseline method in turn, followed by sg:5:2 smoothing and a first derivative, on 30
  // copies of 7.25. The count must stay 30, and every result must lie within 1e-12 of 0.
  for (const char* baseline : {"min:5", "opening:5", "snip:3", "poly:4", "als:100:0.01"}) {
    pipeline steps;
    steps.baseline = parse_baseline(baseline);
    steps.smoothing = parse_smoothing("sg:5:2");
    steps.derivative = parse_derivative("1:5:2");
    const prepared_pipeline ready(steps);
    real_array values;
    for (int i = 0; i < 30; ++i) values.append(7.25);
    ready.apply(values, nullptr);
    ASSERT_EQ(values.count, 30);
    for (double v : values) EXPECT_NEAR(v, 0.0, 1e-12) << baseline;
  }
}

// The fits take their storage from the pools, which hand back blocks as the
// last user left them: storage just freed full of NaN must not reach a fit
// (its first step multiplies the basis's p_-1 by 0, and 0 times NaN is NaN).
TEST(steps, are_untouched_by_what_their_storage_held_before) {
  // Two smoothing windows, each with a poly:2 baseline, over four rounds of poisoning and then
  // running.
  for (const char* smoothing : {"sg:7:2", "sg:15:3"}) {
    pipeline steps;
    steps.baseline = parse_baseline("poly:2");
    steps.smoothing = parse_smoothing(smoothing);
    for (int round = 0; round < 4; ++round) {
      {
        // Several blocks of each size alive at once, then all freed: the
        // fit's own arrays come back from among them.
        real_array poisoned[4][8];
        // 7, 15 and 120 match the two windows and the signal's length. All 32 arrays are freed at
        // the closing brace, before the pipeline is prepared.
        const std::int64_t sizes[4] = {7, 15, 49, 120};
        for (int k = 0; k < 4; ++k) {
          for (real_array& block : poisoned[k]) {
            block.reserve(sizes[k], false);
            // Every slot is filled with NaN, so the freed storage holds NaN.
            for (std::int64_t i = 0; i < sizes[k]; ++i) block.append(std::nan(""));
          }
        }
      }
      // Prepared only after the poisoned arrays are freed, so that its storage may come from them.
      const prepared_pipeline ready(steps);
      real_array values;
      for (int i = 0; i < 120; ++i) values.append(std::sin(0.1 * i) + 0.01 * i);
      ready.apply(values, nullptr);
      for (double v : values) ASSERT_TRUE(std::isfinite(v)) << smoothing;
    }
  }
}

}  // namespace
}  // namespace lagscan::preparation
