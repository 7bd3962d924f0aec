// The Windows host under Wine with real certificates and keys in the prefix's "MY" stores (made
// by wine_prefix.sh, see make_test_certificates.sh for what each certificate exercises). The
// cases every host answers alike are signing_e2e_test.cpp's, run here for this host; beside
// them, what only this host has: the stores' order, the user's copy found before the machine's,
// the machine key Wine cannot acquire, the confirmation's window and its keys, and documents of
// every structure in one batch. Expected values are read from the certificates with openssl.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host_kinds.h"
#include "host_process.h"
#include "host_under_test.h"
#include "protocol/base64.h"
#include "signing_e2e.h"

namespace {

namespace fs = std::filesystem;
using e2e::pdfsig_signatures;
using e2e::quoted;
using e2e::sign_request;
using signed_pdf_checks::Bytes;
using signed_pdf_checks::read_file;
using signed_pdf_checks::run_command;
using test_certificates::CertificateFacts;
using test_certificates::kBothStores;
using test_certificates::kFallbackSigner;
using test_certificates::kMachineOnly;
using test_certificates::kNoKeyUsage;
using test_certificates::kNonRepudiation;
using test_certificates::kSigner;
using test_certificates::TestSigner;
using test_certificates::upper;

const fs::path kFixtures = VELTRANO_PDF_FIXTURES;

using e2e::kWineHost;

class WineE2e : public e2e::HostFixture {
 protected:
  void SetUp() override { start(kWineHost); }

  e2e::WineHost& wine() { return static_cast<e2e::WineHost&>(*host_); }
};

TEST_F(WineE2e, ListsExactlyTheSigningCertificatesInStoreOrder) {
  // Wine keeps a store's certificates under registry keys named by their SHA-1 hash and
  // enumerates them from the highest name down; the current user's "MY" store yields the local
  // machine's certificates after its own, and the local machine's store repeats them.
  std::vector<std::pair<TestSigner, CertificateFacts>> user;
  for (const TestSigner& signer : {kSigner, kFallbackSigner, kNonRepudiation, kNoKeyUsage, kBothStores,
                                   test_certificates::kChainedSigner, test_certificates::kIcpEcpf,
                                   test_certificates::kIcpEcnpj, test_certificates::kIcpSeal}) {
    user.emplace_back(signer, facts_of(signer.name));
  }
  const auto by_sha1_descending = [](const auto& a, const auto& b) { return a.second.sha1 > b.second.sha1; };
  std::sort(user.begin(), user.end(), by_sha1_descending);
  user.emplace_back(kMachineOnly, facts_of(kMachineOnly.name));

  std::string expected = R"({"certificates":[)";
  for (const auto& [signer, facts] : user) {
    ASSERT_EQ(facts.thumbprint.size(), 64u) << signer.name;
    if (expected.back() == '}') expected += ",";
    expected += test_certificates::listing_record(signer, facts);
  }
  expected += R"(],"id":"l","ok":true})";

  // Members a listing does not use are ignored.
  const auto output =
      wine().run(R"({"id":"l","action":"listCertificates","thumbprint":"x","pdf_base64":null})");
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(veltrano::tools::unframe_message(*output).value_or(""), expected);
  // The prefix counts bytes: "ç" and "ã" two each.
  EXPECT_EQ(*output, veltrano::tools::frame_message(expected));
}

TEST_F(WineE2e, FindsACertificateByItsUpperCaseThumbprintAndSignsWithTheUsersCopy) {
  const Bytes document = read_file(VELTRANO_SAMPLE_PDF);
  ASSERT_FALSE(document.empty());
  // both_stores is in the machine's store too, with a machine key that Wine cannot acquire: a
  // signature proves that the user's copy was found first.
  const auto signed_document =
      sign(document, upper(facts_of(kBothStores.name).thumbprint), "both_stores-sample");
  ASSERT_TRUE(signed_document.has_value());
  EXPECT_TRUE(signed_document->verdict.pdfsig_valid) << signed_document->verdict.pdfsig;
  EXPECT_TRUE(signed_document->verdict.cms_verified) << signed_document->verdict.cms;
}

// A contract signed by one party and then by another, or by the same one twice: the second
// signature is added beside the first, which stays valid over the revision it signed.
TEST_F(WineE2e, ASecondSignatureLeavesTheFirstValid) {
  const Bytes document = read_file(kFixtures / "classic.pdf");
  for (const TestSigner& second : {kFallbackSigner, kSigner}) {
    const std::string label = std::string("twice-") + second.name;
    const auto once = sign(document, facts_of(kSigner.name).thumbprint, label + "-1");
    ASSERT_TRUE(once.has_value());
    const auto twice = sign(once->pdf, facts_of(second.name).thumbprint, label + "-2");
    ASSERT_TRUE(twice.has_value());
    EXPECT_TRUE(std::equal(once->pdf.begin(), once->pdf.end(), twice->pdf.begin())) << label;
    EXPECT_EQ(twice->qpdf.status, 0) << twice->qpdf.output;
    EXPECT_TRUE(twice->verdict.cms_verified) << twice->verdict.cms;

    const std::vector<std::string> signatures = pdfsig_signatures(twice->verdict.pdfsig);
    ASSERT_EQ(signatures.size(), 2u) << twice->verdict.pdfsig;
    for (const std::string& report : signatures) {
      EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
    }
    EXPECT_NE(signatures[0].find("Signature Field Name: Signature1"), std::string::npos) << signatures[0];
    EXPECT_EQ(signatures[0].find("Total document signed"), std::string::npos) << signatures[0];
    EXPECT_NE(signatures[1].find("Signature Field Name: Signature2"), std::string::npos) << signatures[1];
    EXPECT_NE(signatures[1].find("Total document signed"), std::string::npos) << signatures[1];
  }
}

// Documents that their publisher restricted with an owner password open without one: signed,
// they still open so, and their text still decrypts to what it was.
TEST_F(WineE2e, SignsEncryptedDocumentsThatOpenWithoutAPassword) {
  for (const char* name : {"aes_256.pdf", "rc4_128.pdf"}) {
    const fs::path original = kFixtures / "encrypted" / name;
    const auto signed_document =
        sign(read_file(original), facts_of(kSigner.name).thumbprint, std::string("encrypted-") + name);
    ASSERT_TRUE(signed_document.has_value()) << name;
    const fs::path signed_path = signed_document->dir / "signed.pdf";
    EXPECT_EQ(run_command("qpdf --check --password='' " + quoted(signed_path)).status, 0) << name;
    EXPECT_TRUE(signed_document->verdict.pdfsig_valid) << signed_document->verdict.pdfsig;
    EXPECT_TRUE(signed_document->verdict.pdfsig_whole_document) << signed_document->verdict.pdfsig;
    EXPECT_TRUE(signed_document->verdict.cms_verified) << signed_document->verdict.cms;
    const auto before = run_command("pdftotext " + quoted(original) + " -");
    const auto after = run_command("pdftotext " + quoted(signed_path) + " -");
    EXPECT_NE(before.output.find("CONTRATO"), std::string::npos) << before.output;
    EXPECT_EQ(after.output, before.output) << name;
  }
}

// Wine's CryptAcquireCertificatePrivateKey fails with CRYPT_E_NO_KEY_PROPERTY for a machine key
// (see the architecture notes), and has no system message for the code.
TEST_F(WineE2e, ALocalMachineKeyIsRefusedWithWinesCode) {
  EXPECT_EQ(ask(sign_request(read_file(kFixtures / "classic.pdf"), facts_of(kMachineOnly.name).thumbprint)),
            "{\"error\":\"SIGN_FAILED\",\"id\":\"s\",\"message\":\"aquisi\xC3\xA7\xC3\xA3o da chave: "
            "0x8009200B\",\"ok\":false}");
}

// signPdfBatch under Wine: ten documents of different structures held in one request (classic,
// cross-reference stream, hybrid, with an earlier revision, encrypted with AES and RC4, signed
// before, the sample) with a damaged one in the middle, signed with one opening of the key. Each
// signed result passes pdfsig, qpdf --check and openssl cms; the damaged one gets its own error.
TEST_F(WineE2e, BatchSignsEveryDocumentItCanAndReportsTheDamagedOne) {
  const std::string thumbprint = facts_of(kSigner.name).thumbprint;
  const auto signed_before = sign(read_file(kFixtures / "classic.pdf"), thumbprint, "batch-signed-before");
  ASSERT_TRUE(signed_before.has_value());
  Bytes damaged = read_file(kFixtures / "xref_stream.pdf");
  damaged.resize(damaged.size() / 3);
  struct Document {
    const char* label;
    Bytes bytes;
  };
  const std::vector<Document> documents = {
      {"classic", read_file(kFixtures / "classic.pdf")},
      {"xref_stream", read_file(kFixtures / "xref_stream.pdf")},
      {"hybrid", read_file(kFixtures / "hybrid.pdf")},
      {"incremental_prev", read_file(kFixtures / "incremental_prev.pdf")},
      {"damaged", damaged},
      {"aes_256", read_file(kFixtures / "encrypted" / "aes_256.pdf")},
      {"rc4_128", read_file(kFixtures / "encrypted" / "rc4_128.pdf")},
      {"signed_before", signed_before->pdf},
      {"object_streams", read_file(kFixtures / "encrypted" / "aes_256_object_streams.pdf")},
      {"sample", read_file(VELTRANO_SAMPLE_PDF)},
  };
  std::string list;
  for (const Document& document : documents) {
    ASSERT_FALSE(document.bytes.empty()) << document.label;
    list += std::string(list.empty() ? "" : ",") + R"({"pdf_base64":")" +
            veltrano::base64_encode(document.bytes) + R"("})";
  }

  const std::string response = ask(R"({"id":"b","action":"signPdfBatch","thumbprint":")" + thumbprint +
                                   R"(","documents":[)" + list + "]}");

  ASSERT_TRUE(response.starts_with(R"({"id":"b","ok":true,"results":[)")) << response.substr(0, 400);
  std::size_t at = response.find('[');
  for (const Document& document : documents) {
    SCOPED_TRACE(document.label);
    // Each result is an object; signed_pdf_base64 is its last member, keys being sorted.
    at = response.find('{', at);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = response.find('}', response.find(R"("ok":)", at));
    const std::string result = response.substr(at, end + 1 - at);
    if (std::string_view(document.label) == "damaged") {
      EXPECT_TRUE(result.starts_with(R"({"error":"SIGN_FAILED","message":"load PDF: )")) << result;
      EXPECT_TRUE(result.ends_with(R"(","ok":false})")) << result;
      at = end;
      continue;
    }
    const std::string key = R"("signed_pdf_base64":")";
    const std::size_t base64_at = response.find(key, at);
    ASSERT_NE(base64_at, std::string::npos);
    ASSERT_TRUE(result.starts_with(
        R"({"ok":true,"signature_info":{"chain_included":false,"hash_algorithm":"SHA-256",)"))
        << result;
    const std::size_t start = base64_at + key.size();
    const std::size_t stop = response.find('"', start);
    const auto pdf = veltrano::base64_decode(std::string_view(response).substr(start, stop - start));
    ASSERT_TRUE(pdf.has_value());
    ASSERT_TRUE(std::equal(document.bytes.begin(), document.bytes.end(), pdf->begin()));
    const fs::path dir = scratch_ / (std::string("batch-") + document.label);
    const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(*pdf, dir);
    EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
    EXPECT_EQ(verdict.signer_certificate, read_file(certificate(kSigner.name)));
    EXPECT_TRUE(verdict.pdfsig_whole_document) << verdict.pdfsig;
    for (const std::string& report : pdfsig_signatures(verdict.pdfsig)) {
      EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
    }
    EXPECT_EQ(pdfsig_signatures(verdict.pdfsig).size(), std::string_view(document.label) == "signed_before" ? 2u : 1u);
    const auto qpdf = run_command("qpdf --check --password='' " + quoted(dir / "signed.pdf"));
    EXPECT_EQ(qpdf.status, 0) << qpdf.output;
    at = stop;
  }
}

// The signing confirmation is a real dialog, answered by key presses in its window on a screen
// of the test's own (signing_e2e_test.cpp's Confirmation: "Assinar" signs, Enter on the
// default, "Cancelar", signs nothing): Escape signs nothing either, and a --parent-window that
// names no window of this session still gets the question asked.
TEST_F(WineE2e, TheConfirmationIsAnsweredInItsWindow) {
  const struct {
    const char* answer;
    const char* parent_window;
    bool signs;
  } cases[] = {{"escape", nullptr, false}, {"sign", "--parent-window=1234567", true}};
  const Bytes document = read_file(VELTRANO_SAMPLE_PDF);
  ASSERT_FALSE(document.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + (c.parent_window ? " with a parent window" : ""));
    ASSERT_TRUE(wine().start_screen(
        scratch_ / (std::string("screen-") + c.answer + (c.parent_window ? "-owned" : "")), c.answer));
    std::vector<std::string> arguments;
    if (c.parent_window) arguments.push_back(c.parent_window);
    const auto output = wine().run(sign_request(document, facts_of(kSigner.name).thumbprint), arguments);
    const std::string answers = wine().screen_answers();
    wine().stop_screen();

    ASSERT_TRUE(output.has_value());
    const std::string response = veltrano::tools::unframe_message(*output).value_or("");
    if (c.signs) {
      EXPECT_TRUE(response.starts_with(R"({"id":"s","ok":true,)")) << response.substr(0, 300);
    } else {
      EXPECT_EQ(response,
                R"({"error":"CANCELLED","id":"s","message":"assinatura cancelada pelo usuário","ok":false})");
    }
    // One question, answered once.
    EXPECT_EQ(std::count(answers.begin(), answers.end(), '\n'), 1) << answers;
    EXPECT_NE(answers.find(std::string(" ") + c.answer + "\n"), std::string::npos) << answers;
  }
}

TEST_F(WineE2e, ListsIcpBrasilHoldersAndFiltersThem) {
  const auto listing = [this](std::initializer_list<TestSigner> signers) {
    std::string text = R"({"certificates":[)";
    for (const TestSigner& signer : signers) {
      if (text.back() == '}') text += ",";
      text += test_certificates::listing_record(signer, facts_of(signer.name));
    }
    return text + R"(],"id":"l","ok":true})";
  };
  EXPECT_EQ(ask(R"({"id":"l","action":"listCertificates","filter":{"cpf":"12345678909","valid_now":true}})"),
            listing({test_certificates::kIcpEcpf}));
  EXPECT_EQ(ask(R"({"id":"l","action":"listCertificates","filter":{"cnpj":"12ABC34501DE35"}})"),
            listing({test_certificates::kIcpSeal}));
  const std::string personal = ask(
      R"({"id":"l","action":"listCertificates","include_personal_data":true,"filter":{"cpf":"12345678909"}})");
  EXPECT_NE(personal.find(R"({"icp_brasil":{"birth_date":"1980-03-15",)"), std::string::npos) << personal;
  EXPECT_NE(personal.find(R"("voter_city":"SAO PAULO","voter_id":"123456789012")"), std::string::npos)
      << personal;
  EXPECT_EQ(
      ask(R"({"id":"l","action":"listCertificates","filter":{"holder_kind":"pessoa"}})"),
      R"({"error":"BAD_REQUEST","id":"l","message":"filter.holder_kind deve ser \"person\", \"company\" ou )"
      R"(\"application\": recebido \"pessoa\"","ok":false})");
  const std::string certificate = ask(R"({"id":"c","action":"getCertificate","thumbprint":")" +
                                      facts_of("icp_ecnpj").thumbprint + R"("})");
  EXPECT_NE(certificate.find(std::string(R"(],"icp_brasil":)") +
                             test_certificates::kIcpEcnpj.icp_brasil_json + R"(,"id":"c","ok":true})"),
            std::string::npos)
      << certificate;
}

}  // namespace

namespace e2e {
VELTRANO_INSTANTIATE_SIGNING_E2E(Wine, kWineHost);
}  // namespace e2e
