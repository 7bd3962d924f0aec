// The browser drops any host message above 1 MiB: no answer the host sends may be larger. A
// signPdf whose answer would pass the limit is refused before the key is used; any other answer
// that would pass it becomes an INTERNAL error.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "certsource/windows/windows_certificate_source.h"
#include "frame_bytes.h"
#include "host/host.h"
#include "platform/crypto.h"
#include "protocol/base64.h"
#include "protocol/json_writer.h"
#include "protocol/response.h"
#include "sign_pdf_fixture.h"
#include "status_answer.h"
#include "support/pdf_builder.h"

namespace veltrano {
namespace {

using namespace sign_pdf_test;

constexpr std::size_t kLimit = 1024 * 1024;
static_assert(kMaxResponseSize == kLimit);

// A one-page document made `padding` bytes longer by a stream nothing reads.
Bytes padded_document(std::size_t padding) {
  pades::testing::PdfBuilder builder;
  builder.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  builder.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  builder.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  builder.stream(4, "", std::string(padding, 'x'));
  return builder.finish_with_table("<< /Size 5 /Root 1 0 R >>");
}

struct Answer {
  std::string body;  // the frame's JSON text
  std::vector<std::string> key_calls;
  std::vector<std::string> unreleased;
};

// One whole request cycle, on a fake platform that holds the signing certificate and whose clock
// reads `now`, then `now` + `step`, ...
Answer run(const std::string& request, platform::FileTime now, platform::FileTime step) {
  fake::FakePlatform fake;
  add_signing_certificate(fake, {kCngKey, 0xFFFFFFFF, true});
  fake.clock.now = now;
  fake.clock.step = step;
  fake.console.set_stdin(frame(request));
  platform::Platform platform = fake.platform();
  certsource::WindowsCertificateSource certificates(platform);
  EXPECT_EQ(run_host(platform, certificates), 0);
  const ByteVector& out = fake.console.stdout_bytes;
  EXPECT_GE(out.size(), 4u);
  if (out.size() < 4) return {};
  const std::uint32_t length = out[0] | (out[1] << 8) | (out[2] << 16) | (std::uint32_t{out[3]} << 24);
  EXPECT_EQ(length, out.size() - 4);
  return {std::string(out.begin() + 4, out.end()),
          fake.ledger.calls_named(
              // every call that touches a private key
              {"CryptAcquireCertificatePrivateKey", "NCryptSignHash", "CryptAcquireContextW",
               "CryptCreateHash", "CryptSignHashW"}),
          fake.ledger.unreleased()};
}

// The signed document that the answer carries, whole or as the update after `document`.
std::optional<Bytes> signed_document(const std::string& body, const Bytes& document) {
  for (const std::string key : {R"("signed_pdf_base64":")", R"("signed_update_base64":")"}) {
    const std::size_t at = body.find(key);
    if (at == std::string::npos) continue;
    const std::size_t start = at + key.size();
    auto decoded = base64_decode(std::string_view(body).substr(start, body.find('"', start) - start));
    if (!decoded) return std::nullopt;
    if (key.starts_with(R"("signed_pdf)")) return *decoded;
    Bytes whole = document;
    whole.insert(whole.end(), decoded->begin(), decoded->end());
    return whole;
  }
  return std::nullopt;
}

// The signed document must be the original bytes, then an update whose CMS holds the digest of
// the bytes its ByteRange covers. The original's bytes share a buffer with pages that were
// handed back to the system while it was being signed: a page too many would show here.
void expect_signed_over_the_original(const std::string& body, const Bytes& document) {
  const auto signed_pdf = signed_document(body, document);
  ASSERT_TRUE(signed_pdf.has_value()) << body.substr(0, 300);
  expect_signed_over(*signed_pdf, document);
}

std::string sign_request(const std::string& id, const Bytes& document) {
  return R"({"id":")" + id + R"(","action":"signPdf","pdf_base64":")" + base64_encode(document) +
         R"(","thumbprint":")" + thumbprint_text() + R"("})";
}

// Each reading after the first ends in a non-zero 100-ns digit, so signing_time has seven digits
// of fraction: as long as the text can be, and the answer's size is known exactly beforehand.
constexpr platform::FileTime kSevenDigitClock = kClock + 1'234'567;

TEST(AnswerLimit, SignedAnswerAtTheLimitIsSentAndOneByteMoreIsRefusedBeforeTheKey) {
  // Find a document whose answer falls a few bytes short of the limit; the id makes up the rest.
  std::size_t padding = kLimit * 3 / 4 - 30'000;
  Answer first = run(sign_request("1", padded_document(padding)), kSevenDigitClock, kClockStep);
  ASSERT_NE(first.body.find(R"("ok":true)"), std::string::npos) << first.body.substr(0, 300);
  ASSERT_LT(first.body.size(), kLimit);
  padding += (kLimit - first.body.size()) * 3 / 4 - 3;
  const Bytes document = padded_document(padding);
  const Answer near = run(sign_request("1", document), kSevenDigitClock, kClockStep);
  ASSERT_LE(near.body.size(), kLimit) << near.body.substr(0, 300);
  ASSERT_GE(near.body.size() + 8, kLimit);
  const std::string id_at_limit(1 + kLimit - near.body.size(), '7');

  const Answer at_limit = run(sign_request(id_at_limit, document), kSevenDigitClock, kClockStep);
  EXPECT_EQ(at_limit.body.size(), kLimit);
  ASSERT_NE(at_limit.body.find(R"("ok":true)"), std::string::npos);
  EXPECT_FALSE(at_limit.key_calls.empty());
  expect_signed_over_the_original(at_limit.body, document);
  const std::size_t base64_start = at_limit.body.find(R"("signed_pdf_base64":")") + 21;
  const std::size_t signed_size =
      base64_decode(
          std::string_view(at_limit.body).substr(base64_start, at_limit.body.size() - base64_start - 2))
          ->size();

  const Answer over = run(sign_request(id_at_limit + "7", document), kSevenDigitClock, kClockStep);
  EXPECT_EQ(over.body,
            R"({"error":"SIGN_FAILED","id":")" + id_at_limit +
                "7\",\"message\":\"documento grande demais para a resposta ao navegador: o documento "
                "assinado teria " +
                std::to_string(signed_size) +
                " bytes, e a resposta passaria do limite de 1048576 bytes\",\"ok\":false}");
  EXPECT_EQ(over.key_calls, std::vector<std::string>{});
  EXPECT_EQ(over.unreleased, std::vector<std::string>{});

  // A shorter reading after signing gives a shorter answer, which the bound counted at its longest.
  struct Clock {
    platform::FileTime now;
    platform::FileTime step;
    std::size_t signing_time_size;
  };
  for (const Clock& clock : {Clock{kClock, 10'000'000, 20}, Clock{kClock, kClockStep, 23},
                             Clock{kClock + 1'000, kClockStep, 25}}) {
    const Answer shorter = run(sign_request(id_at_limit, document), clock.now, clock.step);
    EXPECT_EQ(shorter.body.size(), kLimit - (28 - clock.signing_time_size)) << clock.signing_time_size;
    const Answer refused = run(sign_request(id_at_limit + "7", document), clock.now, clock.step);
    EXPECT_NE(refused.body.find("documento grande demais"), std::string::npos);
    EXPECT_EQ(refused.key_calls, std::vector<std::string>{});
  }
}

// A document whose whole answer would pass the limit signs with update_only, in an answer of a
// few tens of kB.
TEST(AnswerLimit, UpdateOnlyAnswerStaysSmallForADocumentTooLargeForTheWholeAnswer) {
  const Bytes document = padded_document(3 * kLimit);
  const std::string request = sign_request("1", document);

  const Answer whole = run(request, kSevenDigitClock, kClockStep);
  EXPECT_NE(whole.body.find("documento grande demais"), std::string::npos) << whole.body.substr(0, 300);
  EXPECT_EQ(whole.key_calls, std::vector<std::string>{});

  const Answer update_only =
      run(request.substr(0, request.size() - 1) + R"(,"update_only":true})", kSevenDigitClock, kClockStep);
  EXPECT_NE(update_only.body.find(R"("ok":true)"), std::string::npos) << update_only.body.substr(0, 300);
  EXPECT_NE(update_only.body.find(R"("signed_update_base64":")"), std::string::npos);
  EXPECT_LT(update_only.body.size(), 64u * 1024);
  expect_signed_over_the_original(update_only.body, document);
}

// Answers other than a signed document that would pass the limit: the browser gets an INTERNAL
// error in their place, with the id when it fits.
TEST(AnswerLimit, AnyOtherAnswerOverTheLimitBecomesAnInternalError) {
  const std::string status_head = status_answer("").substr(0, status_answer("").find(R"("id":")") + 6);
  const std::string status_tail = status_answer("").substr(status_head.size());
  const std::string id_at_limit(kLimit - status_head.size() - status_tail.size(), 'i');
  const auto internal = [](std::size_t size) {
    return "\"message\":\"resposta de " + std::to_string(size) +
           " bytes maior que o limite de 1048576 bytes do navegador\",\"ok\":false}";
  };
  const std::string huge(kLimit, 'a');
  const struct {
    std::string request;
    std::string answer;
  } cases[] = {
      {R"({"id":")" + id_at_limit + R"(","action":"getStatus"})", status_head + id_at_limit + status_tail},
      // a byte over: the error comes back with the id
      {R"({"id":")" + id_at_limit + R"(i","action":"getStatus"})",
       R"({"error":"INTERNAL","id":")" + id_at_limit + R"(i",)" + internal(kLimit + 1)},
      // the id alone is too large to come back
      {R"({"id":")" + std::string(kLimit, 'i') + R"(","action":"getStatus"})",
       R"({"error":"INTERNAL",)" + internal(status_answer(std::string(kLimit, 'i')).size())},
      // the action is named in the error
      {R"({"id":"1","action":")" + huge + R"("})",
       R"({"error":"INTERNAL","id":"1",)" +
           internal(json::json_text_size(error_response("1", {kBadRequest, "ação desconhecida: " + huge})))},
      // the reader's description of a value holds its text
      {R"(")" + huge + R"(")",
       R"({"error":"INTERNAL",)" +
           internal(json::json_text_size(decode_failure_response("invalid type: string \"" + huge +
                                                                 "\", expected struct Request at line 1 "
                                                                 "column " +
                                                                 std::to_string(kLimit + 2))))},
  };
  for (const auto& c : cases) {
    const Answer answer = run(c.request, kClock, 0);
    EXPECT_EQ(answer.body.size() > 200 ? answer.body.substr(0, 100) : answer.body,
              c.answer.size() > 200 ? c.answer.substr(0, 100) : c.answer);
    EXPECT_EQ(answer.body, c.answer);
  }
}

}  // namespace
}  // namespace veltrano
