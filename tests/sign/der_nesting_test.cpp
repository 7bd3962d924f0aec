// The certificate parser reads a fixed structure and takes a value of any type (parameters,
// attribute values) as one complete element, so nesting inside such a value costs no stack:
// thousands of levels are read and written back as they are.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "certificate_fixtures.h"
#include "sign/der.h"
#include "sign/signer_certificate.h"

namespace veltrano::sign {
namespace {

// `levels` SEQUENCEs, each the only content of the one around it.
Bytes nested_sequences(std::size_t levels) {
  std::vector<std::size_t> content_lengths(levels);
  std::size_t length = 0;
  for (std::size_t i = levels; i-- > 0;) {
    content_lengths[i] = length;
    length = der_element_length(length);
  }
  Bytes out;
  out.reserve(length);
  for (const std::size_t content : content_lengths) {
    out.push_back(0x30);
    if (content < 0x80) {
      out.push_back(static_cast<std::uint8_t>(content));
      continue;
    }
    int octets = 0;
    for (std::size_t rest = content; rest != 0; rest >>= 8) ++octets;
    out.push_back(static_cast<std::uint8_t>(0x80 | octets));
    for (int i = octets; i-- > 0;) out.push_back(static_cast<std::uint8_t>(content >> (8 * i)));
  }
  return out;
}

TEST(DerNesting, AValueNestedThousandsDeepIsTakenWholeAndWrittenBack) {
  const Bytes deep = nested_sequences(50'000);
  ASSERT_GT(deep.size(), 150'000u);
  auto certificate = parse_signer_certificate(read_certificate_fixture("v3_extensions.der"));
  ASSERT_TRUE(certificate.has_value());
  certificate->signature_algorithm.parameters = deep;
  certificate->subject.front().front().value = deep;

  const auto encoded = encode_certificate(*certificate);
  ASSERT_TRUE(encoded.has_value());
  const auto parsed = parse_signer_certificate(*encoded);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->signature_algorithm.parameters, deep);
  EXPECT_EQ(parsed->subject.front().front().value, deep);
  const auto again = encode_certificate(*parsed);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *encoded);
}

}  // namespace
}  // namespace veltrano::sign
