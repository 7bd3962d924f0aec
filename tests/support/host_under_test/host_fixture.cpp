/*
 * Builds the requests an end-to-end test sends, starts the host that answers them, and takes a
 * signing answer apart for checking. A signing sends the shared request text to the host, matches
 * the answer against one exact shape, and then has the decoded document verified and passed to
 * qpdf. start must have run first, because asking goes through the host it creates.
 */
#include "host_fixture.h"

#include <stdlib.h>

#include <chrono>
#include <ctime>

#include "protocol/base64.h"

namespace e2e {

namespace fs = std::filesystem;
using signed_pdf_checks::run_command;

namespace {

// A moment as the host writes times, in whole seconds: 2026-12-16T04:14:04Z.
std::string utc_text(std::chrono::system_clock::time_point moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return out;
}

}  // namespace

std::vector<std::string> pdfsig_signatures(const std::string& report) {
  std::vector<std::string> parts;
  // Text before the first heading is dropped, and a report without headings gives an empty list.
  for (std::size_t at = report.find("Signature #"); at != std::string::npos;) {
    const std::size_t next = report.find("Signature #", at + 1);
    parts.push_back(report.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return parts;
}

std::string sign_request(const Bytes& document, const std::string& thumbprint, const std::string& more) {
  // more is pasted in unchanged after the thumbprint, so it must be empty or start with a comma.
  return R"({"id":"s","action":"signPdf","pdf_base64":")" + veltrano::base64_encode(document) +
         R"(","thumbprint":")" + thumbprint + "\"" + more + "}";
}

std::string error_response(const std::string& code, const std::string& message, const std::string& id) {
  return R"({"error":")" + code + R"(","id":")" + id + R"(","message":")" + message + R"(","ok":false})";
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void HostFixture::start(const HostKind& kind) {
  host_ = kind.make(scratch_.path());
  // Asked before prepare, so that a host that cannot run skips the test instead of failing it.
  if (const std::string why = host_->unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(host_->prepare(), "");
}

std::optional<SignedDocument> HostFixture::sign(const Bytes& document, const std::string& thumbprint,
                                                const std::string& label) {
  SignedDocument signed_document;
  signed_document.asked_at = utc_text(std::chrono::system_clock::now());
  signed_document.response = ask(sign_request(document, thumbprint));
  // The text drops fractions of a second, so one second is added to keep this an upper bound: an
  // answer at 04.7 gives 05.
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
  // info_end is the index of the object's closing brace, hence the + 1. For {"a":1} the braces
  // stand at 37 and 43, and 44 - 37 = 7 characters are taken.
  signed_document.signature_info = response.substr(head.size(), info_end + 1 - head.size());
  const std::string time_key = R"("signing_time":")";
  const std::size_t time_at = signed_document.signature_info.find(time_key);
  if (time_at != std::string::npos) {
    const std::size_t start = time_at + time_key.size();
    signed_document.signing_time =
        signed_document.signature_info.substr(start, signed_document.signature_info.find('"', start) - start);
  }
  const std::size_t base64_at = info_end + middle.size();
  const auto pdf = veltrano::base64_decode(response.substr(base64_at, response.size() - 2 - base64_at));
  if (!pdf) {
    ADD_FAILURE() << "signed_pdf_base64: " << pdf.error();
    return std::nullopt;
  }
  signed_document.pdf = *pdf;
  signed_document.dir = scratch_ / label;
  // This has to come before qpdf, which reads signed.pdf from the folder passed here.
  signed_document.verdict = signed_pdf_checks::verify_signed_pdf(signed_document.pdf, signed_document.dir);
  signed_document.qpdf = run_command("qpdf --check " + quoted(signed_document.dir / "signed.pdf"));
  return signed_document;
}

}  // namespace e2e
