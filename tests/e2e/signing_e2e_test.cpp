// The cases every host executable answers alike, written once (signing_e2e.h): documents signed
// and checked by qpdf, pdfsig and openssl; the confirmation answered by the person; the chain and
// the server-signing actions; what the listing leaves out; the exact refusals.

#include "signing_e2e.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "protocol/base64.h"
#include "server_signed_attributes.h"

namespace e2e {

namespace fs = std::filesystem;
using signed_pdf_checks::read_file;
using signed_pdf_checks::run_command;
using test_certificates::TestSigner;

namespace {

const fs::path kFixtures = VELTRANO_PDF_FIXTURES;

// The signing time that the last signature dictionary claims in M (D:YYYYMMDDHHmmSS+00'00'), as
// the host writes times; empty when there is none of that form.
std::string claimed_signing_time(const Bytes& pdf) {
  const std::string text(pdf.begin(), pdf.end());
  const std::size_t at = text.rfind("/M(D:");
  if (at == std::string::npos) return {};
  const std::string date = text.substr(at + 5, 22);
  if (!std::regex_match(date, std::regex(R"(\d{14}\+00'00'\))"))) return {};
  return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + "T" + date.substr(8, 2) +
         ":" + date.substr(10, 2) + ":" + date.substr(12, 2) + "Z";
}

// 2026-12-16T04:14:04Z as pdfsig prints signing times: Dec 16 2026 04:14:04.
std::string pdfsig_time(const std::string& time) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = std::stoi(time.substr(5, 2));
  return std::string(kMonths[month - 1]) + " " + time.substr(8, 2) + " " + time.substr(0, 4) + " " +
         time.substr(11, 8);
}

// The signing time attribute of the CMS as a date text, when there is one.
std::optional<std::string> cms_signing_time(const fs::path& cms) {
  const std::string printed = run_command("openssl cms -cmsout -print -inform DER -in " + quoted(cms)).output;
  const std::size_t attribute = printed.find("object: signingTime");
  if (attribute == std::string::npos) return std::nullopt;
  const std::size_t at = printed.find("UTCTIME:", attribute);
  if (at == std::string::npos) return std::string("(no UTCTIME)");
  return test_certificates::rfc3339_of_openssl_date(printed.substr(at + 8, printed.find('\n', at) - at - 8));
}

std::string base64_of_file(const fs::path& path) { return veltrano::base64_encode(read_file(path)); }

Bytes document_of(const char* name) {
  return read_file(name[0] == '\0' ? fs::path(VELTRANO_SAMPLE_PDF) : kFixtures / name);
}

}  // namespace

const SignCase kSignCases[10] = {{"classic.pdf", false},
                                 {"classic.pdf", true},
                                 {"incremental_prev.pdf", false},
                                 {"incremental_prev.pdf", true},
                                 {"xref_stream.pdf", false},
                                 {"xref_stream.pdf", true},
                                 {"hybrid.pdf", false},
                                 {"hybrid.pdf", true},
                                 {"", false},
                                 {"", true}};

std::string host_name(const testing::TestParamInfo<HostKind>& info) { return info.param.name; }

std::string sign_case_name(const testing::TestParamInfo<std::tuple<HostKind, SignCase>>& info) {
  const SignCase& c = std::get<1>(info.param);
  std::string name = c.document[0] == '\0' ? "sample" : fs::path(c.document).stem().string();
  std::erase(name, '_');
  return name + (c.other_key ? "_otherkey" : "_signer");
}

std::string answer_name(const testing::TestParamInfo<std::tuple<HostKind, Answer>>& info) {
  return std::get<1>(info.param) == Answer::confirm ? "confirmed" : "cancelled";
}

// The plain signer's key signs in the database (NSS) or its own provider (Enhanced RSA and AES);
// the other key on a token after its PIN, or in the Enhanced v1.0 provider, whose SHA-256 hash
// fails, so the host's fallback signs.
TEST_P(DocumentSigning, SignsWhatQpdfPdfsigAndOpensslAccept) {
  const SignCase& param = std::get<1>(GetParam());
  const Bytes document = document_of(param.document);
  ASSERT_FALSE(document.empty()) << param.document;
  const TestSigner signer = param.other_key ? host_->other_key_signer() : test_certificates::kSigner;
  const test_certificates::CertificateFacts facts = facts_of(signer.name);

  // Upper case finds it too.
  const auto signed_document =
      sign(document, test_certificates::upper(facts.thumbprint),
           std::string(signer.name) + "-" + (param.document[0] == '\0' ? "sample" : param.document));
  ASSERT_TRUE(signed_document.has_value());

  EXPECT_EQ(signed_document->signature_info,
            std::string(R"({"chain_included":false,"hash_algorithm":"SHA-256","issuer_cn":")") +
                test_certificates::kIssuer + R"(","serial_number":")" + facts.serial_number +
                R"(","signer_cn":")" + signer.subject_json + R"(","signing_time":")" +
                signed_document->signing_time +
                R"(","stamp_page":null,"timestamp_time":null,"timestamped":false})");
  EXPECT_TRUE(std::regex_match(signed_document->signing_time,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,6}[1-9])?Z)")))
      << signed_document->signing_time;

  // The input unchanged, then the update.
  const Bytes& pdf = signed_document->pdf;
  ASSERT_GT(pdf.size(), document.size());
  EXPECT_TRUE(std::equal(document.begin(), document.end(), pdf.begin()))
      << "the input bytes stay as they are";

  EXPECT_EQ(signed_document->qpdf.status, 0) << signed_document->qpdf.output;
  const auto& verdict = signed_document->verdict;
  EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
  EXPECT_TRUE(verdict.pdfsig_whole_document) << verdict.pdfsig;
  EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
  EXPECT_EQ(verdict.signer_certificate, read_file(certificate(signer.name)));

  // The signing time is claimed in the signature dictionary's M, from a reading taken during
  // the request, and not in the CMS. pdfsig shows it; the summary's own reading comes after it.
  EXPECT_EQ(cms_signing_time(signed_document->dir / "signature.der"), std::nullopt);
  const std::string claimed = claimed_signing_time(pdf);
  ASSERT_FALSE(claimed.empty());
  EXPECT_GE(claimed, signed_document->asked_at);
  EXPECT_LE(claimed, signed_document->answered_at);
  EXPECT_GE(signed_document->signing_time.substr(0, 19) + "Z", claimed);
  EXPECT_NE(verdict.pdfsig.find("Signing Time: " + pdfsig_time(claimed)), std::string::npos)
      << verdict.pdfsig;
}

// Nothing is signed without the person's answer, and the question names the site and the
// document the request gives: confirmed, it signs; refused, it answers CANCELLED.
TEST_P(Confirmation, TheAnswerDecidesAndTheQuestionNamesTheSiteAndTheDocument) {
  const Answer answer = std::get<1>(GetParam());
  host_->person_answers(answer);
  const std::string response =
      ask(sign_request(read_file(VELTRANO_SAMPLE_PDF), thumbprint_of(test_certificates::kSigner.name),
                       R"(,"origin":"https://portal.exemplo.com.br","name":"contrato-aluguel.pdf")"));

  if (answer == Answer::confirm) {
    EXPECT_TRUE(response.starts_with(R"({"id":"s","ok":true,)")) << response.substr(0, 300);
  } else {
    EXPECT_EQ(response, error_response("CANCELLED", "assinatura cancelada pelo usuário"));
  }
  // One question, answered once.
  EXPECT_EQ(host_->questions_asked(), 1);
  EXPECT_EQ(host_->question_failure("https://portal.exemplo.com.br", "contrato-aluguel.pdf"), "");
}

TEST_P(SigningE2e, GetCertificateGivesTheChainFromTheStores) {
  EXPECT_EQ(ask(R"({"id":"c","action":"getCertificate","thumbprint":")" + thumbprint_of("chained_signer") +
                R"("})"),
            R"({"certificate_base64":")" + base64_of_file(certificate("chained_signer")) +
                R"(","chain_base64":[")" + base64_of_file(certificate("issuing_ca")) + R"(",")" +
                base64_of_file(certificate("ca")) + R"("],"icp_brasil":null,"id":"c","ok":true})");
  // Issued by the root itself; and by a CA that is in no store.
  EXPECT_EQ(ask(R"({"id":"c","action":"getCertificate","thumbprint":")" + thumbprint_of("signer") + R"("})"),
            R"({"certificate_base64":")" + base64_of_file(certificate("signer")) + R"(","chain_base64":[")" +
                base64_of_file(certificate("ca")) + R"("],"icp_brasil":null,"id":"c","ok":true})");
  EXPECT_EQ(
      ask(R"({"id":"c","action":"getCertificate","thumbprint":")" + thumbprint_of("self_issued") + R"("})"),
      R"({"certificate_base64":")" + base64_of_file(certificate("self_issued")) +
          R"(","chain_base64":[],"icp_brasil":null,"id":"c","ok":true})");
  // Handing out certificates asks the person nothing.
  EXPECT_EQ(host_->questions_asked().value_or(0), 0);
}

TEST_P(SigningE2e, SignCmsAttributesSignsWhatPkeyutlVerifiesWithEachHash) {
  struct Case {
    std::string signer;
    const char* algorithm;
    const char* digest;
    std::size_t size;
  };
  const Case cases[] = {{"chained_signer", "SHA-256", "sha256", 32},
                        {"chained_signer", "SHA-384", "sha384", 48},
                        {"chained_signer", "SHA-512", "sha512", 64},
                        {host_->other_key_signer().name, "SHA-384", "sha384", 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signer + " " + c.algorithm);
    const Bytes attributes =
        server_signing_test::server_signed_attributes(c.size, read_file(certificate(c.signer)));
    const std::string body = ask(
        server_signing_test::sign_cms_attributes_request(thumbprint_of(c.signer), c.algorithm, attributes));
    const auto signature = server_signing_test::signature_in_answer(body, c.algorithm);
    ASSERT_TRUE(signature.has_value()) << body;
    std::string report;
    EXPECT_TRUE(test_certificates::pkeyutl_verifies(certificate(c.signer), attributes, *signature, c.digest,
                                                    scratch_ / "server" / c.signer, report))
        << report;
  }
  // A bare digest is refused before the key is asked.
  EXPECT_EQ(
      ask(R"({"id":"a","action":"signCmsAttributes","thumbprint":")" + thumbprint_of("signer") +
          R"(","hash_algorithm":"SHA-256","signed_attributes_base64":")" +
          veltrano::base64_encode(Bytes(32, 0x11)) + R"("})"),
      R"({"error":"BAD_REQUEST","id":"a","message":"atributos assinados inválidos: não são um SET OF Attribute )"
      R"((tag 0x31): começam por 0x11","ok":false})");
}

TEST_P(SigningE2e, IncludeChainMakesTheSignatureVerifiableFromTheRootAlone) {
  const Bytes document = read_file(VELTRANO_SAMPLE_PDF);
  const std::string thumbprint = thumbprint_of("chained_signer");
  for (const bool include_chain : {false, true}) {
    SCOPED_TRACE(include_chain);
    const std::string body =
        ask(R"({"id":"s","action":"signPdf","include_chain":)" +
            std::string(include_chain ? "true" : "false") + R"(,"pdf_base64":")" +
            veltrano::base64_encode(document) + R"(","thumbprint":")" + thumbprint + R"("})");
    const std::string key = R"("signed_pdf_base64":")";
    const std::size_t at = body.find(key);
    ASSERT_NE(at, std::string::npos) << body.substr(0, 300);
    EXPECT_NE(
        body.find(std::string(R"("signature_info":{"chain_included":)") + (include_chain ? "true" : "false")),
        std::string::npos)
        << body.substr(0, 300);
    const auto pdf = veltrano::base64_decode(body.substr(at + key.size(), body.size() - 2 - at - key.size()));
    ASSERT_TRUE(pdf.has_value());
    const fs::path dir = scratch_ / (include_chain ? "with_chain" : "without_chain");
    const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(*pdf, dir);
    EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
    EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
    const signed_pdf_checks::CommandResult from_root =
        run_command("openssl cms -verify -binary -inform DER -in " + quoted(dir / "signature.der") +
                    " -content " + quoted(dir / "content.bin") + " -CAfile " +
                    quoted(host_->certificates() / "ca.pem") + " -purpose any -out /dev/null");
    EXPECT_EQ(from_root.status == 0, include_chain) << from_root.output;
  }
}

// The key serves only what the listing offers: a certificate left out of it answers as an
// unknown thumbprint does, for signPdf and for signCmsAttributes, before the person is asked;
// getCertificate, which hands out no signature, still gives it.
TEST_P(SigningE2e, WhatTheListingLeavesOutIsNotFoundForSigning) {
  const Bytes document = read_file(kFixtures / "classic.pdf");
  const auto not_found_for = [](const std::string& id) {
    return error_response("NO_CERTIFICATE", "certificado não encontrado no repositório", id);
  };
  for (const char* name : test_certificates::kLeftOutOfTheListing) {
    SCOPED_TRACE(name);
    const Bytes der = read_file(certificate(name));
    const std::string thumbprint = thumbprint_of(name);
    EXPECT_EQ(ask(sign_request(document, thumbprint)), not_found_for("s"));
    EXPECT_EQ(ask(server_signing_test::sign_cms_attributes_request(
                  thumbprint, "SHA-256", server_signing_test::server_signed_attributes(32, der))),
              not_found_for("a"));
    EXPECT_TRUE(ask(R"({"id":"c","action":"getCertificate","thumbprint":")" + thumbprint + R"("})")
                    .starts_with(R"({"certificate_base64":")" + veltrano::base64_encode(der) + "\""));
  }
  EXPECT_EQ(host_->questions_asked().value_or(0), 0);
}

// The host's exact answer to requests and documents that must fail, all before the person is
// asked.
TEST_P(SigningE2e, RefusesWithTheExactMessages) {
  const Bytes classic = read_file(kFixtures / "classic.pdf");
  const std::string signer = thumbprint_of(test_certificates::kSigner.name);
  const struct {
    const char* what;
    std::string request;
    std::string response;
  } cases[] = {
      {"unknown thumbprint", sign_request(classic, std::string(64, '0')),
       error_response("NO_CERTIFICATE", "certificado não encontrado no repositório")},
      {"thumbprint with separators", sign_request(classic, signer.substr(0, 2) + ":" + signer.substr(2)),
       error_response("NO_CERTIFICATE", "certificado não encontrado no repositório")},
      {"no pdf_base64", R"({"id":"s","action":"signPdf","thumbprint":")" + signer + R"("})",
       error_response("BAD_REQUEST", "pdf_base64 ausente")},
      {"no thumbprint", R"({"id":"s","action":"signPdf","pdf_base64":"JVBERi0xLjQK","thumbprint":null})",
       error_response("BAD_REQUEST", "thumbprint ausente")},
      {"line feed in Base64",
       R"({"id":"s","action":"signPdf","pdf_base64":"QUJD\n","thumbprint":")" + signer + R"("})",
       error_response("BAD_REQUEST", "base64 inválido: Invalid symbol 10, offset 4.")},
      {"no pages", sign_request(read_file(kFixtures / "no_pages.pdf"), signer),
       error_response("SIGN_FAILED", "PDF sem páginas")},
      {"an origin that is no plain origin",
       sign_request(classic, signer, R"(,"origin":"http://exemplo.com.br")"),
       error_response("BAD_REQUEST", "origin inválido: http só é aceito para localhost e 127.0.0.1")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ask(c.request), c.response) << c.what;
  }

  // Documents that once brought a host down (fuzz/regressions/pades_sign), each with its answer.
  const struct {
    const char* name;
    const char* message;
  } crafted[] = {
      // The object stream holding the catalog has the TIFF predictor with Columns 0 behind
      // ASCIIHex, RunLength and LZW: rows of no bytes, which the predictor once divided by (under
      // Wine the process ended without an answer).
      {"tiff_predictor_rows_of_no_bytes.pdf",
       "catálogo: couldn't decompress stream 1 0: predictor with Columns 0: rows of no bytes"},
      // Subsections for object numbers a PDF cannot have, which the update's numbers once
      // wrapped around from, overwriting the catalog and the page tree.
      {"subsection_from_4294967000.pdf", "load PDF: couldn't parse input: invalid cross reference table"},
      {"subsection_naming_4294967295.pdf", "load PDF: couldn't parse input: invalid cross reference table"},
      // A reference to object 9999999 in the catalog.
      {"catalog_reference_9999999.pdf", "catálogo: invalid indirect object at byte offset 15"},
  };
  for (const auto& document : crafted) {
    const Bytes pdf = read_file(fs::path(VELTRANO_FUZZ_REGRESSIONS) / document.name);
    ASSERT_FALSE(pdf.empty()) << document.name;
    EXPECT_EQ(ask(sign_request(pdf, signer)), error_response("SIGN_FAILED", document.message))
        << document.name;
  }
  EXPECT_EQ(host_->questions_asked().value_or(0), 0);
}

}  // namespace e2e
