/*
 * Parses short texts and checks either the object that comes out or its canonical form after
 * writing it back. The helper parse reads one object from the start of a text, and round_trip
 * passes that object on to write_object, so those tests depend on parser and writer together. The
 * last test covers finding a stream's content, which works on raw bytes without a Parser object.
 */
#include "pades/pdf_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "pades/pdf_writer.h"
#include "support/pdf_builder.h"

namespace veltrano::pades {
namespace {

using testing::to_bytes;
using testing::to_string;

// The byte buffer ends with this call, so the returned object has to own its names and strings and
// must not point into the input.
ReadResult<Object> parse(const std::string& text) {
  const Bytes bytes = to_bytes(text);
  Parser parser(bytes, 0);
  return parser.read_object();
}

std::string round_trip(const std::string& text) {
  auto object = parse(text);
  if (!object) return "error: " + object.error().text;
  Bytes out;
  write_object(out, *object);
  return to_string(out);
}

TEST(Parser, ReadsEachKindAndWritesItBackInCanonicalForm) {
  struct Case {
    const char* input;
    const char* written;
  };
  // Some rows show a rule: "12 0" without an R is just the number 12, and the rest stays unread.
  // An odd count of hexadecimal digits is filled with a zero, so <123> becomes <1230>. The escape
  // #42 becomes a plain B, while #20, a space, must stay escaped or it would end the name. Octal
  // 101 and 12 are the letter A and a line feed.
  const Case cases[] = {
      {"null", "null"},
      {"true", "true"},
      {" false ", "false"},
      {"-42", "-42"},
      {"+17", "17"},
      {"595.276", "595.276"},
      {"841.89", "841.89"},
      {"612.0", "612"},
      {"-.5", "-0.5"},
      {"4.", "4"},
      {"/Name", "/Name"},
      {"/A#20B", "/A#20B"},
      {"/A#42", "/AB"},
      {"/Lime#20Green", "/Lime#20Green"},
      {"(hello)", "(hello)"},
      {"(a(b)c)", "(a(b)c)"},
      {"(\\(x)", "(\\(x)"},
      {"(\\101\\12)", "(A\n)"},
      {"(line\\\ncontinued)", "(linecontinued)"},
      {"(cr\\r)", "(cr\\r)"},
      {"<48 65 6c6C6F>", "<48656C6C6F>"},
      {"<123>", "<1230>"},
      {"[1 2.5/N(s)3 0 R null]", "[1 2.5/N(s) 3 0 R null]"},
      {"<</Type/Page/Count 3/Kids[4 0 R]/Sub<</X true>>>>",
       "<</Type/Page/Count 3/Kids[4 0 R]/Sub<</X true>>>>"},
      {"<</A 1/B 2/A/X/C 3/B 4>>", "<</A/X/B 4/C 3>>"},  // a repeated key: first place, last value
      {"12 0 R", "12 0 R"},
      {"12 0", "12"},
      {"99999999999999999999", "100000000000000000000"},
      {"% comment\n7", "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(round_trip(c.input), c.written) << c.input;
}

// An entry whose value is null is the same as none: it is not kept. Null stays a value elsewhere.
TEST(Parser, DictionaryEntriesWhoseValueIsNullAreDropped) {
  EXPECT_EQ(round_trip("<</A null/B 1/C null/D/X>>"), "<</B 1/D/X>>");
  // A later null takes away the value set earlier under the same key, while in the next case a
  // value after a null is kept.
  EXPECT_EQ(round_trip("<</A 1/A null>>"), "<<>>");
  EXPECT_EQ(round_trip("<</A null/A 2>>"), "<</A 2>>");
  EXPECT_EQ(round_trip("<</K[null<</N null>>]>>"), "<</K[null<<>>]>>");
}

TEST(Parser, RealsAreHeldAtSinglePrecision) {
  auto object = parse("0.1");
  ASSERT_TRUE(object.has_value());
  ASSERT_NE(object->get_if<float>(), nullptr);
  EXPECT_EQ(*object->get_if<float>(), 0.1f);
}

TEST(Parser, NamesResolveHexEscapes) {
  auto object = parse("/A#23B#2f");
  ASSERT_TRUE(object.has_value());
  // #23 gives a number sign and #2f a slash; both are now part of the name, and the slash starts
  // no new one.
  EXPECT_EQ(object->get_if<Name>()->bytes, "A#B/");
}

TEST(Parser, StringsKeepTheirForm) {
  EXPECT_EQ(parse("(ab)")->get_if<String>()->form, StringForm::kLiteral);
  EXPECT_EQ(parse("<6162>")->get_if<String>()->form, StringForm::kHexadecimal);
  EXPECT_EQ(parse("<6162>")->get_if<String>()->bytes, "ab");
}

TEST(Parser, AnEndOfLineInsideALiteralStringReadsAsLineFeed) {
  // CR LF counts as one line end and gives a single line feed, as does the lone CR.
  EXPECT_EQ(parse("(a\r\nb\rc)")->get_if<String>()->bytes, "a\nb\nc");
}

TEST(Parser, RefusesMalformedInput) {
  const char* inputs[] = {"",       "(unterminated", "<12 zz>", "[1 2", "<</A 1",
                          "<</A>>", "<<1 2>>",       "endobj",  "-",    "<</A 1>"};
  for (const char* input : inputs) EXPECT_FALSE(parse(input).has_value()) << input;
}

TEST(Parser, NestingIsBounded) {
  // One level more than the limit must fail and exactly the limit must pass. Both texts are
  // properly closed, so depth is the sole difference.
  const std::string deep_array(Parser::kMaxNesting + 1, '[');
  EXPECT_FALSE(parse(deep_array + std::string(Parser::kMaxNesting + 1, ']')).has_value());
  std::string shallow(Parser::kMaxNesting, '[');
  shallow += std::string(Parser::kMaxNesting, ']');
  EXPECT_TRUE(parse(shallow).has_value());
  // Nothing here is closed, so an error is certain; the point is that 100000 levels end in an
  // error and do not exhaust the stack.
  std::string deep_dictionaries;
  for (int i = 0; i < 100000; ++i) deep_dictionaries += "<</A ";
  EXPECT_FALSE(parse(deep_dictionaries).has_value());
}

TEST(Parser, EveryPrefixOfAValidObjectFailsCleanlyOrParses) {
  const std::string text = "<</Type/Page/MediaBox[0 0 595.276 841.89]/T(a\\(b)/H<0A0B>/R 3 0 R/N#20x true>>";
  for (std::size_t length = 0; length < text.size(); ++length) {
    auto object = parse(text.substr(0, length));
    // Without its final bracket the outer dictionary is incomplete, so no shorter text may yield a
    // Dictionary.
    EXPECT_FALSE(object.has_value() && object->is<Dictionary>()) << length;
  }
  EXPECT_TRUE(parse(text).has_value());
}

TEST(LocateStreamContent, UsesAGoodLengthAndRecoversFromABadOne) {
  const Bytes bytes = to_bytes("stream\r\n0123456789\nendstream");
  for (const std::optional<std::uint64_t> length :
       {std::optional<std::uint64_t>(10), std::optional<std::uint64_t>(4), std::optional<std::uint64_t>(5000),
        std::optional<std::uint64_t>()}) {
    // Position 6 is just after the keyword "stream", and CR LF takes two bytes, so the content
    // starts at 8. Lengths of 4 and 5000 do not lead to "endstream"; the content is then found by
    // searching for that word, and the line feed before it is not counted, which leaves 10 bytes.
    auto span = locate_stream_content(bytes, 6, length);
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->start, 8u);
    EXPECT_EQ(span->size, 10u);
  }
  const Bytes without_end = to_bytes("stream\n0123456789");
  EXPECT_FALSE(locate_stream_content(without_end, 6, std::nullopt).has_value());
}

}  // namespace
}  // namespace veltrano::pades
