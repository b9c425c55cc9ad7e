/*
 * Turns the text after each preparation option into its step, and a pipeline back into one line.
 * Each parser splits its text at colons and reads each field whole with strtod or from_chars. It
 * throws bad_parameter naming the option, its text and the first rule broken. parse_pipeline runs
 * the four parsers in a fixed order and skips empty texts. describe writes the steps in that order
 * through number_text.
 */
#include "prepare/pipeline.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace lagscan::preparation {
namespace {

// Splits at every colon and keeps empty fields: "" gives one empty field, "100:" gives "100" and
// "", and "a:b:c" gives three.
std::vector<std::string> fields_of(const std::string& text) {
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == ':') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

[[noreturn]] void refuse(const std::string& option, const std::string& text, const std::string& why) {
  throw bad_parameter(option + " " + text + ": " + why);
}

bool read_number(const std::string& field, double& value) {
  if (field.empty()) return false;
  char* end = nullptr;
  value = std::strtod(field.c_str(), &end);
  // The whole field must be consumed and the number must be finite, so "12abc", "inf" and "nan"
  // are refused.
  return end == field.c_str() + field.size() && std::isfinite(value);
}

bool read_count(const std::string& field, std::int32_t& value) {
  const char* end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, value);
  // from_chars takes no leading '+' or space, and a count outside the int32 range sets an error,
  // so both are refused, as is trailing text.
  return !field.empty() && error == std::errc() && stop == end;
}

// An odd window of at least 3 values, as field `what` of the option.
std::int32_t read_window(const std::string& option, const std::string& text, const std::string& field) {
  std::int32_t window = 0;
  if (!read_count(field, window) || window < 3) refuse(option, text, "the window must be a whole number of at least 3");
  if (window % 2 == 0) refuse(option, text, "the window must be odd (it is centred on each value)");
  return window;
}

std::int32_t read_order(const std::string& option, const std::string& text, const std::string& field,
                        std::int32_t window) {
  std::int32_t order = 0;
  if (!read_count(field, order) || order < 0) refuse(option, text, "the order must be a whole number from 0");
  // Order runs from 0 to window - 1, so sg:11:11 is refused here.
  if (order >= window) refuse(option, text, "the order must be less than the window");
  return order;
}

}  // namespace

std::string number_text(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  // With no format given, to_chars writes the shortest text that reads back to the same double, so
  // 0.1 stays "0.1".
  return std::string(text, end);
}

x_range parse_x_range(const std::string& text) {
  const std::vector<std::string> fields = fields_of(text);
  // Exactly one colon is needed; ":" alone is accepted and leaves both ends infinite.
  if (fields.size() != 2) refuse("--x-range", text, "expected FROM:TO (either may be left out)");
  x_range range;
  range.given = true;
  // An empty field keeps its infinite default, so "100:" keeps every x from 100 up.
  if (!fields[0].empty() && !read_number(fields[0], range.from)) refuse("--x-range", text, "FROM is not a number");
  if (!fields[1].empty() && !read_number(fields[1], range.to)) refuse("--x-range", text, "TO is not a number");
  // FROM equal to TO passes: a range of a single x.
  if (range.from > range.to) refuse("--x-range", text, "FROM is above TO");
  return range;
}

baseline_step parse_baseline(const std::string& text) {
  const std::string option = "--baseline";
  const std::vector<std::string> fields = fields_of(text);
  const std::string& method = fields[0];
  baseline_step step;
  const std::size_t wanted = method == "als" ? 3 : 2;
  if (method == "min" || method == "opening" || method == "snip" || method == "poly" || method == "als") {
    if (fields.size() != wanted) {
      refuse(option, text, method == "als" ? "expected als:PENALTY:ASYMMETRY" : "expected " + method + ":N");
    }
  } else {
    refuse(option, text, "the method must be min, opening, snip, als or poly");
  }
  if (method == "min" || method == "opening") {
    step.method = method == "min" ? baseline_method::rolling_minimum : baseline_method::opening;
    step.size = read_window(option, text, fields[1]);
  } else if (method == "snip") {
    step.method = baseline_method::snip;
    // Only the count is checked here. Whether 2 * iterations + 1 fits the signal is checked once
    // the signal is known.
    if (!read_count(fields[1], step.size) || step.size < 1) refuse(option, text, "the iterations must be at least 1");
  } else if (method == "poly") {
    step.method = baseline_method::polynomial;
    // The degree must also be below the signal's length, which is checked on the signal.
    if (!read_count(fields[1], step.size) || step.size < 0 || step.size > 20) {
      refuse(option, text, "the degree must be a whole number from 0 to 20");
    }
  } else {
    step.method = baseline_method::least_squares;
    if (!read_number(fields[1], step.penalty) || step.penalty <= 0.0) {
      refuse(option, text, "the penalty must be a number above 0");
    }
    // Both ends are excluded, because asymmetry 0 or 1 would give one side of the baseline a
    // weight of 0.
    if (!read_number(fields[2], step.asymmetry) || step.asymmetry <= 0.0 || step.asymmetry >= 1.0) {
      refuse(option, text, "the asymmetry must lie between 0 and 1");
    }
  }
  return step;
}

smoothing_step parse_smoothing(const std::string& text) {
  const std::string option = "--smooth";
  const std::vector<std::string> fields = fields_of(text);
  smoothing_step step;
  // A known method with the wrong count of fields gets the same message as an unknown name, so
  // "sg:11" is refused as a whole.
  if (fields[0] == "sg" && fields.size() == 3) {
    step.method = smoothing_method::savitzky_golay;
    step.window = read_window(option, text, fields[1]);
    step.order = read_order(option, text, fields[2], step.window);
  } else if (fields[0] == "mean" && fields.size() == 2) {
    step.method = smoothing_method::moving_average;
    step.window = read_window(option, text, fields[1]);
  } else {
    refuse(option, text, "expected sg:WINDOW:ORDER or mean:WINDOW");
  }
  return step;
}

derivative_step parse_derivative(const std::string& text) {
  const std::string option = "--derivative";
  const std::vector<std::string> fields = fields_of(text);
  if (fields.size() != 3) refuse(option, text, "expected D:WINDOW:ORDER (D 1 or 2)");
  derivative_step step;
  if (!read_count(fields[0], step.derivative) || step.derivative < 1 || step.derivative > 2) {
    refuse(option, text, "the derivative must be 1 or 2");
  }
  step.window = read_window(option, text, fields[1]);
  step.order = read_order(option, text, fields[2], step.window);
  // A polynomial of lower order than the derivative has that derivative 0 everywhere, so 2:11:1 is
  // refused.
  if (step.order < step.derivative) refuse(option, text, "the order must be at least the derivative");
  return step;
}

pipeline parse_pipeline(const std::string& x_range, const std::string& baseline, const std::string& smoothing,
                        const std::string& derivative) {
  pipeline steps;
  // An empty text leaves the step's default, which any() reads as not asked for. The parsers run
  // in argument order, so a bad range is reported before a bad baseline.
  if (!x_range.empty()) steps.range = parse_x_range(x_range);
  if (!baseline.empty()) steps.baseline = parse_baseline(baseline);
  if (!smoothing.empty()) steps.smoothing = parse_smoothing(smoothing);
  if (!derivative.empty()) steps.derivative = parse_derivative(derivative);
  return steps;
}

std::string describe(const pipeline& steps, bool center) {
  std::vector<std::string> parts;
  if (steps.range.given) {
    const double from = steps.range.from;
    const double to = steps.range.to;
    // An infinite end is written empty, as parse_x_range reads it, so a range from 100 up comes
    // out as "x-range 100:".
    parts.push_back("x-range " + (std::isinf(from) ? std::string() : number_text(from)) + ":" +
                    (std::isinf(to) ? std::string() : number_text(to)));
  }
  const baseline_step& b = steps.baseline;
  switch (b.method) {
    case baseline_method::none: break;
    case baseline_method::rolling_minimum: parts.push_back("baseline min:" + std::to_string(b.size)); break;
    case baseline_method::opening: parts.push_back("baseline opening:" + std::to_string(b.size)); break;
    case baseline_method::snip: parts.push_back("baseline snip:" + std::to_string(b.size)); break;
    case baseline_method::polynomial: parts.push_back("baseline poly:" + std::to_string(b.size)); break;
    case baseline_method::least_squares:
      parts.push_back("baseline als:" + number_text(b.penalty) + ":" + number_text(b.asymmetry));
      break;
  }
  const smoothing_step& s = steps.smoothing;
  if (s.method == smoothing_method::savitzky_golay) {
    parts.push_back("smooth sg:" + std::to_string(s.window) + ":" + std::to_string(s.order));
  } else if (s.method == smoothing_method::moving_average) {
    parts.push_back("smooth mean:" + std::to_string(s.window));
  }
  const derivative_step& d = steps.derivative;
  if (d.derivative != 0) {
    parts.push_back("derivative " + std::to_string(d.derivative) + ":" + std::to_string(d.window) + ":" +
                    std::to_string(d.order));
  }
  if (center) parts.emplace_back("center");
  std::string line;
  // Parts are joined with "; " and nothing goes before the first, so no steps and no center give
  // "".
  for (const std::string& part : parts) line += (line.empty() ? "" : "; ") + part;
  return line;
}

}  // namespace lagscan::preparation
