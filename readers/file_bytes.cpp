#include "readers/file_bytes.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/files.h"
#include "streams/except_3.h"
#include "streams/file_in.h"

#if LAGSCAN_HAVE_ZLIB
#include <zlib.h>
#endif

namespace lagscan::readers {
namespace {

// Grows text so that at least `more` bytes fit past its first `used`.
void make_room(text_buffer& text, std::int64_t used, std::int64_t more) {
  if (used + more + 1 <= text.capacity) return;
  std::int64_t wanted = text.capacity < 4096 ? 4096 : 2 * std::int64_t{text.capacity};
  if (wanted < used + more + 1) wanted = used + more + 1;
  if (wanted > text_buffer::max_bytes) wanted = text_buffer::max_bytes;
  text.reserve(wanted, true);
}

}  // namespace

std::string read_file_bytes(const std::string& path, text_buffer& bytes) {
  // Opened as the loader opens a data file, so that its faults read the same
  // (" Cannot open file sub\\gone.xy"): those are raised.
  file_in in(char_range{path.data(), path.data() + path.size()}, file_in::open_now | file_in::read_only);
  std::int64_t size = platform::file_size(in.path());
  if (size >= text_buffer::max_bytes) raise_error("File too large", in.file_path);
  if (size < 0) size = 0;
  // A file that grows while it is read (or a pipe, whose size is 0) is read to its end all the same.
  std::int64_t used = 0;
  for (std::int64_t want = size + 1;; want = 65536) {
    if (used + want + 1 > text_buffer::max_bytes) raise_error("File too large", in.file_path);
    make_room(bytes, used, want);
    std::size_t got = std::fread(bytes.buffer + used, 1, static_cast<std::size_t>(want), in.handle);
    used += static_cast<std::int64_t>(got);
    if (got < static_cast<std::size_t>(want)) break;
  }
  if (std::ferror(in.handle)) return " Cannot read file " + path;
  make_room(bytes, used, 0);
  bytes.buffer[used] = '\0';
  bytes.length = static_cast<std::int32_t>(used + 1);
  return "";
}

bool looks_gzipped(const unsigned char* bytes, std::size_t n) { return n >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b; }

#if LAGSCAN_HAVE_ZLIB

std::string gunzip(const unsigned char* bytes, std::size_t n, text_buffer& text) {
  if (!looks_gzipped(bytes, n)) return " not gzip data";
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return " out of memory";
  std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&z, inflateEnd);
  // Inputs pass 4 GiB only in steps: avail_in is 32 bits.
  const unsigned char* next = bytes;
  std::size_t left = n;
  std::int64_t used = 0;
  for (;;) {
    if (z.avail_in == 0 && left > 0) {
      const std::size_t step = left < (1U << 30) ? left : (1U << 30);
      z.next_in = const_cast<unsigned char*>(next);  // zlib's interface is not const; it only reads
      z.avail_in = static_cast<uInt>(step);
      next += step;
      left -= step;
    }
    if (used + 2 >= text_buffer::max_bytes) return " its text is too large (1 GiB or more)";
    make_room(text, used, 65536);
    const std::int64_t room = std::min<std::int64_t>(text.capacity - 1 - used, text_buffer::max_bytes - 1 - used);
    z.next_out = reinterpret_cast<unsigned char*>(text.buffer + used);
    z.avail_out = static_cast<uInt>(room);
    const int status = inflate(&z, Z_NO_FLUSH);
    used += room - static_cast<std::int64_t>(z.avail_out);
    if (status == Z_STREAM_END) {
      // Members may follow one another (as cat a.gz b.gz makes); anything else after one is damage.
      if (z.avail_in == 0 && left == 0) break;
      if (!looks_gzipped(z.next_in, z.avail_in)) return " damaged gzip data (bytes after its end)";
      inflateReset(&z);
      continue;
    }
    if (status == Z_BUF_ERROR && z.avail_in == 0 && left == 0) return " gzip data cut short";
    if (status != Z_OK && status != Z_BUF_ERROR) return std::string(" damaged gzip data") + (z.msg ? std::string(" (") + z.msg + ")" : "");
  }
  make_room(text, used, 0);
  text.buffer[used] = '\0';
  text.length = static_cast<std::int32_t>(used + 1);
  return "";
}

#else

std::string gunzip(const unsigned char*, std::size_t, text_buffer&) {
  return " gzip data, but this build has no zlib (install zlib1g-dev and configure again)";
}

#endif

}  // namespace lagscan::readers
