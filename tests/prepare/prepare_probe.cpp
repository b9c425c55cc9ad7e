// Runs one pipeline on one signal, for the tests that hold the steps
// against other implementations:
//
//   prepare_probe [--with-x] [--x-range T] [--baseline T] [--smooth T] [--derivative T]
//
// reads the values (or x y pairs with --with-x) from standard input and
// writes the processed values, one a line with 17 significant digits; a
// bad parameter's message goes to standard error with status 2.
#include <cstdio>
#include <cstring>
#include <string>

#include "memory/arrays.h"
#include "prepare/prepared.h"

int main(int argc, char** argv) {
  using namespace lagscan::preparation;
  pipeline steps;
  bool with_x = false;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string option = argv[i];
      if (option == "--with-x") {
        with_x = true;
        continue;
      }
      if (i + 1 >= argc) return 64;
      const std::string text = argv[++i];
      if (option == "--x-range") {
        steps.range = parse_x_range(text);
      } else if (option == "--baseline") {
        steps.baseline = parse_baseline(text);
      } else if (option == "--smooth") {
        steps.smoothing = parse_smoothing(text);
      } else if (option == "--derivative") {
        steps.derivative = parse_derivative(text);
      } else {
        return 64;
      }
    }
    lagscan::real_array x;
    lagscan::real_array values;
    double a = 0.0;
    double b = 0.0;
    while (std::scanf(with_x ? "%lf %lf" : "%lf", &a, &b) == (with_x ? 2 : 1)) {
      if (with_x) x.append(a);
      values.append(with_x ? b : a);
    }
    const prepared_pipeline ready(steps);
    ready.apply(values, with_x ? &x : nullptr);
    for (double v : values) std::printf("%.17g\n", v);
  } catch (const bad_parameter& fault) {
    std::fprintf(stderr, "%s\n", fault.what());
    return 2;
  }
  return 0;
}
