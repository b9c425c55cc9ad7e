// lagscan::prepare and matrix_options::prepare: the command's steps on the
// host's sequences, copies processed (the host's values left alone), every
// set call giving the bits of the same call on the processed sequences, and
// faults as std::invalid_argument in the command's words.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "lagscan/lagscan.hpp"

namespace lagscan::testing {
namespace {

sequence_vectors sequences_of(std::size_t count, std::size_t n) {
  sequence_vectors sets(count);
  for (std::size_t k = 0; k < count; ++k) {
    for (std::size_t i = 0; i < n; ++i) {
      const double d = (static_cast<double>(i) - 30.0 - 2.0 * static_cast<double>(k)) / 3.0;
      sets[k].push_back(std::exp(-0.5 * d * d) + 0.02 * static_cast<double>(k * i) + std::sin(1.7 * static_cast<double>(i)) * 0.01);
    }
  }
  return sets;
}

TEST(prepared_sets, give_the_bits_of_the_calls_on_the_processed_sequences) {
  const sequence_vectors sets = sequences_of(5, 90);
  // A copy for the check at the end that the calls leave the host's sequences as they were.
  const sequence_vectors before = sets;
  matrix_options options;
  options.prepare.baseline = "opening:21";
  options.prepare.smooth = "sg:9:3";
  sequence_vectors processed;
  // Each sequence is processed on its own with the same steps, as the reference the set calls must
  // match.
  for (const std::vector<double>& v : sets) processed.push_back(prepare(v, options.prepare));
  for (method how : {method::exact, method::fast}) {
    options.how = how;
    matrix_options plain;
    plain.how = how;
    // EXPECT_EQ on vectors of doubles compares every value exactly, so this asks for the same
    // bits, not near values.
    EXPECT_EQ(all_pairs(sets, 7, options), all_pairs(processed, 7, plain));
    EXPECT_EQ(against(sets[0], sets, 7, options), against(processed[0], processed, 7, plain));
    EXPECT_EQ(linkage(sets, 7, options), linkage(processed, 7, plain));
    // Without this, steps that did nothing would pass the three equalities above trivially.
    EXPECT_NE(all_pairs(sets, 7, options), all_pairs(sets, 7, plain)) << "the steps changed nothing";
  }
  EXPECT_EQ(sets, before);
}

TEST(prepared_sets, refuse_a_step_in_the_commands_words) {
  const sequence_vectors sets = sequences_of(3, 20);
  struct refusal {
    prepare_options steps;
    std::string message;
  };
  // Going by the messages they bring, the four fields are the x range, baseline, smoothing and
  // derivative steps, in that order.
  const std::vector<refusal> refusals = {
      {{"", "", "sg:8:2", ""}, "--smooth sg:8:2: the window must be odd (it is centred on each value)"},
      {{"", "min:21", "", ""}, "--baseline min:21: the window is longer than the signal (20 values)"},
      {{"30:", "", "", ""}, "--x-range 30:: no value lies in it (x runs from 0 to 19)"},
      {{"", "", "", "3:5:4"}, "--derivative 3:5:4: the derivative must be 1 or 2"},
  };
  for (const refusal& c : refusals) {
    matrix_options options;
    options.prepare = c.steps;
    try {
      all_pairs(sets, 3, options);
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& fault) {
      // The whole message must match, not just the exception's type.
      EXPECT_EQ(fault.what(), c.message);
    }
    EXPECT_THROW(prepare(sets[0], c.steps), std::invalid_argument) << c.message;
  }
  // Three x values given for a sequence of 20.
  EXPECT_THROW(prepare(sets[0], {"1:2", "", "", ""}, std::vector<double>(3, 1.0)), std::invalid_argument);
}

TEST(prepared_sequence, keeps_the_range_of_its_own_x) {
  const std::vector<double> y = {5, 6, 7, 8, 9, 10};
  const std::vector<double> x = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0};
  // With its own x, the range 1:2 keeps the values whose x is 1.0, 1.5 and 2.0, that is y = 6, 7
  // and 8.
  EXPECT_EQ(prepare(y, {"1:2", "", "", ""}, x), (std::vector<double>{6, 7, 8}));
  EXPECT_EQ(prepare(y, {"1:2", "", "", ""}), (std::vector<double>{6, 7}));  // positions 1 and 2
}

}  // namespace
}  // namespace lagscan::testing
