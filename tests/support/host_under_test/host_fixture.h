#pragma once

// The fixture of an end-to-end test over one host under test (host_under_test.h): the host made
// for the test's own scratch folder, skipped where it cannot run; the requests and answers the
// suites share; a signed document taken apart and checked by qpdf, pdfsig and openssl.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_under_test.h"
#include "scratch_directory.h"
#include "signed_pdf_checks.h"
#include "test_certificates.h"

namespace e2e {

using signed_pdf_checks::Bytes;

// A signPdf response taken apart, and the signed document checked by qpdf, pdfsig and openssl.
struct SignedDocument {
  std::string response;
  std::string signature_info;  // the object's JSON text
  std::string signing_time;
  Bytes pdf;                  // signed_pdf_base64 decoded
  std::filesystem::path dir;  // signed.pdf, signature.der (the CMS), content.bin (the signed ranges)
  std::string asked_at;       // the second the request was sent, as the host writes times
  std::string answered_at;    // the second after the response came
  signed_pdf_checks::Verdict verdict;
  signed_pdf_checks::CommandResult qpdf;
};

// pdfsig's report cut into one part per signature, in the document's order.
std::vector<std::string> pdfsig_signatures(const std::string& report);

std::string sign_request(const Bytes& document, const std::string& thumbprint, const std::string& more = "");

// {"error":CODE,"id":ID,"message":MESSAGE,"ok":false}
std::string error_response(const std::string& code, const std::string& message, const std::string& id = "s");

std::string quoted(const std::filesystem::path& path);

// A test's host, made in SetUp from its kind: skipped where the host cannot run, failed where
// its stores are not prepared.
class HostFixture : public testing::Test {
 protected:
  void start(const HostKind& kind);

  std::string ask(const std::string& request) { return host_->ask(request); }
  std::filesystem::path certificate(const std::string& name) const {
    return host_->certificates() / (name + ".der");
  }
  test_certificates::CertificateFacts facts_of(const std::string& name) const {
    return test_certificates::facts_of(certificate(name));
  }
  std::string thumbprint_of(const std::string& name) const { return facts_of(name).thumbprint; }

  // Signs through the host and runs the independent checks; nullopt (with a failure recorded)
  // when the response is not a success of the expected shape.
  std::optional<SignedDocument> sign(const Bytes& document, const std::string& thumbprint,
                                     const std::string& label);

  scratch::ScratchDirectory scratch_{"veltrano-e2e"};  // the host's files, the signed documents
  std::unique_ptr<HostUnderTest> host_;
};

}  // namespace e2e
