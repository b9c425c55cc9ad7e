// A file's bytes in memory, as they are or unpacked from gzip.
//
// Problems are answered as text that begins with a blank, as the loader's
// messages do (" Cannot open file a.csv"), so that the command tells them
// the same way.
#pragma once

#include <cstdint>
#include <string>

#include "memory/text_buffer.h"

namespace lagscan::readers {

// The whole file at path into bytes (terminated by a NUL that size() does
// not count), opened read-only. "" when read; else the problem. What the
// loader raises on opening a file it raises too: " Cannot open file PATH",
// " File too large PATH", with PATH written as the loader writes it.
std::string read_file_bytes(const std::string& path, text_buffer& bytes);

// Whether bytes begin with gzip's magic number.
bool looks_gzipped(const unsigned char* bytes, std::size_t n);

// The text that the gzip data [bytes, bytes + n) holds, every member of it
// one after the other, into text (terminated). Refused: data that is not
// gzip, damaged or cut short, and a text of text_buffer::max_bytes or more.
// "" when read; else the problem. Without zlib in the build, always a
// problem that says so.
std::string gunzip(const unsigned char* bytes, std::size_t n, text_buffer& text);

}  // namespace lagscan::readers
