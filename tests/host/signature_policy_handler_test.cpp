// The ICP-Brasil signature policies through the decoder and the dispatch, on the scripted
// platform: AD-RB's identifier among the signed attributes, and the refusals that come before
// any store is opened.

#include <gtest/gtest.h>

#include <string>

#include "certsource/windows/windows_certificate_source.h"
#include "dispatch_framed.h"
#include "frame_bytes.h"
#include "host/dispatch.h"
#include "protocol/base64.h"
#include "protocol/framing.h"
#include "protocol/request_decoder.h"
#include "sign/signature_policy.h"
#include "sign_pdf_fixture.h"

namespace veltrano {
namespace {

using namespace sign_pdf_test;

// CryptAcquireCertificatePrivateKey reports this key spec for a key held by a CNG provider, so the
// scripted certificate leads to the NCrypt calls.
constexpr std::uint32_t kNcryptKeySpec = 0xFFFFFFFF;

Result<json::Value> run(fake::FakePlatform& fake, const std::string& body) {
  return dispatch_framed(fake, body);
}

// `more` is spliced in raw after the document's closing quote, so it must be empty or begin with a
// comma and hold whole JSON members, as `,"policy":"AD-RB"` does.
std::string sign_request(const std::string& more) {
  return R"({"id":"9","action":"signPdf","thumbprint":")" + thumbprint_text() + R"(","pdf_base64":")" +
         base64_encode(test_document()) + "\"" + more + "}";
}

// The high nibble comes first, so 0xA3 gives "a3". The digits must stay lowercase, because the
// result is looked up by a case-sensitive search in the signed PDF.
std::string lower_hex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

TEST(SignaturePolicyHandler, AdRbPutsTheNewestValidPolicyAmongTheSignedAttributes) {
  fake::FakePlatform fake;
  add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});

  const Result<json::Value> answer = run(fake, sign_request(R"(,"policy":"AD-RB")"));

  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  const auto signed_pdf = base64_decode(answer->as_object().at("signed_pdf_base64").as_string());
  ASSERT_TRUE(signed_pdf.has_value());
  expect_signed_over(*signed_pdf, test_document());
  // The fake's clock reads 2025-03-04: AD-RB v1.1 is the one valid then.
  const auto chosen = sign::choose_signature_policy(sign::PolicyKind::ad_rb, kClock);
  ASSERT_TRUE(chosen.has_value());
  // The version is pinned by hand because the test picks its policy with the library's own
  // function; without this line a wrong choice would go unnoticed here.
  EXPECT_EQ(chosen->version, "1.1");
  const auto attribute = sign::encode_signature_policy_attribute(*chosen);
  ASSERT_TRUE(attribute.has_value());
  const std::string text(signed_pdf->begin(), signed_pdf->end());
  // The CMS stands in the PDF as hexadecimal text, so the attribute's DER encoding must appear
  // there as one unbroken run of digits.
  EXPECT_NE(text.find(lower_hex(*attribute)), std::string::npos);
}

TEST(SignaturePolicyHandler, RefusalsComeBeforeAnyStoreIsOpened) {
  // An unknown name, a known name in the wrong case, and a valid policy joined to a member it
  // forbids.
  const struct {
    std::string more;
    std::string message;
  } cases[] = {
      {R"(,"policy":"AD-RC")", R"(policy desconhecida: "AD-RC"; as políticas são "AD-RB" e "AD-RT")"},
      {R"(,"policy":"ad-rb")", R"(policy desconhecida: "ad-rb"; as políticas são "AD-RB" e "AD-RT")"},
      {R"(,"policy":"AD-RB","reason":"Aprovo")",
       "reason não é permitido com a política AD-RB: as políticas de assinatura da ICP-Brasil proíbem "
       "/Reason"},
  };
  for (const auto& c : cases) {
    fake::FakePlatform fake;
    // A usable certificate is present in each case, so the refusal can come only from the request
    // itself.
    add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});

    const Result<json::Value> answer = run(fake, sign_request(c.more));

    ASSERT_FALSE(answer.has_value()) << c.more;
    EXPECT_EQ(answer.error(), (HostError{"BAD_REQUEST", c.message})) << c.more;
    // The ledger belongs to this case's own platform; no CertOpenStore in it shows that the
    // request was refused before certificates were looked up.
    EXPECT_TRUE(fake.ledger.calls_named({"CertOpenStore"}).empty()) << c.more;
  }
}

// AD-RT is AD-RB with the signature's time-stamp: without a configured server it is refused.
TEST(SignaturePolicyHandler, AdRtWithoutATimestampServerIsRefused) {
  fake::FakePlatform fake;
  add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});

  const Result<json::Value> answer = run(fake, sign_request(R"(,"policy":"AD-RT")"));

  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().code, "BAD_REQUEST");
  // Only the start of the message is fixed here; what follows the colon is left open.
  EXPECT_TRUE(answer.error().message.starts_with("a política AD-RT exige o carimbo do tempo da assinatura: "))
      << answer.error().message;
  EXPECT_TRUE(fake.ledger.calls_named({"CertOpenStore", "CryptAcquireCertificatePrivateKey"}).empty());
}

}  // namespace
}  // namespace veltrano
