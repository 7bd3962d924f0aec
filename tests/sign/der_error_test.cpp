/*
 * Pins the wording of DER errors and tag names, and the octet that a tag encodes to. Errors are
 * built with the helper for their kind and turned into text by der_error_text, with or without a
 * position. Other tests compare refusals by this same text, so a changed wording has to be changed
 * there too.
 */
#include "sign/der_error.h"

#include <gtest/gtest.h>

namespace veltrano::sign {
namespace {

struct KindCase {
  DerError error;
  const char* text;
};

// Most cases carry no position and so end with the kind's text. Trailing data is different: it
// takes its position from the number of decoded bytes, 279 here. An unexpected tag without an
// expected one leaves out that half of the sentence, and an unsupported tag is printed as two
// lower-case hex digits, 0x0a for 0x0A.
TEST(DerErrorText, EveryKindHasItsText) {
  const KindCase cases[] = {
      {der_error(DerErrorKind::date_time), "date/time error"},
      {der_error(DerErrorKind::operation_failed), "operation failed"},
      {der_error(DerErrorKind::file_not_found), "file not found"},
      {der_incomplete(165, 164), "ASN.1 DER message is incomplete: expected 165, actual 164"},
      {der_text_error(DerErrorKind::input_output, "broken pipe"), "I/O error: broken pipe"},
      {der_error(DerErrorKind::indefinite_length), "indefinite length disallowed"},
      {der_tag_error(DerErrorKind::length, tags::boolean), "incorrect length for BOOLEAN"},
      {der_tag_error(DerErrorKind::non_canonical, tags::integer),
       "ASN.1 INTEGER not canonically encoded as DER"},
      {der_error(DerErrorKind::malformed_oid), "malformed OID"},
      {der_text_error(DerErrorKind::unsupported_oid, "1.2.840.113549.1.1.10"),
       "unknown/unsupported OID: 1.2.840.113549.1.1.10"},
      {der_error(DerErrorKind::set_duplicate), "SET OF contains duplicate"},
      {der_error(DerErrorKind::set_ordering), "SET OF ordering error"},
      {der_error(DerErrorKind::overflow), "integer overflow"},
      {der_error(DerErrorKind::overlength), "ASN.1 DER message is too long"},
      {der_error(DerErrorKind::non_minimal_length), "ASN.1 DER length not minimally encoded"},
      {der_text_error(DerErrorKind::pem, "bad label"), "PEM error: bad label"},
      {der_error(DerErrorKind::permission_denied), "permission denied"},
      {der_error(DerErrorKind::reader), "reader does not support the requested operation"},
      {der_error(DerErrorKind::tag_mode), "unknown tag mode"},
      {der_error(DerErrorKind::invalid_tag_number), "invalid tag number"},
      {der_unexpected_tag(tags::sequence, tags::set, std::nullopt),
       "unexpected ASN.1 DER tag: expected SEQUENCE, got SET"},
      {der_unexpected_tag(std::nullopt, tags::octet_string, std::nullopt),
       "unexpected ASN.1 DER tag: got OCTET STRING"},
      {der_unsupported_tag(0x1C, std::nullopt), "unknown/unsupported ASN.1 DER tag: 0x1c"},
      {der_unsupported_tag(0x0A, std::nullopt), "unknown/unsupported ASN.1 DER tag: 0x0a"},
      {der_trailing_data(279, 2),
       "trailing data at end of DER message: decoded 279 bytes, 2 bytes remaining at DER byte 279"},
      {der_text_error(DerErrorKind::utf8, "invalid utf-8 sequence of 1 bytes from index 3"),
       "invalid utf-8 sequence of 1 bytes from index 3"},
      {der_tag_error(DerErrorKind::value, tags::integer), "malformed ASN.1 DER value for INTEGER"},
  };
  for (const auto& c : cases) EXPECT_EQ(der_error_text(c.error), c.text);
}

// The last argument is the position. Zero is a real position and is printed, unlike a position
// that was not given.
TEST(DerErrorText, PositionFollowsTheKindText) {
  EXPECT_EQ(der_error_text(der_tag_error(DerErrorKind::value, tags::integer, 7)),
            "malformed ASN.1 DER value for INTEGER at DER byte 7");
  EXPECT_EQ(der_error_text(der_error(DerErrorKind::overflow, 0)), "integer overflow at DER byte 0");
  EXPECT_EQ(der_error_text(der_incomplete(10, 4, 2)), "ASN.1 DER message is incomplete: expected 10, actual 4 at DER byte 2");
}

TEST(DerErrorText, TagNames) {
  const std::pair<std::uint8_t, const char*> universal[] = {
      {1, "BOOLEAN"},          {2, "INTEGER"},          {3, "BIT STRING"},      {4, "OCTET STRING"},
      {5, "NULL"},             {6, "OBJECT IDENTIFIER"}, {9, "REAL"},           {10, "ENUMERATED"},
      {12, "UTF8String"},      {16, "SEQUENCE"},        {17, "SET"},            {18, "NumericString"},
      {19, "PrintableString"}, {20, "TeletexString"},   {21, "VideotexString"}, {22, "IA5String"},
      {23, "UTCTime"},         {24, "GeneralizedTime"}, {26, "VisibleString"},  {30, "BMPString"},
  };
  for (const auto& [number, name] : universal) {
    // Among these types only SEQUENCE (16) and SET (17) are constructed in DER, so the flag is set
    // for them alone.
    EXPECT_EQ(tag_name(Tag{TagClass::universal, number == 16 || number == 17, number}), name);
  }
  // Outside the universal class a number has no type name, so the text gives the class, the number
  // and the form.
  EXPECT_EQ(tag_name(context_tag(0, true)), "CONTEXT-SPECIFIC [0] (constructed)");
  EXPECT_EQ(tag_name(context_tag(3, false)), "CONTEXT-SPECIFIC [3] (primitive)");
  EXPECT_EQ(tag_name(Tag{TagClass::application, false, 30}), "APPLICATION [30] (primitive)");
  EXPECT_EQ(tag_name(Tag{TagClass::private_use, true, 12}), "PRIVATE [12] (constructed)");
}

// The octet joins the class in the top two bits, 0x20 for constructed, and the number. SEQUENCE is
// 0x20 + 16 = 0x30, constructed context tag 0 is 0x80 + 0x20 = 0xA0, and primitive private tag 5
// is 0xC0 + 5 = 0xC5.
TEST(DerErrorText, TagOctet) {
  EXPECT_EQ(tags::sequence.octet(), 0x30);
  EXPECT_EQ(tags::set.octet(), 0x31);
  EXPECT_EQ(context_tag(0, true).octet(), 0xA0);
  EXPECT_EQ(context_tag(1, false).octet(), 0x81);
  EXPECT_EQ((Tag{TagClass::private_use, false, 5}.octet()), 0xC5);
}

}  // namespace
}  // namespace veltrano::sign
