#include "tools/lagscan-matrix/prepare_files.h"

#include <cstdint>

#include "prepare/prepared.h"
#include "runtime/parallel_for.h"
#include "sets/packed_set.h"
#include "tools/lagscan-matrix/command.h"

namespace lagscan::matrix {

void prepare_files(const preparation::pipeline& steps, std::vector<data_file>& files, const std::vector<std::size_t>& kept,
                   bool reference, int threads) {
  const preparation::prepared_pipeline ready(steps);
  std::vector<std::size_t> which;
  if (reference) which.push_back(0);
  which.insert(which.end(), kept.begin(), kept.end());
  // A fault is told for the first file in the run's order whatever thread
  // met it first: parallel_for raises the lowest iteration's failure.
  parallel_for(
      threads, static_cast<std::int64_t>(which.size()),
      [&](std::int64_t k) {
        data_file& file = files[which[static_cast<std::size_t>(k)]];
        own_values(file.values);  // a packed row is read-only in its mapping
        try {
          ready.apply(file.values, nullptr);
        } catch (const preparation::bad_parameter& fault) {
          throw failure{status_usage, file.name + ": " + fault.what()};
        }
      },
      loop_schedule{16});
}

}  // namespace lagscan::matrix
