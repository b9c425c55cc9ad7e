// The processing of every signal after it is read and before any sum: the
// steps a user asks for, always in this order, whatever order they were
// typed in:
//
//   1. x range   keep the values whose x lies in [from, to]
//   2. baseline  estimate the background and take it off
//   3. smooth    Savitzky-Golay or moving average
//   4. derivative  first or second, Savitzky-Golay
//   5. center    take the mean off (--center, matrix/center.h, to the bit)
//
// Steps 1-4 are the `pipeline`; centring stays where it was (it decides
// nothing here), and the description names it with the rest. There is no
// scaling step: every value the measure gives is unchanged when a signal
// is multiplied by a positive number, so none could change a result.
//
// A step's text is what the command takes after its option (--x-range
// 100:900, --baseline als:1e5:0.01, --smooth sg:11:3, --derivative
// 1:11:2); a fault in it, or one that shows only on a signal (a window
// longer than the signal, a range that holds none of its values, a
// baseline that does not settle) is a bad_parameter naming the option and
// its text.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace lagscan::preparation {

class bad_parameter : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct x_range {
  bool given = false;
  double from = -std::numeric_limits<double>::infinity();
  double to = std::numeric_limits<double>::infinity();
};

enum class baseline_method { none, rolling_minimum, opening, snip, least_squares, polynomial };

struct baseline_step {
  baseline_method method = baseline_method::none;
  std::int32_t size = 0;  // the window, SNIP's iterations, or the polynomial's degree
  double penalty = 0.0;    // least squares
  double asymmetry = 0.0;  // least squares
};

enum class smoothing_method { none, savitzky_golay, moving_average };

struct smoothing_step {
  smoothing_method method = smoothing_method::none;
  std::int32_t window = 0;
  std::int32_t order = 0;
};

struct derivative_step {
  std::int32_t derivative = 0;  // 0: none, else 1 or 2
  std::int32_t window = 0;
  std::int32_t order = 0;
};

struct pipeline {
  x_range range;
  baseline_step baseline;
  smoothing_step smoothing;
  derivative_step derivative;

  // Whether any step is asked for.
  bool any() const {
    return range.given || baseline.method != baseline_method::none || smoothing.method != smoothing_method::none ||
           derivative.derivative != 0;
  }
};

// Each option's text into its step; bad_parameter when it is not one.
x_range parse_x_range(const std::string& text);
baseline_step parse_baseline(const std::string& text);
smoothing_step parse_smoothing(const std::string& text);
derivative_step parse_derivative(const std::string& text);

// The steps of the options' texts ("" for a step not asked for), checked
// in that order: bad_parameter for the first that is not one.
pipeline parse_pipeline(const std::string& x_range, const std::string& baseline, const std::string& smoothing,
                        const std::string& derivative);

// The steps as one line, in their order, each as its option and text
// ("baseline als:100000:0.01; smooth sg:11:3"), with "; center" after them
// when centred; "" for none. Numbers are written in their shortest form
// that reads back to the same double, so that two runs asked the same
// thing describe it alike.
std::string describe(const pipeline& steps, bool center);

// A number in that shortest form.
std::string number_text(double value);

}  // namespace lagscan::preparation
