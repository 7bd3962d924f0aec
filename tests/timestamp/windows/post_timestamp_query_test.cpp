// One POST of a time-stamp query through WinHTTP, over the scripted fake: the calls, their
// arguments, the 15-second budget, every failure's words, and every handle closed once.

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "timestamp/timestamp_server.h"

namespace veltrano {
// How GoogleTest shows an error that differs from the expected one.
void PrintTo(const HostError& error, std::ostream* out) { *out << error.code << ": " << error.message; }
}  // namespace veltrano

namespace {

const veltrano::Bytes kQuery{0x30, 0x29, 0x02, 0x01, 0x01, 0xaa, 0xbb};

class PostTimestampQueryTest : public testing::Test {
 protected:
  veltrano::Result<veltrano::Bytes> post(const std::string& url) {
    auto platform = fake.platform();
    return veltrano::timestamp::post_timestamp_query(platform, url, kQuery);
  }
  // Every WinHTTP handle given out was closed, once.
  void expect_handles_closed_once() {
    EXPECT_TRUE(fake.ledger.unreleased().empty()) << testing::PrintToString(fake.ledger.unreleased());
    EXPECT_TRUE(fake.ledger.faults().empty()) << testing::PrintToString(fake.ledger.faults());
  }
  std::vector<std::string> winhttp_calls() const {
    return fake.ledger.calls_named({"WinHttpOpen", "WinHttpSetTimeouts", "WinHttpSetOption",
                                    "WinHttpCrackUrl", "WinHttpConnect", "WinHttpOpenRequest",
                                    "WinHttpSendRequest", "WinHttpReceiveResponse", "WinHttpQueryHeaders",
                                    "WinHttpReadData", "WinHttpCloseHandle"});
  }

  fake::FakePlatform fake;
};

TEST_F(PostTimestampQueryTest, PostsTheQueryAndReturnsTheReplyBody) {
  fake.http.body = veltrano::Bytes(10000, 0x5a);
  fake.http.read_piece = 4000;
  const auto reply = post("http://127.0.0.1:8318/tsa?perfil=1#parte");
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ(*reply, fake.http.body);
  EXPECT_EQ(fake.http.sent_body, kQuery);
  EXPECT_EQ(fake.http.sent_headers, u"Content-Type: application/timestamp-query\r\n");

  const std::vector<std::string> expected{
      "WinHttpCrackUrl(http://127.0.0.1:8318/tsa?perfil=1#parte, 0x0)",
      "WinHttpOpen(veltrano_webpki_host, 0x4, 0x0)",
      "WinHttpSetTimeouts(0xa001, 15000, 15000, 15000, 15000)",
      // WINHTTP_OPTION_REDIRECT_POLICY_NEVER: a 3xx is answered as it is, never followed.
      "WinHttpSetOption(0xa001, 88, 0)",
      "WinHttpConnect(0xa001, 127.0.0.1, 8318)",
      // Plain HTTP: no WINHTTP_FLAG_SECURE; the fragment stays at home.
      "WinHttpOpenRequest(0xb001, POST, /tsa?perfil=1, 0x0)",
      "WinHttpSetTimeouts(0xc001, 15000, 15000, 15000, 15000)",
      "WinHttpSetOption(0xc001, 7, 15000)",
      "WinHttpSendRequest(0xc001, 7)",
      "WinHttpSetTimeouts(0xc001, 15000, 15000, 15000, 15000)",
      "WinHttpSetOption(0xc001, 7, 15000)",
      "WinHttpReceiveResponse(0xc001)",
      "WinHttpQueryHeaders(0xc001, 0x13)",
      "WinHttpSetTimeouts(0xc001, 15000, 15000, 15000, 15000)",
      "WinHttpSetOption(0xc001, 7, 15000)",
      "WinHttpReadData(0xc001, 16384)",
      "WinHttpSetTimeouts(0xc001, 15000, 15000, 15000, 15000)",
      "WinHttpSetOption(0xc001, 7, 15000)",
      "WinHttpReadData(0xc001, 16384)",
      "WinHttpSetTimeouts(0xc001, 15000, 15000, 15000, 15000)",
      "WinHttpSetOption(0xc001, 7, 15000)",
      "WinHttpReadData(0xc001, 16384)",
      "WinHttpSetTimeouts(0xc001, 15000, 15000, 15000, 15000)",
      "WinHttpSetOption(0xc001, 7, 15000)",
      "WinHttpReadData(0xc001, 16384)",
      // Request, connection, session: each once, the innermost first.
      "WinHttpCloseHandle(0xc001)",
      "WinHttpCloseHandle(0xb001)",
      "WinHttpCloseHandle(0xa001)",
  };
  EXPECT_EQ(winhttp_calls(), expected);
  expect_handles_closed_once();
}

TEST_F(PostTimestampQueryTest, HttpsAsksForASecureRequestOnTheDefaultPort) {
  ASSERT_TRUE(post("https://carimbo.example").has_value());
  const std::vector<std::string> expected{
      "WinHttpConnect(0xa001, carimbo.example, 443)",
      "WinHttpOpenRequest(0xb001, POST, /, 0x800000)",
  };
  EXPECT_EQ(fake.ledger.calls_named({"WinHttpConnect", "WinHttpOpenRequest"}), expected);
  expect_handles_closed_once();
}

TEST_F(PostTimestampQueryTest, TheWholeExchangeHasFifteenSeconds) {
  // Each reading of the clock is 2 s later than the one before.
  fake.clock.tick_step = 2000;
  fake.http.body = veltrano::Bytes(20000, 0x11);
  fake.http.read_piece = 1000;
  const auto reply = post("http://127.0.0.1:8318/");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(
      reply.error(),
      (veltrano::HostError{"SIGN_FAILED", "o servidor de carimbo do tempo não respondeu em 15 segundos"}));
  // Each wait on the server gets what is left of the 15 s, and none starts once they are gone.
  const std::vector<std::string> expected{
      "WinHttpSetTimeouts(0xa001, 15000, 15000, 15000, 15000)",
      "WinHttpSetTimeouts(0xc001, 13000, 13000, 13000, 13000)",
      "WinHttpSetTimeouts(0xc001, 11000, 11000, 11000, 11000)",
      "WinHttpSetTimeouts(0xc001, 9000, 9000, 9000, 9000)",
      "WinHttpSetTimeouts(0xc001, 7000, 7000, 7000, 7000)",
      "WinHttpSetTimeouts(0xc001, 5000, 5000, 5000, 5000)",
      "WinHttpSetTimeouts(0xc001, 3000, 3000, 3000, 3000)",
      "WinHttpSetTimeouts(0xc001, 1000, 1000, 1000, 1000)",
  };
  EXPECT_EQ(fake.ledger.calls_named({"WinHttpSetTimeouts"}), expected);
  // The wait for the reply's headers is cut as well: WinHttpSetTimeouts does not bound it.
  ASSERT_GE(fake.ledger.calls_named({"WinHttpSetOption"}).size(), 2u);
  EXPECT_EQ(fake.ledger.calls_named({"WinHttpSetOption"})[1], "WinHttpSetOption(0xc001, 7, 13000)");
  EXPECT_EQ(fake.ledger.calls_named({"WinHttpSetOption"}).back(), "WinHttpSetOption(0xc001, 7, 1000)");
  EXPECT_EQ(fake.ledger.calls_named({"WinHttpReadData"}).size(), 5u);
  expect_handles_closed_once();
}

struct Failure {
  const char* name;
  const char* call;     // the WinHTTP call that fails
  std::uint32_t error;  // its last error
  const char* message;
  int fail_after = 0;  // the call succeeds that many times first
};

void PrintTo(const Failure& f, std::ostream* out) { *out << f.name; }

class PostTimestampQueryFailureTest : public PostTimestampQueryTest,
                                      public testing::WithParamInterface<Failure> {};

TEST_P(PostTimestampQueryFailureTest, IsSignFailedInWordsAndClosesWhatWasOpened) {
  const Failure& f = GetParam();
  fake.http.fail_at = f.call;
  fake.http.fail_after = f.fail_after;
  fake.http.error = f.error;
  fake.errors.system_messages[0x80070008] = u"Not enough memory resources are available.\r\n";
  const auto reply = post("http://127.0.0.1:8318/tsa");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), (veltrano::HostError{"SIGN_FAILED", f.message}));
  expect_handles_closed_once();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PostTimestampQueryFailureTest,
    testing::Values(
        Failure{"open", "WinHttpOpen", 8,
                "falha na comunicação com o servidor de carimbo do tempo: WinHttpOpen: Not enough memory "
                "resources are available. (0x80070008)"},
        Failure{"session_timeouts", "WinHttpSetTimeouts", 12019,
                "falha na comunicação com o servidor de carimbo do tempo: WinHttpSetTimeouts: 0x80072EF3"},
        Failure{"redirect_policy", "WinHttpSetOption", 12018,
                "falha na comunicação com o servidor de carimbo do tempo: WinHttpSetOption: 0x80072EF2"},
        Failure{"request_option", "WinHttpSetOption", 12018,
                "falha na comunicação com o servidor de carimbo do tempo: WinHttpSetOption: 0x80072EF2", 1},
        Failure{"connect", "WinHttpConnect", 12007,
                "o servidor de carimbo do tempo não foi encontrado (nome desconhecido): 127.0.0.1:8318"},
        Failure{"open_request", "WinHttpOpenRequest", 12004,
                "falha na comunicação com o servidor de carimbo do tempo: WinHttpOpenRequest: 0x80072EE4"},
        Failure{"refused", "WinHttpSendRequest", 12029,
                "o servidor de carimbo do tempo recusou a conexão ou não está acessível: 127.0.0.1:8318"},
        Failure{"tls", "WinHttpSendRequest", 12175,
                "o servidor de carimbo do tempo falhou na conexão segura (TLS): 127.0.0.1:8318: 0x80072F8F"},
        Failure{"untrusted_root", "WinHttpSendRequest", 12045,
                "o servidor de carimbo do tempo falhou na conexão segura (TLS): 127.0.0.1:8318: 0x80072F0D"},
        Failure{"no_answer", "WinHttpReceiveResponse", 12002,
                "o servidor de carimbo do tempo não respondeu em 15 segundos"},
        Failure{"dropped", "WinHttpReceiveResponse", 12030,
                "o servidor de carimbo do tempo interrompeu a conexão: 127.0.0.1:8318"},
        Failure{"status", "WinHttpQueryHeaders", 12150,
                "falha na comunicação com o servidor de carimbo do tempo: WinHttpQueryHeaders: 0x80072F76"},
        Failure{"read", "WinHttpReadData", 12002,
                "o servidor de carimbo do tempo não respondeu em 15 segundos"}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

TEST_F(PostTimestampQueryTest, AStatusOtherThan200IsAnError) {
  for (const std::uint32_t status : {500u, 404u, 302u, 204u, 201u}) {
    SCOPED_TRACE(status);
    fake::FakePlatform fresh;
    fresh.http.status_code = status;
    auto platform = fresh.platform();
    const auto reply = veltrano::timestamp::post_timestamp_query(platform, "http://127.0.0.1:8318/", kQuery);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(),
              (veltrano::HostError{
                  "SIGN_FAILED", "o servidor de carimbo do tempo respondeu HTTP " + std::to_string(status)}));
    // The body of an error is not read.
    EXPECT_TRUE(fresh.ledger.calls_named({"WinHttpReadData"}).empty());
    EXPECT_TRUE(fresh.ledger.unreleased().empty());
    EXPECT_TRUE(fresh.ledger.faults().empty());
  }
}

TEST_F(PostTimestampQueryTest, AReplyOf64KiBIsTakenOneByteMoreIsNot) {
  fake.http.body = veltrano::Bytes(64 * 1024, 0x42);
  fake.http.read_piece = 3000;
  const auto reply = post("http://127.0.0.1:8318/");
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ(reply->size(), 64u * 1024);

  fake::FakePlatform larger;
  larger.http.body = veltrano::Bytes(64 * 1024 + 1, 0x42);
  larger.http.read_piece = 3000;
  auto platform = larger.platform();
  const auto refused = veltrano::timestamp::post_timestamp_query(platform, "http://127.0.0.1:8318/", kQuery);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      refused.error(),
      (veltrano::HostError{"SIGN_FAILED", "o servidor de carimbo do tempo respondeu com mais de 64 KiB"}));
  EXPECT_TRUE(larger.ledger.unreleased().empty());
  EXPECT_TRUE(larger.ledger.faults().empty());
}

TEST_F(PostTimestampQueryTest, AHugeReplyIsNotReadToItsEnd) {
  fake.http.body = veltrano::Bytes(10 * 1024 * 1024, 0x42);
  fake.http.read_piece = 1 << 20;
  ASSERT_FALSE(post("http://127.0.0.1:8318/").has_value());
  EXPECT_EQ(fake.http.body_bytes_read, 64u * 1024 + 1);
}

TEST_F(PostTimestampQueryTest, AnAddressThatIsNotHttpIsRefusedBeforeAnyConnection) {
  const auto reply = post("ftp://127.0.0.1/tsa");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(
      reply.error(),
      (veltrano::HostError{"SIGN_FAILED",
                           "o endereço do servidor de carimbo do tempo não é válido: ftp://127.0.0.1/tsa"}));
  EXPECT_TRUE(fake.ledger.calls_named({"WinHttpOpen", "WinHttpConnect"}).empty());
}

TEST_F(PostTimestampQueryTest, AnAddressWithUserAndPasswordIsRefused) {
  const auto reply = post("https://ana:segredo@tsa.example/");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(
      reply.error(),
      (veltrano::HostError{"SIGN_FAILED",
                           "o endereço do servidor de carimbo do tempo não pode conter usuário e senha"}));
  // The password goes nowhere, not even into the message.
  EXPECT_TRUE(fake.ledger.calls_named({"WinHttpOpen", "WinHttpConnect"}).empty());
}

}  // namespace
