/*
 * Text helpers for the JSON output. Names become quoted JSON strings that keep valid UTF-8 and
 * escape the rest, non-finite numbers become null, and bytes are encoded as padded base64.
 */
#include "outputs/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace lagscan::matrix {
namespace {

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The length of the UTF-8 sequence that starts text[at], or 0 when it is
// not one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t least = 0;
  std::uint32_t code = 0;
  if (lead < 0x80) return 1;
  // Leads c0, c1 and above f4 are rejected here, since they can only begin overlong forms or
  // values past U+10FFFF.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    least = 0x80;
    code = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    least = 0x800;
    code = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    least = 0x10000;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid.
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xc0u) != 0x80u) return 0;
    code = (code << 6) | (byte(k) & 0x3fu);
  }
  // For example, e0 80 80 decodes to 0, below 0x800, so it is rejected as overlong.
  if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

}  // namespace

std::string json_text(const std::string& name) {
  std::string text = "\"";
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    const std::size_t length = utf8_length(name, at);
    // Only the one bad byte is replaced and skipped, so decoding picks up again at the next byte.
    if (length == 0) {
      text += "\\ufffd";
      ++at;
      continue;
    }
    if (length > 1) {
      text.append(name, at, length);
      at += length;
      continue;
    }
    ++at;
    // <, > and & as escapes: "</script>" or "<!--" cannot appear.
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      text += escape;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text + "\"";
}

std::string json_number(double value) {
  // NaN and infinities have no JSON number form.
  if (!std::isfinite(value)) return "null";
  char text[32];
  // Without a format, to_chars writes the shortest text that reads back as the same double, and 32
  // bytes hold it.
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string base64(const unsigned char* bytes, std::size_t size) {
  std::string text;
  text.reserve((size + 2) / 3 * 4);
  std::size_t at = 0;
  for (; at + 3 <= size; at += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[at]} << 16) | (std::uint32_t{bytes[at + 1]} << 8) | bytes[at + 2];
    text += base64_digits[v >> 18];
    text += base64_digits[(v >> 12) & 63u];
    text += base64_digits[(v >> 6) & 63u];
    text += base64_digits[v & 63u];
  }
  // One leftover byte gives two digits and "==", two give three digits and "=". For example, 4
  // bytes give 8 characters, matching the reserve.
  if (at < size) {
    const std::uint32_t v = (std::uint32_t{bytes[at]} << 16) | (at + 1 < size ? std::uint32_t{bytes[at + 1]} << 8 : 0u);
    text += base64_digits[v >> 18];
    text += base64_digits[(v >> 12) & 63u];
    text += at + 1 < size ? base64_digits[(v >> 6) & 63u] : '=';
    text += '=';
  }
  return text;
}

}  // namespace lagscan::matrix
