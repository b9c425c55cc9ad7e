/*
 * Shared plumbing for the tool's commands. `say` writes one line to standard error, prefixed with
 * the program's name. `read_list` turns a list of paths into a vector. `parse` runs the CLI11
 * parser and returns -1 when the command should go on. `finish` runs the work and turns any
 * exception into a message and an exit status, so `parse` must succeed before `finish` is reached.
 */
#include "tools/lagscan-matrix/command.h"

#include <CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <new>

#include "outputs/output_file.h"
#include "streams/input_error.h"

namespace lagscan::matrix {

void say(const std::string& what) { std::fprintf(stderr, "%s: %s\n", program, what.c_str()); }

// "-" reads standard input. A trailing '\r' is dropped so CRLF lists work, and blank lines are
// skipped: "a\r\n\r\nb" gives two paths. Only bad() is tested after the loop, because getline
// always ends by setting fail at end of input.
std::vector<std::string> read_list(const std::string& list) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (list != "-") {
    file.open(list, std::ios::binary);
    if (!file) throw failure{status_failure, "Cannot open file " + list};
    in = &file;
  }
  std::vector<std::string> paths;
  for (std::string line; std::getline(*in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths.push_back(line);
  }
  if (in->bad()) throw failure{status_failure, "cannot read the list " + list};
  return paths;
}

// Returns 0 after help or version, status_usage after a parse error, and -1 to mean "carry on",
// which callers test with parsed >= 0.
int parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion& version) {
    std::cout << version.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& error) {
    say(error.what());
    std::fprintf(stderr, "Run with --help for more information.\n");
    return status_usage;
  }
  return -1;
}

int finish(const std::function<int()>& work) {
  try {
    return work();
  } catch (const failure& f) {
    // An empty message means the thrower has already said its lines.
    if (!f.what.empty()) say(f.what);
    return f.status;
  } catch (const input_error& error) {
    say(error.what());
  } catch (const output_error& error) {
    say(error.what());
  } catch (const std::bad_alloc&) {
    say("out of memory");
  } catch (...) {
    say("Error");
  }
  return status_failure;
}

}  // namespace lagscan::matrix
