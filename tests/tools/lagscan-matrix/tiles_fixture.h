// The fixture of the tiled-run tests (merges_test.cpp,
// merge_refusals_test.cpp, packs_test.cpp, storage_faults_test.cpp): files
// of several kinds, every tile of a run into parts, and the bytes of a .npy.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tools/lagscan-matrix/matrix_fixture.h"

namespace lagscan::testing {

namespace fs = std::filesystem;

// Files of waves, noise and large offsets (the values whose window sums
// differ in their last digits), one constant file among them.
inline std::vector<std::string> write_files(const temp_dir& data, int files, int values, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.3);
  std::vector<std::string> names;
  for (int f = 0; f < files; ++f) {
    std::string text;
    char line[64];
    for (int i = 0; i < values; ++i) {
      double y = f == 5 ? 2.5 : std::sin(0.05 * i * (1 + f % 7)) + noise(rng) + (f % 11 == 0 ? 1e5 : 0.0);
      std::snprintf(line, sizeof line, "%d %.17g\n", i, y);
      text += line;
    }
    names.push_back(numbered_file("t", f));
    data.write(names.back(), text);
  }
  return names;
}

// Whether a temporary output file (NAME.<8 hex digits>.tmp) is in the
// folder.
inline bool holds_a_temporary_file(const temp_dir& data) {
  for (const auto& entry : fs::directory_iterator(data.path())) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) return true;
  }
  return false;
}

inline std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class tiled_run : public matrix_command {
 protected:
  // Every tile of K into parts part-T; the parts' paths, in reverse order so
  // that merge must put them in theirs. Tiles alternate 1 and 2 threads.
  std::vector<std::string> run_tiles(const std::vector<std::string>& options, int blocks,
                                     const std::vector<std::string>& files) {
    std::vector<std::string> parts;
    for (int t = 1; t <= blocks * (blocks + 1) / 2; ++t) {
      const std::string part = "part-" + std::to_string(blocks) + "-" + std::to_string(t);
      process_result r = matrix(with(with(options, {"--tile", std::to_string(t) + "/" + std::to_string(blocks), "-o",
                                                    part, "--threads", t % 2 ? "1" : "2"}),
                                     files));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
      parts.insert(parts.begin(), part);
    }
    return parts;
  }
};

// The .npy bytes for a header text (the dict, padded here or not) and the
// values.
inline std::string npy_file(const std::string& dict, std::size_t doubles, unsigned char major = 1) {
  std::string header = dict + "\n";
  std::string bytes = std::string("\x93NUMPY", 6) + static_cast<char>(major) + '\0' +
                      static_cast<char>(header.size() & 0xff) + static_cast<char>(header.size() >> 8) + header;
  return bytes + std::string(doubles * 8, '\0');
}

}  // namespace lagscan::testing
