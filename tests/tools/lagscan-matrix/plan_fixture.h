// What the plans' tests share: options parsed as a command parses them, and
// the usage refusal a step of a plan makes.
#pragma once

#include <gtest/gtest.h>

#include <CLI.hpp>
#include <string>
#include <vector>

#include "tools/lagscan-matrix/command.h"
#include "tools/lagscan-matrix/options.h"

namespace lagscan::matrix {

// args (after the command's name) parsed with the options `declare` adds.
inline settings parsed_by(void (*declare)(CLI::App&, settings&), const std::vector<std::string>& args) {
  settings options;
  CLI::App app{"test", program};
  declare(app, options);
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  app.parse(static_cast<int>(argv.size()), argv.data());
  note_given(app, options);
  return options;
}

// The message `step` refuses with (with `status`), or "" when it goes on.
template <typename Step>
std::string refusal_of(Step&& step, int status = status_usage) {
  try {
    step();
  } catch (const failure& f) {
    EXPECT_EQ(f.status, status);
    return f.what;
  }
  return "";
}

}  // namespace lagscan::matrix
