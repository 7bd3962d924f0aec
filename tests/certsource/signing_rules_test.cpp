/*
 * Checks two rules on plain values, without any certificate: which key usage bits allow signing,
 * and when subject and issuer count as the same name.
 */
#include "certsource/signing_rules.h"

#include <gtest/gtest.h>

namespace veltrano::certsource {
namespace {

TEST(SigningRules, KeyUsageFitsSigningWithDigitalSignatureOrNonRepudiationAndNoKeyCertSign) {
  // 0x80 or 0x40 must be set and 0x04 clear: 0xA0 (0x80 + 0x20) fits, 0x84 (0x80 + 0x04) does not.
  const struct {
    std::optional<std::uint8_t> usage;
    bool fits;
  } cases[] = {
      {std::nullopt, true}, {0x80, true},  {0x40, true},  {0xC0, true},  {0xA0, true},
      {0x84, false},        {0x44, false}, {0x20, false}, {0x10, false}, {0x00, false},
  };
  for (const auto& c : cases) {
    // The cast to int prints a number instead of a character.
    EXPECT_EQ(key_usage_fits_signing(c.usage), c.fits) << (c.usage ? int{*c.usage} : -1);
  }
}

TEST(SigningRules, SelfIssuedIgnoresOnlyAsciiCaseAndNeverAnEmptySubject) {
  EXPECT_TRUE(is_self_issued("Assinante Proprio", "ASSINANTE PROPRIO"));
  EXPECT_FALSE(is_self_issued("Assinante", "Veltrano Test CA"));
  EXPECT_FALSE(is_self_issued("\xC3\xA7", "\xC3\x87"));  // ç and Ç
  EXPECT_FALSE(is_self_issued("", ""));
}

}  // namespace
}  // namespace veltrano::certsource
