/*
 * Pins the exact text the PDF writer produces, so a change in spacing, escaping or digits fails
 * here. Numbers are checked through format_real directly; the other tests build an Object, and
 * written() serializes it into a fresh buffer and returns the bytes as a string to compare whole.
 * The tests share no state and can run in any order.
 */
#include "pades/pdf_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "support/pdf_builder.h"

namespace veltrano::pades {
namespace {

std::string written(const Object& object) {
  Bytes out;
  write_object(out, object);
  return testing::to_string(out);
}

TEST(FormatReal, ShortestTextThatReadsBackWithoutExponentOrTrailingZero) {
  struct Case {
    float value;
    const char* text;
  };
  // 16777217 is 2^24 + 1, which a float can't hold, so the literal is already 16777216 before
  // formatting. Negative zero loses its sign.
  const Case cases[] = {
      {612.0f, "612"},
      {0.5f, "0.5"},
      {-3.25f, "-3.25"},
      {0.0000001f, "0.0000001"},
      {595.276f, "595.276"},
      {841.89f, "841.89"},
      {0.1f, "0.1"},
      {1e10f, "10000000000"},
      {0.0f, "0"},
      {-0.0f, "0"},
      {16777217.0f, "16777216"},
      {1e20f, "100000000000000000000"},
      {1.5e-10f, "0.00000000015"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_real(c.value), c.text) << c.text;
}

TEST(WriteObject, ScalarsAndNames) {
  EXPECT_EQ(written(Object()), "null");
  EXPECT_EQ(written(Object(true)), "true");
  EXPECT_EQ(written(Object(false)), "false");
  // This is -(2^53 + 1), which a double can't represent, so the test fails if integers pass
  // through floating point.
  EXPECT_EQ(written(Object(std::int64_t{-9007199254740993})), "-9007199254740993");
  EXPECT_EQ(written(Object(Reference{12, 3})), "12 3 R");
  EXPECT_EQ(written(Object(name("A B"))), "/A#20B");
  EXPECT_EQ(written(Object(name("a#b"))), "/a#23b");
  EXPECT_EQ(written(Object(name("()<>[]{}/%"))), "/#28#29#3C#3E#5B#5D#7B#7D#2F#25");
  // '!' and '~' are the ends of the range written unescaped; 0x7F, just past it, becomes #7F.
  EXPECT_EQ(written(Object(name(std::string("\x7F\x80\xFF!~", 5)))), "/#7F#80#FF!~");
  EXPECT_EQ(written(Object(name(""))), "/");
}

TEST(WriteObject, LiteralStringsEscapeOnlyUnbalancedParenthesesBackslashesAndCarriageReturns) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  // Balance depends on order, not on counts: in ")(" neither parenthesis has a partner, so both
  // are escaped. In "((x)" the inner pair matches and only the first is escaped.
  const Case cases[] = {
      {"a(a) b(", "(a(a) b\\()"},         {")(", "(\\)\\()"}, {"((x)", "(\\((x))"}, {"a\rb", "(a\\rb)"},
      {"back\\slash", "(back\\\\slash)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(written(Object(String{c.bytes, StringForm::kLiteral})), c.text) << c.bytes;
  // Line feeds, bytes above 0x7F and zero bytes are written as they are.
  EXPECT_EQ(written(Object(String{std::string("nl\n\xC3\xA9\0", 6), StringForm::kLiteral})),
            std::string("(nl\n\xC3\xA9\0)", 8));
}

TEST(WriteObject, HexStringsAreUpperCase) {
  // The length is needed because the first byte is zero. 0x0f keeps its leading zero digit.
  EXPECT_EQ(written(Object(String{std::string("\x00\xAB\x0f", 3), StringForm::kHexadecimal})), "<00AB0F>");
  EXPECT_EQ(written(Object(String{"", StringForm::kHexadecimal})), "<>");
}

TEST(WriteObject, SpacesOnlyWhereTokensWouldRunTogether) {
  Dictionary dictionary;
  dictionary.set("I", Object(1));
  dictionary.set("R", Object(1.5f));
  dictionary.set("N", Object(name("x")));
  dictionary.set("S", Object(String{"s", StringForm::kLiteral}));
  dictionary.set("A",
                 Object(Array{Object(1), Object(name("n")), Object(Reference{2, 0}), Object(), Object(true),
                              Object(String{"h", StringForm::kHexadecimal}), Object(Array{})}));
  dictionary.set("D", Object(Dictionary{}));
  dictionary.set("Ref", Object(Reference{5, 0}));
  dictionary.set("B", Object(false));
  dictionary.set("Z", Object());
  // Entries appear in the order they were set. A value that opens with a delimiter, as /x or (s)
  // does, follows its key directly, while 1 or null needs a space.
  EXPECT_EQ(written(Object(dictionary)),
            "<</I 1/R 1.5/N/x/S(s)/A[1/n 2 0 R null true<68>[]]/D<<>>/Ref 5 0 R/B false/Z null>>");
}

TEST(WriteObject, StreamIsDictionaryThenContentBetweenLineFeeds) {
  Dictionary dictionary;
  dictionary.set("Length", Object(3));
  // Length counts only the 3 bytes of abc, not the line feed before endstream.
  EXPECT_EQ(written(Object(Stream{dictionary, testing::to_bytes("abc")})),
            "<</Length 3>>stream\nabc\nendstream");
}

}  // namespace
}  // namespace veltrano::pades
