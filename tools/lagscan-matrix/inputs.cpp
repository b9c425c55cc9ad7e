/*
 * Gathers the input names, then judges the files read from them. The most common value count sets
 * the expected length, and files are kept or refused by their read problems and their counts.
 * --grid resamples each file's values before this, in parallel. Files of one count with different
 * x draw a warning. Files whose values overflow the sums or the normalisation are named. Errors
 * are reported with `say`, and a failure thrown with an empty message stops the run without
 * repeating them.
 */
#include "tools/lagscan-matrix/inputs.h"

#include <map>
#include <set>

#include "matrix/fast_pairs.h"
#include "matrix/normalisation_range.h"
#include "readers/grid.h"
#include "tools/lagscan-matrix/command.h"

namespace lagscan::matrix {

std::vector<std::string> listed_inputs(const plan& p) {
  std::vector<std::string> names;
  // The reference goes first, at index 0, which is where files_outside_domain looks for it with
  // against.
  if (p.mode == run_mode::against) names.push_back(p.reference);
  names.insert(names.end(), p.files.begin(), p.files.end());
  if (!p.files_from.empty()) {
    std::vector<std::string> listed = read_list(p.files_from);
    names.insert(names.end(), listed.begin(), listed.end());
  }
  return names;
}

// Reader messages may start with blanks, which are stripped. rfind(…, 0) == 0 is a prefix test.
// For name "a.dat", " bad line" becomes "a.dat: bad line", while " Cannot open file a.dat" is kept
// as it stands.
std::string file_problem(const std::string& name, const std::string& problem) {
  std::size_t start = problem.find_first_not_of(' ');
  std::string words = start == std::string::npos ? std::string() : problem.substr(start);
  bool names_file = words.rfind("Cannot open file", 0) == 0 || words.rfind("File too large", 0) == 0;
  return names_file ? words : name + ": " + words;
}

// The first loop counts each length among readable files. The second walks them in file order, and
// its strict > keeps the first met on a tie: with counts 100, 200, 200, 100, both are seen twice
// and 100 wins. With no readable file the result is 0.
std::int32_t usual_count(const std::vector<data_file>& files) {
  std::map<std::int32_t, std::size_t> seen;
  for (const data_file& f : files) {
    if (f.problem.empty()) ++seen[f.values.count];
  }
  std::int32_t best = 0;
  std::size_t best_seen = 0;
  for (const data_file& f : files) {
    if (!f.problem.empty()) continue;
    std::size_t times = seen[f.values.count];
    if (times > best_seen) {
      best = f.values.count;
      best_seen = times;
    }
  }
  return best;
}

std::vector<std::size_t> files_taking_part(const std::vector<data_file>& files, std::size_t first,
                                           std::int32_t expected, bool keep_going) {
  // The first pass reports every unreadable file before stopping, so one run shows them all. Files
  // before `first` (the reference at 0 with against) are never judged here.
  std::vector<std::size_t> kept;
  bool unreadable = false;
  for (std::size_t i = first; i < files.size(); ++i) {
    if (files[i].problem.empty()) continue;
    unreadable = true;
    say(keep_going ? "leaving out " + files[i].name + " (" + file_problem(files[i].name, files[i].problem) + ")"
                   : file_problem(files[i].name, files[i].problem));
  }
  if (unreadable && !keep_going) throw failure{status_failure, ""};
  bool differ = false;
  for (std::size_t i = first; i < files.size(); ++i) {
    const data_file& f = files[i];
    if (!f.problem.empty()) continue;
    if (f.values.count == expected) {
      kept.push_back(i);
      continue;
    }
    // The heading is said once, before the first mismatched file.
    if (!differ && !keep_going) say("Number of points in files needs to be the same");
    differ = true;
    std::string counts = std::to_string(f.values.count) + " values, not " + std::to_string(expected);
    say(keep_going ? "leaving out " + f.name + " (" + counts + ")" : f.name + " has " + counts);
  }
  if (differ && !keep_going) throw failure{status_failure, ""};
  // This holds even with keep_going: leaving out every file is still a failure.
  if (kept.empty()) throw failure{status_failure, "no files left to compare"};
  return kept;
}

namespace {

// Why a file's values carry no meaning, or null when they do.
const char* domain_fault(bool sums_not_finite, normalisation_fault fault) {
  if (sums_not_finite) return "too large for the lag sums (or hold inf or nan)";
  switch (fault) {
    case normalisation_fault::overflows: return "too large for the normalisation (C(X, X) squared overflows)";
    case normalisation_fault::underflows: return "too small for the normalisation (C(X, X) squared underflows)";
    case normalisation_fault::none: break;
  }
  return nullptr;
}

}  // namespace
void put_on_grid(std::vector<data_file>& files, const plan& p, int threads) {
  real_array grid;
  // The grid is built once, for all files. Its error stops the run with status_usage, before any
  // resampling.
  const std::string wrong = readers::grid_points(p.grid, p.reading, grid);
  if (!wrong.empty()) throw failure{status_usage, "--grid " + p.grid + ": " + wrong};
  const auto n = static_cast<std::int64_t>(files.size());
#pragma omp parallel for num_threads(threads) schedule(dynamic, 16)
  for (std::int64_t i = 0; i < n; ++i) {
    data_file& file = files[static_cast<std::size_t>(i)];
    if (!file.problem.empty()) continue;
    try {  // nothing may be raised out of the parallel region
      real_array on_grid;
      file.problem = readers::resample(file.x, file.values, grid, on_grid);
      readers::take_storage(file.values, on_grid);
    } catch (...) {
      // The leading blank matches the reader's messages, so file_problem prefixes the file's name.
      file.problem = " out of memory";
    }
  }
}

// Files with no x are skipped, and the first file with x is the base. A pair whose counts differ,
// or whose x agree (at < 0), is passed over. Only the first differing pair is reported, with a
// one-based position.
void warn_of_other_x(const std::vector<data_file>& files, const std::vector<std::size_t>& kept) {
  const data_file* first = nullptr;
  for (std::size_t i : kept) {
    const data_file& f = files[i];
    if (f.x.count == 0) continue;
    if (first == nullptr) {
      first = &f;
      continue;
    }
    const std::int32_t at = readers::first_other_x(first->x, f.x);
    if (at < 0 || f.x.count != first->x.count) continue;
    say("warning: " + first->name + " and " + f.name + " hold as many values on other x (value " +
        std::to_string(at + 1) + "); they are compared by index (--grid resamples them onto one x)");
    return;
  }
}

outside_domain files_outside_domain(const real_array& window, const std::vector<data_file>& files,
                                    const std::vector<std::size_t>& kept, bool against, int threads) {
  // With against, index 0 is put in front, so outside[0] and faults[0] belong to the reference.
  // The result then drops that flag, so `sets` lines up with `kept`.
  std::vector<std::size_t> checked = kept;
  if (against) checked.insert(checked.begin(), 0);
  std::vector<const real_array*> sets;
  for (std::size_t i : checked) sets.push_back(&files[i].values);
  std::vector<char> outside = outside_fast_domain(window, sets, threads);
  std::vector<normalisation_fault> faults = normalisation_faults(window, sets, threads);
  // A name is warned about only once, even when the same file is checked twice.
  std::set<std::string> named;
  for (std::size_t k = 0; k < checked.size(); ++k) {
    const std::string& name = files[checked[k]].name;
    // The lag-sum fault is tested before the normalisation faults, so a file with both gets the
    // sum message.
    const char* why = domain_fault(outside[k] != 0, faults[k]);
    if (why != nullptr && named.insert(name).second) {
      say("warning: " + name + ": its values are " + why + "; its results carry no meaning");
    }
  }
  outside_domain result;
  result.reference = against && outside[0];
  result.sets.assign(outside.begin() + (against ? 1 : 0), outside.end());
  return result;
}

}  // namespace lagscan::matrix
