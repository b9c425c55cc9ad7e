// What the readers' tests share: files written into a folder, gzip made
// with zlib, and the seed loader's values for the same numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "memory/arrays.h"
#include "readers/signals.h"
#include "streams/file_in.h"
#include "support/bits.h"
#include "support/temp_dir.h"

#if LAGSCAN_HAVE_ZLIB
#include <zlib.h>
#endif

namespace lagscan::readers {

// The bytes packed as gzip does (one member), or "" without zlib.
inline std::string gzip_of(const std::string& bytes) {
#if LAGSCAN_HAVE_ZLIB
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<unsigned char*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
#else
  (void)bytes;
  return "";
#endif
}

// x and y of an x y text as the seed's loader reads them.
struct loaded_pairs {
  std::vector<double> x;
  std::vector<double> y;
};

inline loaded_pairs seed_pairs(const lagscan::testing::temp_dir& dir, const std::string& xy_text) {
  const std::string path = dir.write("seed_reference.xy", xy_text);
  real_array x;
  real_array y;
  read_pairs(x, y, path.c_str(), data_access::read_only);
  return {std::vector<double>(x.begin(), x.end()), std::vector<double>(y.begin(), y.end())};
}

inline std::vector<std::uint64_t> bits_of_all(const double* begin, const double* end) {
  std::vector<std::uint64_t> bits;
  for (const double* p = begin; p != end; ++p) bits.push_back(lagscan::testing::bits_of(*p));
  return bits;
}

inline std::vector<std::uint64_t> bits_of_all(const std::vector<double>& v) {
  return bits_of_all(v.data(), v.data() + v.size());
}

}  // namespace lagscan::readers
