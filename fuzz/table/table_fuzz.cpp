// A delimited table as the readers take it, unpacked first when its bytes
// are gzip's.
//
// Input: one byte choosing the columns (bit 0: --x 2; bit 1: --y 1;
// bit 2: --y by the name "b"), then the file's bytes.
//
// Invariants for every input:
//  - gunzip answers a text or a problem, never reads past the bytes; a text
//    it answers, packed again, unpacks to the same bytes;
//  - read_table answers a problem of the whole table, or at least one y
//    column, and the columns read without a problem (x among them) hold
//    one count;
//  - nothing reads past the bytes (the sanitizers' part).
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "readers/delimited.h"
#include "readers/file_bytes.h"
#include "support/check.h"

namespace lagscan::fuzz {
namespace {

std::string packed(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<unsigned char*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void check_gunzip(const std::string& bytes, text_buffer& text) {
  const std::string problem =
      readers::gunzip(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text);
  if (!problem.empty()) return;
  const std::string unpacked(text.buffer, static_cast<std::size_t>(text.size()));
  const std::string again = packed(unpacked);
  text_buffer round;
  FUZZ_CHECK(readers::gunzip(reinterpret_cast<const unsigned char*>(again.data()), again.size(), round).empty(),
             "a text packed again is refused");
  FUZZ_CHECK(std::string(round.buffer, static_cast<std::size_t>(round.size())) == unpacked,
             "a text packed again unpacks to other bytes");
}

void check_table(text_buffer& text, std::uint8_t choice_bits) {
  readers::column_choice choice;
  if ((choice_bits & 1) != 0) choice.x = "2";
  if ((choice_bits & 2) != 0) choice.y.push_back("1");
  if ((choice_bits & 4) != 0) choice.y.push_back("b");
  readers::table_read table;
  readers::read_table(text, choice, table);
  if (!table.problem.empty()) return;
  FUZZ_CHECK(!table.y.empty(), "a table read without a problem has no y column");
  std::int32_t count = -1;
  if (table.has_x && table.x.problem.empty()) count = table.x.values.count;
  for (const readers::table_column& column : table.y) {
    if (!column.problem.empty()) continue;
    if (count < 0) count = column.values.count;
    FUZZ_CHECK(column.values.count == count, "columns read hold other counts");
  }
}

}  // namespace
}  // namespace lagscan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lagscan;
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  text_buffer text;
  if (readers::looks_gzipped(data + 1, size - 1)) {
    fuzz::check_gunzip(bytes, text);
    if (text.size() == 0) return 0;
  } else {
    text.assign(char_range{bytes.data(), bytes.data() + bytes.size()});
  }
  fuzz::check_table(text, data[0]);
  return 0;
}
