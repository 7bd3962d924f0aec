/*
 * Compares confirmation_text with expected strings for a table of origins and document lists. Each
 * expected string is the case's own opening part plus one shared part about the certificate, which
 * is read from a DER file at run time because the text shows its expiry date. A longer batch is
 * searched for fragments instead, which pins where the list of names is cut.
 */
#include "certsource/signing_confirmation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace veltrano::certsource {
namespace {

// Subject and issuer "Validade Longa", valid until 2109-02-04.
Bytes long_validity_certificate() {
  // The path goes through the test data directory to a sibling directory. A file that cannot be
  // opened gives empty Bytes, which the test turns into a failure of its own.
  std::ifstream in(std::string(VELTRANO_TEST_DATA_DIR) + "/../sign/certificates/v3_generalized_time.der",
                   std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Starts with a line break after the one that ends each case's text, so a blank line separates the
// request from the certificate.
constexpr const char* kCertificateLines =
    "\nCertificado: Validade Longa\nEmitido por: Validade Longa\nVálido até: 04/02/2109";

TEST(SigningConfirmation, NamesTheSiteWhatItAsksAndTheCertificate) {
  const Bytes certificate = long_validity_certificate();
  ASSERT_FALSE(certificate.empty());
  std::vector<ConfirmedDocument> eleven;
  // Eleven is one more than the ten names a list shows, so it is the smallest batch that gets the
  // closing "e mais" line.
  for (int i = 1; i <= 11; ++i) eleven.push_back({"parte-" + std::to_string(i) + ".pdf", 2});
  const struct {
    const char* name;
    SigningConfirmation confirmation;
    std::string asked;
  } cases[] = {
      {"one document",
       {"https://exemplo.com.br", {{"contrato.pdf", 3}}},
       "Site: https://exemplo.com.br\nPede a sua assinatura digital em 1 documento: “contrato.pdf” (3 "
       "páginas).\n"},
      {"one page, no name",
       {"https://exemplo.com.br", {{std::nullopt, 1}}},
       "Site: https://exemplo.com.br\nPede a sua assinatura digital em 1 documento: documento sem nome (1 "
       "página).\n"},
      {"no origin",
       {std::nullopt, {{"a.pdf", 2}}},
       "Site: site não identificado\nPede a sua assinatura digital em 1 documento: “a.pdf” (2 páginas).\n"},
      {"a batch",
       {"http://localhost:8080", {{"a.pdf", 1}, {std::nullopt, 4}}},
       "Site: http://localhost:8080\nPede a sua assinatura digital em 2 documentos:\n- “a.pdf” (1 página)\n"
       "- documento sem nome (4 páginas)\n"},
      {"server data",
       {"https://exemplo.com.br", {}},
       "Site: https://exemplo.com.br\nPede a sua assinatura digital sobre dados preparados por um "
       "servidor.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(confirmation_text(c.confirmation, "Validade Longa", "Validade Longa", certificate),
              c.asked + kCertificateLines)
        << c.name;
  }

  const std::string batch =
      confirmation_text({"https://exemplo.com.br", eleven}, "Validade Longa", "Validade Longa", certificate);
  // The heading counts the whole batch, 11, although only ten names follow it.
  EXPECT_NE(batch.find("em 11 documentos:\n- “parte-1.pdf” (2 páginas)\n"), std::string::npos) << batch;
  EXPECT_NE(batch.find("- “parte-10.pdf” (2 páginas)\n- e mais 1 documentos\n"), std::string::npos) << batch;
  EXPECT_EQ(batch.find("parte-11.pdf"), std::string::npos) << batch;
}

}  // namespace
}  // namespace veltrano::certsource
