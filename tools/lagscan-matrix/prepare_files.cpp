#include "tools/lagscan-matrix/prepare_files.h"

#include <cstdint>
#include <string>

#include "prepare/prepared.h"
#include "runtime/region_failure.h"
#include "sets/packed_set.h"
#include "tools/lagscan-matrix/command.h"

namespace lagscan::matrix {

void prepare_files(const preparation::pipeline& steps, std::vector<data_file>& files, const std::vector<std::size_t>& kept,
                   bool reference, int threads) {
  const preparation::prepared_pipeline ready(steps);
  std::vector<std::size_t> which;
  if (reference) which.push_back(0);
  which.insert(which.end(), kept.begin(), kept.end());
  // Each file's fault kept apart, so that the one told is the first in the
  // run's order whatever thread met it first.
  std::vector<std::string> problems(which.size());
  const auto count = static_cast<std::int64_t>(which.size());
  region_failure storage;  // storage may run out
#pragma omp parallel for num_threads(threads) schedule(dynamic, 16)
  for (std::int64_t k = 0; k < count; ++k) {
    if (storage.failed()) continue;
    storage.run([&] {
      real_array& values = files[which[static_cast<std::size_t>(k)]].values;
      own_values(values);  // a packed row is read-only in its mapping
      try {
        ready.apply(values, nullptr);
      } catch (const preparation::bad_parameter& fault) {
        problems[static_cast<std::size_t>(k)] = fault.what();
      }
    });
  }
  storage.raise();
  for (std::size_t k = 0; k < which.size(); ++k) {
    if (!problems[k].empty()) throw failure{status_usage, files[which[k]].name + ": " + problems[k]};
  }
}

}  // namespace lagscan::matrix
