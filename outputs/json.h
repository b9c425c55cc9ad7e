// JSON text and base64: what the report page's data is written in.
#pragma once

#include <cstddef>
#include <string>

namespace lagscan::matrix {

// A name as a JSON string (with its quotes), safe inside a script element:
// <, > and & as escapes, so that no name can end it; bytes that are not
// UTF-8 become U+FFFD.
std::string json_text(const std::string& name);

// A JSON number, the shortest text that reads back as the same double, or
// null where there is no finite number.
std::string json_number(double value);

// Standard base64 of bytes.
std::string base64(const unsigned char* bytes, std::size_t size);

}  // namespace lagscan::matrix
