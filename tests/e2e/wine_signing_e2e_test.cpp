// The Windows host under Wine with real certificates and keys in the prefix's "MY" stores (made
// by wine_prefix.sh, see make_test_certificates.sh for what each certificate exercises): it
// lists the signing certificates and signs PDFs through Wine's key providers, and qpdf, pdfsig
// and openssl accept the result. Expected values are read from the certificates with openssl.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "host_process.h"
#include "protocol/base64.h"
#include "scratch_directory.h"
#include "server_signed_attributes.h"
#include "signed_pdf_checks.h"
#include "test_certificates.h"

namespace {

namespace fs = std::filesystem;
using signed_pdf_checks::Bytes;
using signed_pdf_checks::read_file;
using signed_pdf_checks::run_command;
using test_certificates::CertificateFacts;
using test_certificates::kBothStores;
using test_certificates::kFallbackSigner;
using test_certificates::kIssuer;
using test_certificates::kMachineOnly;
using test_certificates::kNoKeyUsage;
using test_certificates::kNonRepudiation;
using test_certificates::kSigner;
using test_certificates::rfc3339_of_openssl_date;
using test_certificates::TestSigner;
using test_certificates::upper;

const fs::path kDir = VELTRANO_WINE_E2E_DIR;
const fs::path kCertificates = kDir / "certificates";
const fs::path kFixtures = VELTRANO_PDF_FIXTURES;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

CertificateFacts facts_of(const std::string& name) {
  return test_certificates::facts_of(kCertificates / (name + ".der"));
}

// The host's whole answer to one request.
struct Answer {
  Bytes output;      // standard output, the response frame
  std::string body;  // the frame's body, empty when the output is not exactly one frame
};

// A signPdf response taken apart, and the signed document checked by qpdf, pdfsig and openssl.
struct SignedDocument {
  std::string response;
  std::string signature_info;  // the object's JSON text
  std::string signing_time;
  Bytes pdf;                // signed_pdf_base64 decoded
  fs::path dir;             // signed.pdf, signature.der (the CMS), content.bin (the signed ranges)
  std::string asked_at;     // the second the request was sent, as the host writes times
  std::string answered_at;  // the second after the response came
  signed_pdf_checks::Verdict verdict;
  signed_pdf_checks::CommandResult qpdf;
};

// A moment as the host writes times, in whole seconds: 2026-12-16T04:14:04Z.
std::string utc_text(std::chrono::system_clock::time_point moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return out;
}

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

// pdfsig's report cut into one part per signature, in the document's order.
std::vector<std::string> pdfsig_signatures(const std::string& report) {
  std::vector<std::string> parts;
  for (std::size_t at = report.find("Signature #"); at != std::string::npos;) {
    const std::size_t next = report.find("Signature #", at + 1);
    parts.push_back(report.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return parts;
}

class WineE2e : public testing::Test {
 protected:
  void SetUp() override {
    const std::string host = VELTRANO_WINDOWS_HOST;
    if (host.empty() || !fs::exists(host)) GTEST_SKIP() << "no Windows host given (VELTRANO_WINDOWS_HOST)";
    if (std::string(VELTRANO_WINDOWS_IMPORT_TOOL).empty()) {
      GTEST_SKIP()
          << "no certificate import tool given (VELTRANO_WINDOWS_IMPORT_TOOL), so no test certificates";
    }
    ASSERT_TRUE(fs::exists(kDir / "ready"))
        << "no prepared Wine prefix in " << kDir << ": run the tests through ctest (fixture veltrano_wine)";
    ::setenv("WINEPREFIX", (kDir / "prefix").c_str(), 1);
    ::setenv("TZ", "UTC", 1);  // pdfsig prints signing times in the local zone
    host_ = host;
  }

  Answer ask(const std::string& request) {
    const auto run = veltrano::tools::run_host_process({VELTRANO_WINE_RUN, host_},
                                                       veltrano::tools::frame_message(request));
    EXPECT_TRUE(run.has_value()) << (run ? "" : run.error());
    if (!run) return {};
    EXPECT_EQ(run->exit_status, 0);
    return {run->output, veltrano::tools::unframe_message(run->output).value_or("")};
  }

  static std::string sign_request(const Bytes& document, const std::string& thumbprint) {
    return R"({"id":"s","action":"signPdf","pdf_base64":")" + veltrano::base64_encode(document) +
           R"(","thumbprint":")" + thumbprint + R"("})";
  }

  // Signs through the host and runs the independent checks; nullopt (with a failure recorded)
  // when the response is not a success of the expected shape.
  std::optional<SignedDocument> sign(const Bytes& document, const std::string& thumbprint,
                                     const std::string& label) {
    SignedDocument signed_document;
    const std::string request = sign_request(document, thumbprint);
    signed_document.asked_at = utc_text(std::chrono::system_clock::now());
    signed_document.response = ask(request).body;
    signed_document.answered_at = utc_text(std::chrono::system_clock::now() + std::chrono::seconds(1));
    const std::string& response = signed_document.response;
    // {"id":"s","ok":true,"signature_info":{…},"signed_pdf_base64":"…"}
    const std::string head = R"({"id":"s","ok":true,"signature_info":)";
    const std::string middle = R"(},"signed_pdf_base64":")";
    const std::size_t info_end = response.find(middle);
    if (!response.starts_with(head + "{") || info_end == std::string::npos || !response.ends_with("\"}")) {
      ADD_FAILURE() << "not a signPdf success: " << response.substr(0, 400);
      return std::nullopt;
    }
    signed_document.signature_info = response.substr(head.size(), info_end + 1 - head.size());
    const std::string time_key = R"("signing_time":")";
    const std::size_t time_at = signed_document.signature_info.find(time_key);
    if (time_at != std::string::npos) {
      const std::size_t start = time_at + time_key.size();
      signed_document.signing_time = signed_document.signature_info.substr(
          start, signed_document.signature_info.find('"', start) - start);
    }
    const std::size_t base64_at = info_end + middle.size();
    const auto pdf = veltrano::base64_decode(response.substr(base64_at, response.size() - 2 - base64_at));
    if (!pdf) {
      ADD_FAILURE() << "signed_pdf_base64: " << pdf.error();
      return std::nullopt;
    }
    signed_document.pdf = *pdf;
    signed_document.dir = scratch_ / label;
    signed_document.verdict = signed_pdf_checks::verify_signed_pdf(signed_document.pdf, signed_document.dir);
    signed_document.qpdf = run_command("qpdf --check " + quoted(signed_document.dir / "signed.pdf"));
    return signed_document;
  }

  std::string host_;
  scratch::ScratchDirectory scratch_{"veltrano-wine-signing"};  // the signed documents
};

// The signing time attribute of the CMS as a date text, when there is one.
std::optional<std::string> cms_signing_time(const fs::path& cms) {
  const std::string printed = run_command("openssl cms -cmsout -print -inform DER -in " + quoted(cms)).output;
  const std::size_t attribute = printed.find("object: signingTime");
  if (attribute == std::string::npos) return std::nullopt;
  const std::size_t at = printed.find("UTCTIME:", attribute);
  if (at == std::string::npos) return std::string("(no UTCTIME)");
  return rfc3339_of_openssl_date(printed.substr(at + 8, printed.find('\n', at) - at - 8));
}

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
  const Answer answer = ask(R"({"id":"l","action":"listCertificates","thumbprint":"x","pdf_base64":null})");
  EXPECT_EQ(answer.body, expected);
  // The prefix counts bytes: "ç" and "ã" two each.
  EXPECT_EQ(answer.output, veltrano::tools::frame_message(expected));
}

struct SignCase {
  const char* fixture;
  TestSigner signer;
};

void PrintTo(const SignCase& c, std::ostream* os) { *os << c.fixture << " signed by " << c.signer.name; }

class WineSigning : public WineE2e, public testing::WithParamInterface<SignCase> {};

TEST_P(WineSigning, SignsWhatQpdfPdfsigAndOpensslAccept) {
  const SignCase& param = GetParam();
  const Bytes document = read_file(kFixtures / param.fixture);
  ASSERT_FALSE(document.empty()) << param.fixture;
  const CertificateFacts facts = facts_of(param.signer.name);

  const auto signed_document =
      sign(document, facts.thumbprint,
           std::string(param.signer.name) + "-" + fs::path(param.fixture).stem().string());
  ASSERT_TRUE(signed_document.has_value());

  EXPECT_EQ(signed_document->signature_info,
            std::string(R"({"chain_included":false,"hash_algorithm":"SHA-256","issuer_cn":")") + kIssuer +
                R"(","serial_number":")" + facts.serial_number + R"(","signer_cn":")" +
                param.signer.subject_json + R"(","signing_time":")" + signed_document->signing_time +
                R"(","stamp_page":null,"timestamp_time":null,"timestamped":false})");
  EXPECT_TRUE(std::regex_match(signed_document->signing_time,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,6}[1-9])?Z)")))
      << signed_document->signing_time;

  // The input unchanged, then the update.
  const Bytes& pdf = signed_document->pdf;
  ASSERT_GT(pdf.size(), document.size());
  EXPECT_TRUE(std::equal(document.begin(), document.end(), pdf.begin()));

  EXPECT_EQ(signed_document->qpdf.status, 0) << signed_document->qpdf.output;
  const auto& verdict = signed_document->verdict;
  EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
  EXPECT_TRUE(verdict.pdfsig_whole_document) << verdict.pdfsig;
  EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
  EXPECT_EQ(verdict.signer_certificate, read_file(kCertificates / (std::string(param.signer.name) + ".der")));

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

std::string sign_case_name(const testing::TestParamInfo<SignCase>& info) {
  std::string name = fs::path(info.param.fixture).stem().string() + "_" + info.param.signer.name;
  std::erase(name, '_');
  return name;
}

// The signer's key signs in its own provider (Enhanced RSA and AES); the fallback signer's key
// sits in the Enhanced v1.0 provider, whose SHA-256 hash fails, so the host's fallback signs.
INSTANTIATE_TEST_SUITE_P(
    FixturesAndProviders, WineSigning,
    testing::Values(SignCase{"classic.pdf", kSigner}, SignCase{"classic.pdf", kFallbackSigner},
                    SignCase{"incremental_prev.pdf", kSigner},
                    SignCase{"incremental_prev.pdf", kFallbackSigner}, SignCase{"xref_stream.pdf", kSigner},
                    SignCase{"xref_stream.pdf", kFallbackSigner}, SignCase{"hybrid.pdf", kSigner},
                    SignCase{"hybrid.pdf", kFallbackSigner}),
    sign_case_name);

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

struct FailureCase {
  const char* what;
  std::string request;
  std::string response;
};

// The host's exact answer to requests that must fail.
TEST_F(WineE2e, RefusesWithTheExactMessages) {
  const Bytes classic = read_file(kFixtures / "classic.pdf");
  const std::string signer = facts_of(kSigner.name).thumbprint;
  // Wine's CryptAcquireCertificatePrivateKey fails with CRYPT_E_NO_KEY_PROPERTY for a machine
  // key (see the architecture notes), and has no system message for the code.
  const std::string no_key =
      "{\"error\":\"SIGN_FAILED\",\"id\":\"s\",\"message\":\"aquisi\xC3\xA7\xC3\xA3o da chave: "
      "0x8009200B\",\"ok\":false}";
  const std::vector<FailureCase> cases = {
      {"unknown thumbprint", sign_request(classic, std::string(64, '0')),
       "{\"error\":\"NO_CERTIFICATE\",\"id\":\"s\",\"message\":\"certificado n\xC3\xA3o encontrado no "
       "reposit\xC3\xB3rio\",\"ok\":false}"},
      {"thumbprint with separators", sign_request(classic, signer.substr(0, 2) + ":" + signer.substr(2)),
       "{\"error\":\"NO_CERTIFICATE\",\"id\":\"s\",\"message\":\"certificado n\xC3\xA3o encontrado no "
       "reposit\xC3\xB3rio\",\"ok\":false}"},
      {"no pdf_base64", R"({"id":"s","action":"signPdf","thumbprint":")" + signer + R"("})",
       R"({"error":"BAD_REQUEST","id":"s","message":"pdf_base64 ausente","ok":false})"},
      {"no thumbprint", R"({"id":"s","action":"signPdf","pdf_base64":"JVBERi0xLjQK","thumbprint":null})",
       R"({"error":"BAD_REQUEST","id":"s","message":"thumbprint ausente","ok":false})"},
      {"line feed in Base64",
       R"({"id":"s","action":"signPdf","pdf_base64":"QUJD\n","thumbprint":")" + signer + R"("})",
       "{\"error\":\"BAD_REQUEST\",\"id\":\"s\",\"message\":\"base64 inv\xC3\xA1lido: Invalid symbol 10, "
       "offset "
       "4.\",\"ok\":false}"},
      {"no pages", sign_request(read_file(kFixtures / "no_pages.pdf"), signer),
       "{\"error\":\"SIGN_FAILED\",\"id\":\"s\",\"message\":\"PDF sem p\xC3\xA1ginas\",\"ok\":false}"},
      // Once a division by zero that ended the process under Wine without an answer.
      {"predictor rows of no bytes",
       sign_request(read_file(fs::path(VELTRANO_FUZZ_REGRESSIONS) / "tiff_predictor_rows_of_no_bytes.pdf"),
                    signer),
       "{\"error\":\"SIGN_FAILED\",\"id\":\"s\",\"message\":\"cat\xC3\xA1logo: couldn't decompress "
       "stream 1 0: predictor with Columns 0: rows of no bytes\",\"ok\":false}"},
      {"local machine key", sign_request(classic, facts_of(kMachineOnly.name).thumbprint), no_key},
  };
  for (const FailureCase& c : cases) {
    EXPECT_EQ(ask(c.request).body, c.response) << c.what;
  }
}

// The key serves only what the listing offers: a certificate left out of it answers as an
// unknown thumbprint does, for signPdf and for signCmsAttributes; getCertificate, which hands
// out no signature, still gives it.
TEST_F(WineE2e, WhatTheListingLeavesOutIsNotFoundForSigning) {
  const Bytes classic = read_file(kFixtures / "classic.pdf");
  const auto not_found_for = [](const std::string& id) {
    return R"({"error":"NO_CERTIFICATE","id":")" + id +
           "\",\"message\":\"certificado n\xC3\xA3o encontrado no reposit\xC3\xB3rio\",\"ok\":false}";
  };
  for (const char* name : test_certificates::kLeftOutOfTheListing) {
    SCOPED_TRACE(name);
    const fs::path der = kCertificates / (std::string(name) + ".der");
    const std::string thumbprint = facts_of(name).thumbprint;
    EXPECT_EQ(ask(sign_request(classic, thumbprint)).body, not_found_for("s"));
    EXPECT_EQ(
        ask(server_signing_test::sign_cms_attributes_request(
                thumbprint, "SHA-256", server_signing_test::server_signed_attributes(32, read_file(der))))
            .body,
        not_found_for("a"));
    EXPECT_TRUE(
        ask(R"({"id":"c","action":"getCertificate","thumbprint":")" + thumbprint + R"("})")
            .body.starts_with(R"({"certificate_base64":")" + veltrano::base64_encode(read_file(der)) + "\""));
  }
}

// The server-signing actions: the chain from the prefix's "CA" and "Root" stores, signatures over
// a server's signed attributes with each hash (also through the fallback provider), and the
// chain inside signPdf's CMS, which then verifies from the root alone.
std::string base64_of_file(const fs::path& path) { return veltrano::base64_encode(read_file(path)); }

TEST_F(WineE2e, GetCertificateGivesTheChainFromTheStores) {
  const std::string chained = facts_of("chained_signer").thumbprint;
  EXPECT_EQ(ask(R"({"id":"c","action":"getCertificate","thumbprint":")" + chained + R"("})").body,
            R"({"certificate_base64":")" + base64_of_file(kCertificates / "chained_signer.der") +
                R"(","chain_base64":[")" + base64_of_file(kCertificates / "issuing_ca.der") + R"(",")" +
                base64_of_file(kCertificates / "ca.der") + R"("],"icp_brasil":null,"id":"c","ok":true})");
  // Issued by the root itself; and by a CA that is in no store.
  EXPECT_EQ(
      ask(R"({"id":"c","action":"getCertificate","thumbprint":")" + facts_of("signer").thumbprint + R"("})")
          .body,
      R"({"certificate_base64":")" + base64_of_file(kCertificates / "signer.der") + R"(","chain_base64":[")" +
          base64_of_file(kCertificates / "ca.der") + R"("],"icp_brasil":null,"id":"c","ok":true})");
  EXPECT_EQ(ask(R"({"id":"c","action":"getCertificate","thumbprint":")" + facts_of("self_issued").thumbprint +
                R"("})")
                .body,
            R"({"certificate_base64":")" + base64_of_file(kCertificates / "self_issued.der") +
                R"(","chain_base64":[],"icp_brasil":null,"id":"c","ok":true})");
}

TEST_F(WineE2e, SignCmsAttributesSignsWhatPkeyutlVerifiesWithEachHash) {
  struct Case {
    const char* signer;
    const char* algorithm;
    const char* digest;
    std::size_t size;
  };
  const Case cases[] = {{"chained_signer", "SHA-256", "sha256", 32},
                        {"chained_signer", "SHA-384", "sha384", 48},
                        {"chained_signer", "SHA-512", "sha512", 64},
                        {"fallback_signer", "SHA-384", "sha384", 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signer) + " " + c.algorithm);
    const Bytes attributes = server_signing_test::server_signed_attributes(
        c.size, read_file(kCertificates / (std::string(c.signer) + ".der")));
    const std::string body =
        ask(server_signing_test::sign_cms_attributes_request(facts_of(c.signer).thumbprint, c.algorithm, attributes))
            .body;
    const auto signature = server_signing_test::signature_in_answer(body, c.algorithm);
    ASSERT_TRUE(signature.has_value()) << body;
    std::string report;
    EXPECT_TRUE(test_certificates::pkeyutl_verifies(kCertificates / (std::string(c.signer) + ".der"),
                                                    attributes, *signature, c.digest,
                                                    scratch_ / "server" / c.signer, report))
        << report;
  }
  // A bare digest is refused before the key is asked.
  EXPECT_EQ(
      ask(R"({"id":"a","action":"signCmsAttributes","thumbprint":")" + facts_of("signer").thumbprint +
          R"(","hash_algorithm":"SHA-256","signed_attributes_base64":")" +
          veltrano::base64_encode(Bytes(32, 0x11)) + R"("})")
          .body,
      R"({"error":"BAD_REQUEST","id":"a","message":"atributos assinados inválidos: não são um SET OF Attribute )"
      R"((tag 0x31): começam por 0x11","ok":false})");
}

TEST_F(WineE2e, IncludeChainMakesTheSignatureVerifiableFromTheRootAlone) {
  const Bytes document = read_file(kFixtures / "classic.pdf");
  const std::string thumbprint = facts_of("chained_signer").thumbprint;
  for (const bool include_chain : {false, true}) {
    SCOPED_TRACE(include_chain);
    const std::string body =
        ask(R"({"id":"s","action":"signPdf","include_chain":)" +
            std::string(include_chain ? "true" : "false") + R"(,"pdf_base64":")" +
            veltrano::base64_encode(document) + R"(","thumbprint":")" + thumbprint + R"("})")
            .body;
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
                    quoted(kCertificates / "ca.pem") + " -purpose any -out /dev/null");
    EXPECT_EQ(from_root.status == 0, include_chain) << from_root.output;
  }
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

  const std::string response =
      ask(R"({"id":"b","action":"signPdfBatch","thumbprint":")" + thumbprint + R"(","documents":[)" + list + "]}")
          .body;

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
    EXPECT_EQ(verdict.signer_certificate, read_file(kCertificates / (std::string(kSigner.name) + ".der")));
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

// The ICP-Brasil certificates in the user's store, read by the Windows host from their encoding:
// a filter keeps only the matching ones, personal data comes only when asked.
// The signing confirmation is a real dialog, answered by key presses in its window on a screen
// of the test's own: "Assinar" signs; Enter (on the default, "Cancelar") and Escape sign nothing.
// A --parent-window that names no window of this session still gets the question asked.
TEST_F(WineE2e, TheConfirmationIsAnsweredInItsWindow) {
  const struct {
    const char* answer;
    const char* parent_window;
    bool signs;
  } cases[] = {{"sign", nullptr, true},
               {"cancel", nullptr, false},
               {"escape", nullptr, false},
               {"sign", "--parent-window=1234567", true}};
  const Bytes document = read_file(VELTRANO_SAMPLE_PDF);
  ASSERT_FALSE(document.empty());
  const auto read_text = [](const fs::path& path) {
    const Bytes bytes = read_file(path);
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + (c.parent_window ? " with a parent window" : ""));
    const fs::path screen =
        scratch_ / (std::string("screen-") + c.answer + (c.parent_window ? "-owned" : ""));
    ASSERT_EQ(
        run_command("bash " + quoted(VELTRANO_TEST_SCREEN) + " start " + quoted(screen) + " " + c.answer)
            .status,
        0);
    ::setenv("VELTRANO_WINE_DISPLAY", read_text(screen / "display").c_str(), 1);
    std::vector<std::string> command{VELTRANO_WINE_RUN, host_};
    if (c.parent_window) command.push_back(c.parent_window);
    const auto run = veltrano::tools::run_host_process(
        command, veltrano::tools::frame_message(
                     sign_request(document, facts_of(test_certificates::kSigner.name).thumbprint)));
    ::unsetenv("VELTRANO_WINE_DISPLAY");
    const Bytes answered = read_file(screen / "answers.log");
    const std::string answers(answered.begin(), answered.end());
    run_command("bash " + quoted(VELTRANO_TEST_SCREEN) + " stop " + quoted(screen));

    ASSERT_TRUE(run.has_value()) << (run ? "" : run.error());
    const std::string response = veltrano::tools::unframe_message(run->output).value_or("");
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
  const auto listing = [](std::initializer_list<TestSigner> signers) {
    std::string text = R"({"certificates":[)";
    for (const TestSigner& signer : signers) {
      if (text.back() == '}') text += ",";
      text += test_certificates::listing_record(signer, facts_of(signer.name));
    }
    return text + R"(],"id":"l","ok":true})";
  };
  EXPECT_EQ(
      ask(R"({"id":"l","action":"listCertificates","filter":{"cpf":"12345678909","valid_now":true}})").body,
      listing({test_certificates::kIcpEcpf}));
  EXPECT_EQ(ask(R"({"id":"l","action":"listCertificates","filter":{"cnpj":"12ABC34501DE35"}})").body,
            listing({test_certificates::kIcpSeal}));
  const std::string personal =
      ask(R"({"id":"l","action":"listCertificates","include_personal_data":true,"filter":{"cpf":"12345678909"}})")
          .body;
  EXPECT_NE(personal.find(R"({"icp_brasil":{"birth_date":"1980-03-15",)"), std::string::npos) << personal;
  EXPECT_NE(personal.find(R"("voter_city":"SAO PAULO","voter_id":"123456789012")"), std::string::npos)
      << personal;
  EXPECT_EQ(
      ask(R"({"id":"l","action":"listCertificates","filter":{"holder_kind":"pessoa"}})").body,
      R"({"error":"BAD_REQUEST","id":"l","message":"filter.holder_kind deve ser \"person\", \"company\" ou )"
      R"(\"application\": recebido \"pessoa\"","ok":false})");
  const std::string certificate = ask(R"({"id":"c","action":"getCertificate","thumbprint":")" +
                                      facts_of("icp_ecnpj").thumbprint + R"("})")
                                      .body;
  EXPECT_NE(certificate.find(std::string(R"(],"icp_brasil":)") +
                             test_certificates::kIcpEcnpj.icp_brasil_json + R"(,"id":"c","ok":true})"),
            std::string::npos)
      << certificate;
}

}  // namespace
