/*
 * Runs run_host from raw standard input to raw standard output over the scripted platform and
 * compares exact bytes. Most tests go through the `answer` helper, which builds a new platform for
 * each input, so no state passes from one case to the next. Tests that need a terminal or a
 * failing write set those flags on their own fake before run_host is called, then read what it
 * recorded.
 */
#include "host/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "certsource/windows/windows_certificate_source.h"
#include "fake_platform.h"
#include "frame_bytes.h"
#include "status_answer.h"

namespace veltrano {
namespace {

// Gives back whatever reached standard output, which may be nothing, and expects exit status 0
// even for malformed or truncated input.
ByteVector answer(const ByteVector& input) {
  fake::FakePlatform fake;
  fake.console.set_stdin(input);
  auto platform = fake.platform();
  certsource::WindowsCertificateSource certificates(platform);
  EXPECT_EQ(run_host(platform, certificates), 0);
  return fake.console.stdout_bytes;
}

// An error carries the id only when the request was decoded and its action then refused; a body
// that fails to decode is answered without one, even if its id was readable. Columns count bytes
// from 1: in the body whose id is the integer 1, that digit is the seventh byte, hence column 7.
TEST(RunHost, AnswersEachRequestWithOneExactFrame) {
  const struct {
    std::string body;
    std::string response;
  } cases[] = {
      {R"({"id":"1","action":"getStatus"})", status_answer("1")},
      {R"(["1","getStatus"])", status_answer("1")},
      {R"({"id":"7","action":"getStatus","pdf_base64":"x","extra":[{}]})", status_answer("7")},
      {"", R"({"error":"BAD_REQUEST","message":"EOF while parsing a value at line 1 column 0","ok":false})"},
      {R"({"id":"1","action":"GetStatus"})",
       "{\"error\":\"BAD_REQUEST\",\"id\":\"1\",\"message\":\"a\xC3\xA7\xC3\xA3o desconhecida: "
       "GetStatus\",\"ok\":false}"},
      {R"({"id":"1","action":"getStatus "})",
       "{\"error\":\"BAD_REQUEST\",\"id\":\"1\",\"message\":\"a\xC3\xA7\xC3\xA3o desconhecida: getStatus "
       "\",\"ok\":false}"},
      {R"({"id":1,"action":"getStatus"})",
       R"({"error":"BAD_REQUEST","message":"invalid type: integer `1`, expected a string at line 1 column 7","ok":false})"},
      {R"({"action":"getStatus"})",
       R"({"error":"BAD_REQUEST","message":"missing field `id` at line 1 column 22","ok":false})"},
      {R"("abc")",
       R"({"error":"BAD_REQUEST","message":"invalid type: string \"abc\", expected struct Request at line 1 column 5","ok":false})"},
      {"{\"id\":\"a\x01\"}",
       R"({"error":"BAD_REQUEST","message":"control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9","ok":false})"},
      // the id comes back with the same characters, escaped as strings are written
      {R"({"id":"q\"b\\s\u001b\u00e7","action":"getStatus"})", status_answer("q\\\"b\\\\s\\u001b\xC3\xA7")},
      // a request that declares protocol 2 is held to the members the host knows
      {R"({"id":"2","action":"getStatus","protocol":2})", status_answer("2")},
      {R"({"id":"2","action":"getStatus","protocol":2,"extra":[{}]})",
       R"({"error":"BAD_REQUEST","message":"membro desconhecido: \"extra\"","ok":false})"},
      {"{\"id\":\"\xC3\xA7\",\"action\":\"nope\"}",
       "{\"error\":\"BAD_REQUEST\",\"id\":\"\xC3\xA7\",\"message\":\"a\xC3\xA7\xC3\xA3o desconhecida: "
       "nope\",\"ok\":false}"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(frame(c.body)), frame(c.response)) << c.body;
}

TEST(RunHost, EmptyBodyAnswerIsNinetyOneBytes) {
  // Four zero bytes are a complete frame of length zero, unlike empty input, so an answer is due.
  const ByteVector response = answer({0, 0, 0, 0});
  ASSERT_EQ(response.size(), 4u + 91u);
  // The length prefix is little-endian: 0x5B is 5 * 16 + 11 = 91.
  EXPECT_EQ(ByteVector(response.begin(), response.begin() + 4), (ByteVector{0x5B, 0, 0, 0}));
}

TEST(RunHost, OnlyTheFirstFrameIsAnswered) {
  ByteVector input = frame(R"({"id":"1","action":"getStatus"})");
  const ByteVector second = frame(R"({"id":"2","action":"getStatus"})");
  input.insert(input.end(), second.begin(), second.end());
  EXPECT_EQ(answer(input), frame(status_answer("1")));
}

TEST(RunHost, NoAnswerWithoutAWholeFrame) {
  const ByteVector whole = frame(R"({"id":"1","action":"getStatus"})");
  // The body has 31 bytes, so `kept` runs from 0 to 34: no input, a cut prefix, the prefix alone
  // at 4, then each partial body.
  for (std::size_t kept = 0; kept < whole.size(); ++kept) {
    EXPECT_TRUE(answer(ByteVector(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept))).empty())
        << kept;
  }
}

TEST(RunHost, ATerminalGetsTheMessageBoxAndNothingIsReadOrWritten) {
  fake::FakePlatform fake;
  fake.console.console_mode_ok = true;
  // A valid request is waiting, so zero bytes read shows that the terminal check comes before any
  // reading.
  fake.console.set_stdin(frame(R"({"id":"1","action":"getStatus"})"));
  auto platform = fake.platform();
  certsource::WindowsCertificateSource certificates(platform);
  EXPECT_EQ(run_host(platform, certificates), 0);
  EXPECT_EQ(fake.console.message_boxes.size(), 1u);
  EXPECT_EQ(fake.console.stdin_bytes_read, 0u);
  EXPECT_TRUE(fake.console.read_sizes.empty());
  EXPECT_TRUE(fake.console.stdout_bytes.empty());
}

TEST(RunHost, AFailedWriteStillEndsWithStatusZero) {
  fake::FakePlatform fake;
  fake.console.write_fails = true;
  fake.console.set_stdin(frame(R"({"id":"1","action":"getStatus"})"));
  auto platform = fake.platform();
  certsource::WindowsCertificateSource certificates(platform);
  EXPECT_EQ(run_host(platform, certificates), 0);
  // The failed write is the last console call recorded: no message box follows it.
  EXPECT_EQ(fake.console.calls.back(), "write_stdout");
}

}  // namespace
}  // namespace veltrano
