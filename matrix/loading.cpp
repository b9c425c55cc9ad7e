#include "matrix/loading.h"

#include <omp.h>

#include <cstdint>

#include "readers/signals.h"

namespace lagscan::matrix {

void load_file(data_file& file) noexcept {
  // Exceptions must not leave a parallel region: read_signals raises none,
  // and each file's own failure is kept with it.
  try {
    readers::read_options as_the_loader;
    as_the_loader.whole_tokens = false;
    std::vector<readers::signal> read = readers::read_signals(file.name, as_the_loader);
    readers::signal& signal = read.front();  // x y text holds one signal
    file.problem = signal.problem;
    readers::take_storage(file.values, signal.values);
    readers::take_storage(file.x, signal.x);
  } catch (...) {
    file.problem = " out of memory";
    file.values.release_storage();
    file.x.release_storage();
  }
}

std::vector<data_file> load_files(const std::vector<std::string>& names, int threads) {
  std::vector<data_file> files(names.size());
  const auto n = static_cast<std::int64_t>(names.size());
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::int64_t i = 0; i < n; ++i) {
    data_file& file = files[static_cast<std::size_t>(i)];
    file.name = names[static_cast<std::size_t>(i)];
    load_file(file);
  }
  return files;
}

}  // namespace lagscan::matrix
