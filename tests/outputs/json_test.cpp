// The text of the report page's data (outputs/json.h): names that cannot
// break out of the page, numbers that read back as the same double, and
// arrays as base64.
#include "outputs/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace lagscan::testing {
namespace {

using matrix::base64;
using matrix::json_number;
using matrix::json_text;

struct json_row {
  const char* name;
  std::string given;
  std::string written;
};

void PrintTo(const json_row& row, std::ostream* os) { *os << row.name; }

class json_names : public ::testing::TestWithParam<json_row> {};

// A file named "</script><script>alert(1)</script>.xy" must not end the
// page's data element and run as script: <, > and & never appear raw.
TEST_P(json_names, are_escaped_so_that_no_name_ends_the_script_element) {
  EXPECT_EQ(json_text(GetParam().given), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    cases, json_names,
    ::testing::Values(
        json_row{"plain", "a/b.xy", "\"a/b.xy\""},
        json_row{"script_end", "</script><b>x", "\"\\u003c/script\\u003e\\u003cb\\u003ex\""},
        json_row{"comment_start", "<!--x", "\"\\u003c!--x\""},
        json_row{"ampersand", "a&amp;b", "\"a\\u0026amp;b\""},
        json_row{"quotes_and_backslash", "a\"b'c\\d", "\"a\\\"b'c\\\\d\""},
        json_row{"control_characters", std::string("a\tb\nc\x01\x7f\0", 8), "\"a\\u0009b\\u000ac\\u0001\\u007f\\u0000\""},
        json_row{"non_ascii_kept", "caf\xc3\xa9 \xe6\xb8\xac\xf0\x9f\x93\x88", "\"caf\xc3\xa9 \xe6\xb8\xac\xf0\x9f\x93\x88\""},
        // Bytes that are not UTF-8: a lone continuation, a cut sequence, an
        // overlong slash, a surrogate.
        json_row{"lone_continuation", "a\x80z", "\"a\\ufffdz\""},
        json_row{"cut_sequence_at_end", "a\xe6\xb8", "\"a\\ufffd\\ufffd\""},
        json_row{"overlong_slash", "a\xc0\xafz", "\"a\\ufffd\\ufffdz\""},
        json_row{"surrogate", "a\xed\xa0\x80z", "\"a\\ufffd\\ufffd\\ufffdz\""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(report_arrays, are_standard_base64_with_padding) {
  const auto text = [](const std::string& bytes) {
    return base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  };
  EXPECT_EQ(text(""), "");
  EXPECT_EQ(text("f"), "Zg==");
  EXPECT_EQ(text("fo"), "Zm8=");
  EXPECT_EQ(text("foo"), "Zm9v");
  EXPECT_EQ(text("foob"), "Zm9vYg==");
  EXPECT_EQ(text(std::string("\xff\xfe\x00", 3)), "//4A");
}

// The shortest text that reads back as the same double (as Python's repr
// writes it), and null for what JSON has no number for.
TEST(json_numbers, are_the_shortest_text_of_the_double_or_null) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.5, "0.5"}, {-1.0, "-1"}, {0.1, "0.1"}, {2.0 / 3.0, "0.6666666666666666"},
               {1e300, "1e+300"}, {5e-324, "5e-324"}, {-0.0, "-0"}, {nan, "null"}, {inf, "null"}, {-inf, "null"}};
  for (const auto& c : cases) EXPECT_EQ(json_number(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace lagscan::testing
