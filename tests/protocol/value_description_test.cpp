/*
 * Pins the exact wording that describes a JSON number or string in a message. Each test feeds
 * values to one describe function and compares the full text, including the type's name and the
 * quoting. The tables hold the edges: signed zero, the smallest and largest doubles, control
 * characters and invisible code points.
 */
#include "protocol/value_description.h"

#include <gtest/gtest.h>

#include <limits>

namespace veltrano::json {
namespace {

TEST(DescribeFloat, ShortestRoundTripDigitsWithoutExponent) {
  // 2^64 is 18446744073709551616, but 17 digits already identify that double, so the text is
  // 18446744073709552 followed by three zeros.
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-12.5, "-12.5"},
      {2000.0, "2000.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.5e-5, "-0.000025"},
      // the shortest digits padded with zeros, not the exact binary value 99999999999999991611392
      {1e23, "100000000000000000000000.0"},
      {18446744073709551616.0, "18446744073709552000.0"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0') + ".0"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_float(c.value), "floating point `" + c.text + "`") << c.text;
}

TEST(DescribeString, EscapesWhatCannotBeShown) {
  // The control character case passes its length, 4, because a plain C string would end before the
  // NUL.
  const struct {
    std::string text;
    std::string description;
  } cases[] = {
      {"abc", R"(string "abc")"},
      {"q\"b\\", R"(string "q\"b\\")"},
      {std::string("\t\r\n\0", 4), R"(string "\t\r\n\0")"},
      {"\x1b\x7f", R"(string "\u{1b}\u{7f}")"},
      // printable non-ASCII stays; a combining mark and a zero-width space do not
      {"\xC3\xA7\xE2\x82\xAC'", "string \"\xC3\xA7\xE2\x82\xAC'\""},
      {"e\xCC\x81\xE2\x80\x8B", R"(string "e\u{301}\u{200b}")"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_string(c.text), c.description);
}

TEST(DescribeInteger, DecimalDigits) {
  // The largest unsigned and smallest signed 64-bit values show that neither passes through the
  // other type or a double.
  EXPECT_EQ(describe_unsigned(18446744073709551615u), "integer `18446744073709551615`");
  EXPECT_EQ(describe_signed(std::numeric_limits<std::int64_t>::min()), "integer `-9223372036854775808`");
}

}  // namespace
}  // namespace veltrano::json
