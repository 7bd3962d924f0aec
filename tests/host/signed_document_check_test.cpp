// The read-back before a signed document is answered: its CMS's message-digest against the digest
// over the byte range, after pades' check of the update.

#include <gtest/gtest.h>

#include <string>

#include "host/document_signing.h"
#include "pades/pades_sign.h"
#include "sign/cms_signature.h"
#include "sign_pdf_fixture.h"
#include "support/fixtures.h"

namespace veltrano {
namespace {

using namespace sign_pdf_test;

// The document prepared and its CMS made over `cms_digest` with a stand-in signature value.
struct Made {
  Bytes signed_pdf;
  pades::SignedUpdateLayout layout;
  pades::DocumentDigest digest{};
};

Made made_over(const std::optional<pades::DocumentDigest>& cms_digest, const Bytes& cms_instead = {}) {
  auto prepared = pades::prepare_signature(test_document(), pades::testing::kSigningTime);
  EXPECT_TRUE(prepared.has_value());
  Made made{{}, prepared->layout, prepared->digest};
  Bytes cms = cms_instead;
  if (cms_digest) {
    const Bytes certificate = test_certificate_der();
    auto to_sign = sign::prepare_cms(certificate, *cms_digest);
    EXPECT_TRUE(to_sign.has_value());
    auto assembled = sign::assemble_cms(*to_sign, Bytes(256, 0x33));
    EXPECT_TRUE(assembled.has_value());
    cms = *assembled;
  }
  auto embedded = pades::embed_signature(std::move(*prepared), cms);
  EXPECT_TRUE(embedded.has_value());
  made.signed_pdf = std::move(*embedded);
  return made;
}

TEST(CheckSignedDocument, AcceptsACmsOverTheByteRangeAndRefusesAnyOther) {
  const Made good = made_over(std::nullopt);  // its digest, known once prepared
  const Made valid = made_over(good.digest);
  EXPECT_TRUE(check_signed_document(valid.signed_pdf, valid.layout, valid.digest).has_value());

  pades::DocumentDigest other = good.digest;
  other[0] ^= 1;
  const Made wrong = made_over(other);
  const std::string prefix = "verificação do documento assinado: ";
  auto mismatch = check_signed_document(wrong.signed_pdf, wrong.layout, wrong.digest);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(
      mismatch.error(),
      (HostError{kSignFailed,
                 prefix + "o message-digest da assinatura CMS difere do resumo do intervalo de bytes"}));

  const Made garbage = made_over(std::nullopt, Bytes{0x30, 0x03, 0x02, 0x01, 0x01});
  auto unreadable = check_signed_document(garbage.signed_pdf, garbage.layout, garbage.digest);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(),
            (HostError{kSignFailed, prefix + "a assinatura CMS em /Contents não pôde ser lida"}));
}

}  // namespace
}  // namespace veltrano
