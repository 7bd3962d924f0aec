/*
 * Runs hand-written octets through the DER reader, the value checks, the writer and the SET OF
 * sort, and compares outcomes down to the exact error text. Small helpers fold success and failure
 * into one string, so accepted and refused inputs can share a table. Reader and value errors carry
 * a position counted from the start of the message; writer and sort errors have none. The writer
 * is given its total size up front and reports a problem only from finish().
 */
#include "sign/der.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace veltrano::sign {
namespace {

// Takes ints so that hex literals need no cast; a value above 0xFF would silently lose its high
// bits.
Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Reads exactly one element and then demands the end of the input, so whichever step fails first
// supplies the text. For 05 00 00 the read succeeds with a two-byte NULL, and expect_end() then
// reports the one byte left over.
std::string read_one_error(const Bytes& input) {
  DerReader reader(input);
  auto element = reader.read_any();
  if (!element) return der_error_text(element.error());
  auto end = reader.expect_end();
  return end ? "ok" : der_error_text(end.error());
}

struct ReadCase {
  const char* name;
  Bytes input;
  const char* expected;
};

TEST(DerReader, RefusesWhatIsNotStrictDer) {
  // Expected sizes count the header too: 04 81 80 announces 128 content bytes behind 3 header
  // bytes, hence 131, and 2^28 - 1 gives 268435455 + 6 = 268435461. A fault in the length octets
  // is reported at byte 1, where they start; truncation and tag faults are reported at byte 0, the
  // start of the element.
  const ReadCase cases[] = {
      {"short length", bytes({0x04, 0x02, 0xAA, 0xBB}), "ok"},
      {"shortest long form", bytes({0x04, 0x81, 0x80}),
       "ASN.1 DER message is incomplete: expected 131, actual 3 at DER byte 0"},
      {"long form for a short length", bytes({0x04, 0x81, 0x02, 0xAA, 0xBB}),
       "ASN.1 DER length not minimally encoded at DER byte 1"},
      {"leading zero length octet", bytes({0x04, 0x82, 0x00, 0x80}),
       "ASN.1 DER length not minimally encoded at DER byte 1"},
      {"five length octets", bytes({0x04, 0x85, 0x01, 0x00, 0x00, 0x00, 0x00}),
       "ASN.1 DER message is too long at DER byte 1"},
      {"indefinite length", bytes({0x30, 0x80, 0x05, 0x00, 0x00, 0x00}),
       "indefinite length disallowed at DER byte 1"},
      {"length of 2^28", bytes({0x04, 0x84, 0x10, 0x00, 0x00, 0x00}), "integer overflow at DER byte 1"},
      {"length of 2^28 - 1, truncated", bytes({0x04, 0x84, 0x0F, 0xFF, 0xFF, 0xFF}),
       "ASN.1 DER message is incomplete: expected 268435461, actual 6 at DER byte 0"},
      {"no length", bytes({0x30}), "ASN.1 DER message is incomplete: expected 2, actual 1 at DER byte 0"},
      {"length octets cut", bytes({0x30, 0x82, 0x01}),
       "ASN.1 DER message is incomplete: expected 4, actual 3 at DER byte 0"},
      {"content cut", bytes({0x30, 0x03, 0x05, 0x00}),
       "ASN.1 DER message is incomplete: expected 5, actual 4 at DER byte 0"},
      {"nothing", bytes({}), "ASN.1 DER message is incomplete: expected 1, actual 0 at DER byte 0"},
      {"trailing bytes", bytes({0x05, 0x00, 0x00}),
       "trailing data at end of DER message: decoded 2 bytes, 1 bytes remaining at DER byte 2"},
      {"high tag number form", bytes({0x9F, 0x20, 0x00}), "invalid tag number at DER byte 0"},
      {"universal tag without a name", bytes({0x1C, 0x00}),
       "unknown/unsupported ASN.1 DER tag: 0x1c at DER byte 0"},
      {"constructed OCTET STRING", bytes({0x24, 0x00}),
       "unknown/unsupported ASN.1 DER tag: 0x24 at DER byte 0"},
      {"primitive SEQUENCE", bytes({0x10, 0x00}), "unknown/unsupported ASN.1 DER tag: 0x10 at DER byte 0"},
      {"end-of-contents octets", bytes({0x00, 0x00}),
       "unknown/unsupported ASN.1 DER tag: 0x00 at DER byte 0"},
      {"context-specific", bytes({0xA3, 0x02, 0x05, 0x00}), "ok"},
  };
  // The left side is a std::string, so the comparison is by characters and not by pointer; the row
  // name identifies the failing input.
  for (const auto& c : cases) EXPECT_EQ(read_one_error(c.input), c.expected) << c.name;
}

TEST(DerReader, NestedPositionsCountFromTheStartOfTheMessage) {
  // A SEQUENCE with 6 content bytes: a NULL at bytes 2 and 3, then an OCTET STRING at byte 4 whose
  // length octets 81 01 use the long form for a length of 1.
  const Bytes input = bytes({0x30, 0x06, 0x05, 0x00, 0x04, 0x81, 0x01, 0xAA});
  DerReader reader(input);
  auto outer = reader.read(tags::sequence);
  ASSERT_TRUE(outer);
  // The inner reader carries on the outer numbering. If it counted from its own start, the
  // position after the NULL would be 2 and the fault would be reported at byte 3.
  DerReader inner = DerReader::contents_of(*outer);
  ASSERT_TRUE(inner.read(tags::null));
  EXPECT_EQ(inner.position(), 4u);
  auto bad = inner.read(tags::octet_string);
  ASSERT_FALSE(bad);
  EXPECT_EQ(der_error_text(bad.error()), "ASN.1 DER length not minimally encoded at DER byte 5");
}

TEST(DerReader, UnexpectedTagNamesBoth) {
  // 31 is the tag octet of SET, a well-formed element, so only the comparison with the requested
  // tag can fail.
  const Bytes input = bytes({0x31, 0x00});
  DerReader reader(input);
  auto element = reader.read(tags::sequence);
  ASSERT_FALSE(element);
  EXPECT_EQ(der_error_text(element.error()), "unexpected ASN.1 DER tag: expected SEQUENCE, got SET at DER byte 0");
}

TEST(DerReader, ElementKeepsItsEncoding) {
  // Two elements side by side: a SEQUENCE filling bytes 0 to 6 and a BOOLEAN from byte 7.
  const Bytes input = bytes({0x30, 0x05, 0x02, 0x01, 0x07, 0x05, 0x00, 0x01, 0x01, 0xFF});
  DerReader reader(input);
  auto first = reader.read_any();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->tag, tags::sequence);
  // The encoding covers header and content, 2 + 5 bytes, and stops before the next element.
  // Hashing an element as it was received depends on this.
  EXPECT_EQ(Bytes(first->encoding.begin(), first->encoding.end()), Bytes(input.begin(), input.begin() + 7));
  EXPECT_EQ(first->content_offset, 2u);
  auto second = reader.read(tags::boolean);
  ASSERT_TRUE(second);
  // Offsets of later elements also count from the start of the input, not from the end of the
  // previous element.
  EXPECT_EQ(second->offset, 7u);
  EXPECT_TRUE(reader.at_end());
}

struct ValueCase {
  Bytes input;
  const char* expected;
};

// Picks the value check by tag number alone and ignores the tag class. Numbers without a case of
// their own fall to check_time, so a row for a further type needs a new case first. Bytes after
// the first element are not looked at, unlike in read_one_error.
std::string check(const Bytes& input) {
  DerReader reader(input);
  auto element = reader.read_any();
  if (!element) return der_error_text(element.error());
  DerResult<void> result;
  switch (element->tag.number) {
    case 1: {
      auto value = read_boolean_value(*element);
      if (!value) return der_error_text(value.error());
      return *value ? "true" : "false";
    }
    case 2: result = check_integer(*element); break;
    case 3: result = check_bit_string(*element); break;
    case 6: result = check_object_identifier(*element); break;
    default: result = check_time(*element); break;
  }
  return result ? "ok" : der_error_text(result.error());
}

TEST(DerValues, PrimitiveValuesInDerForm) {
  // INTEGER takes the fewest octets that keep the sign: 00 80 is 128 and needs its 00, as 80 alone
  // is -128, while 00 7F and FF 80 each have an octet to spare. The first content octet of a BIT
  // STRING counts unused bits, at most 7, which must be zero: with 04, F0 passes and F8 sets one
  // of them. An OID may not end on an octet with the high bit set, nor start an arc with 80.
  const ValueCase cases[] = {
      {bytes({0x01, 0x01, 0xFF}), "true"},
      {bytes({0x01, 0x01, 0x00}), "false"},
      {bytes({0x01, 0x01, 0x01}), "ASN.1 BOOLEAN not canonically encoded as DER at DER byte 0"},
      {bytes({0x01, 0x02, 0xFF, 0xFF}), "incorrect length for BOOLEAN at DER byte 0"},
      {bytes({0x02, 0x01, 0x00}), "ok"},
      {bytes({0x02, 0x02, 0x00, 0x80}), "ok"},
      {bytes({0x02, 0x02, 0xFF, 0x7F}), "ok"},
      {bytes({0x02, 0x02, 0x00, 0x7F}), "ASN.1 INTEGER not canonically encoded as DER at DER byte 0"},
      {bytes({0x02, 0x02, 0xFF, 0x80}), "ASN.1 INTEGER not canonically encoded as DER at DER byte 0"},
      {bytes({0x02, 0x00}), "incorrect length for INTEGER at DER byte 0"},
      {bytes({0x03, 0x01, 0x00}), "ok"},
      {bytes({0x03, 0x02, 0x04, 0xF0}), "ok"},
      {bytes({0x03, 0x02, 0x04, 0xF8}), "ASN.1 BIT STRING not canonically encoded as DER at DER byte 0"},
      {bytes({0x03, 0x01, 0x01}), "malformed ASN.1 DER value for BIT STRING at DER byte 0"},
      {bytes({0x03, 0x02, 0x08, 0x00}), "malformed ASN.1 DER value for BIT STRING at DER byte 0"},
      {bytes({0x03, 0x00}), "incorrect length for BIT STRING at DER byte 0"},
      {bytes({0x06, 0x03, 0x55, 0x04, 0x03}), "ok"},
      {bytes({0x06, 0x03, 0x2A, 0x86, 0x48}), "ok"},
      {bytes({0x06, 0x02, 0x2A, 0x86}), "malformed OID at DER byte 0"},
      {bytes({0x06, 0x03, 0x2A, 0x80, 0x01}), "malformed OID at DER byte 0"},
      {bytes({0x06, 0x00}), "malformed OID at DER byte 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.input), c.expected);
}

// The length goes into a single octet, so the text must stay under 128 characters.
Bytes time_element(std::uint8_t tag, std::string_view text) {
  // Sized up front: GCC 12 at -O2 reports a false array-bounds error for insert() here.
  Bytes out(2 + text.size());
  out[0] = tag;
  out[1] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), out.begin() + 2);
  return out;
}

TEST(DerValues, Times) {
  // The length is checked before the form, and the form before the calendar. UTCTime needs 13
  // characters and GeneralizedTime 15. Year 00 means 2000, a leap year, so 29 February passes; in
  // 1900 and 2023 it does not exist.
  const std::pair<Bytes, const char*> cases[] = {
      {time_element(0x17, "491231235959Z"), "ok"},
      {time_element(0x17, "000229000000Z"), "ok"},
      {time_element(0x18, "21090204013527Z"), "ok"},
      {time_element(0x18, "19000229000000Z"), "date/time error at DER byte 0"},
      {time_element(0x17, "230229000000Z"), "date/time error at DER byte 0"},
      {time_element(0x17, "231301000000Z"), "date/time error at DER byte 0"},
      {time_element(0x17, "231231240000Z"), "date/time error at DER byte 0"},
      {time_element(0x17, "2312312359Z"), "incorrect length for UTCTime at DER byte 0"},
      {time_element(0x17, "231231235959+"), "malformed ASN.1 DER value for UTCTime at DER byte 0"},
      {time_element(0x18, "20231231235959.5Z"), "incorrect length for GeneralizedTime at DER byte 0"},
      {time_element(0x18, "2023123123595 Z"), "malformed ASN.1 DER value for GeneralizedTime at DER byte 0"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(check(input), expected);
}

// Room is made for the header alone, although it announces `length` content bytes; that works
// because finish() compares the bytes written, not the content promised. A failure becomes an
// empty result, which matches none of the expected headers.
Bytes header_bytes(std::size_t length) {
  DerWriter writer(der_header_length(length));
  writer.header(tags::octet_string, length);
  auto out = std::move(writer).finish();
  return out ? *out : Bytes{};
}

TEST(DerWriter, ShortestLengths) {
  // The values sit on both sides of each step at which the header grows: 127 to 128, 255 to 256
  // and 65535 to 65536.
  EXPECT_EQ(header_bytes(0), bytes({0x04, 0x00}));
  EXPECT_EQ(header_bytes(127), bytes({0x04, 0x7F}));
  EXPECT_EQ(header_bytes(128), bytes({0x04, 0x81, 0x80}));
  EXPECT_EQ(header_bytes(255), bytes({0x04, 0x81, 0xFF}));
  EXPECT_EQ(header_bytes(256), bytes({0x04, 0x82, 0x01, 0x00}));
  EXPECT_EQ(header_bytes(65535), bytes({0x04, 0x82, 0xFF, 0xFF}));
  EXPECT_EQ(header_bytes(65536), bytes({0x04, 0x83, 0x01, 0x00, 0x00}));
  EXPECT_EQ(header_bytes(kMaxDerLength), bytes({0x04, 0x84, 0x0F, 0xFF, 0xFF, 0xFF}));
}

TEST(DerWriter, LengthOf2To28IsAnOverflow) {
  // The first length past the limit. header() is called without a result to check, so the error
  // has to be kept until finish().
  const std::size_t length = kMaxDerLength + 1;
  DerWriter writer(der_header_length(length));
  writer.header(tags::octet_string, length);
  auto out = std::move(writer).finish();
  ASSERT_FALSE(out);
  EXPECT_EQ(der_error_text(out.error()), "integer overflow");
}

TEST(DerWriter, WrittenSizeMustMatchTheComputedOne) {
  // Tag, length and one content byte make 3 bytes against the 4 announced.
  DerWriter short_writer(4);
  short_writer.element(tags::octet_string, bytes({0xAA}));
  auto short_out = std::move(short_writer).finish();
  ASSERT_FALSE(short_out);
  EXPECT_EQ(der_error_text(short_out.error()), "ASN.1 DER message is incomplete: expected 4, actual 3");

  // Writing too much is refused with the same text as writing too little; here 4 bytes were
  // written against 2 announced.
  DerWriter long_writer(2);
  long_writer.element(tags::octet_string, bytes({0xAA, 0xBB}));
  auto long_out = std::move(long_writer).finish();
  ASSERT_FALSE(long_out);
  EXPECT_EQ(der_error_text(long_out.error()), "ASN.1 DER message is incomplete: expected 2, actual 4");
}

TEST(DerSetOf, SortsByEncodingAndRefusesDuplicates) {
  const Bytes a = bytes({0x30, 0x03, 0x02, 0x01, 0x02});
  const Bytes b = bytes({0x30, 0x03, 0x02, 0x01, 0x01});
  const Bytes c = bytes({0x30, 0x81, 0x80});  // a longer element's header sorts after shorter ones
  const Bytes d = bytes({0x04, 0x01, 0x09});
  // The vector holds views, so sorting reorders the views and leaves a to d as they are; these
  // must outlive it.
  std::vector<ByteView> set{a, b, c, d};
  // Octets are compared from the left: 04 comes before 30, 30 03 before 30 81, and b before a at
  // their last octet, 01 against 02.
  ASSERT_TRUE(sort_set_of(set));
  EXPECT_EQ(Bytes(set[0].begin(), set[0].end()), d);
  EXPECT_EQ(Bytes(set[1].begin(), set[1].end()), b);
  EXPECT_EQ(Bytes(set[2].begin(), set[2].end()), a);
  EXPECT_EQ(Bytes(set[3].begin(), set[3].end()), c);

  // The equal elements are not neighbours in the input, so comparing adjacent entries finds them
  // only after sorting.
  std::vector<ByteView> duplicate{a, b, a};
  auto result = sort_set_of(duplicate);
  ASSERT_FALSE(result);
  EXPECT_EQ(der_error_text(result.error()), "SET OF contains duplicate");
}

}  // namespace
}  // namespace veltrano::sign
