// Drives the built host executables through real pipes, as the browser does: the native one,
// and the Windows one under Wine when the build was given its path.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_process.h"
#include "scratch_directory.h"
#include "status_answer.h"

namespace {

using veltrano::status_answer;
using veltrano::tools::frame_message;
using veltrano::tools::HostRun;
using veltrano::tools::RunOptions;
using Bytes = std::vector<std::uint8_t>;

enum class Host { native, windows };

// The Windows host runs in the test run's Wine prefix (tests/e2e/wine_prefix.sh, a CTest
// fixture); false when there is none.
bool use_the_test_runs_wine_prefix() {
  const std::filesystem::path dir = VELTRANO_WINE_E2E_DIR;
  if (!std::filesystem::exists(dir / "ready")) return false;
  ::setenv("WINEPREFIX", (dir / "prefix").c_str(), 1);
  return true;
}

std::string host_name(const testing::TestParamInfo<Host>& info) {
  return info.param == Host::native ? "Native" : "WindowsUnderWine";
}

class HostE2e : public testing::TestWithParam<Host> {
 protected:
  void SetUp() override {
    if (GetParam() == Host::native) {
      command_ = {VELTRANO_NATIVE_HOST};
      return;
    }
    const std::string exe = VELTRANO_WINDOWS_HOST;
    if (exe.empty() || !std::filesystem::exists(exe)) {
      GTEST_SKIP() << "no Windows host given (VELTRANO_WINDOWS_HOST)";
    }
    use_the_test_runs_wine_prefix();
    command_ = {VELTRANO_WINE_RUN, exe};
  }

  HostRun run(const Bytes& input, RunOptions options = {}) {
    auto result = veltrano::tools::run_host_process(command_, input, options);
    EXPECT_TRUE(result.has_value()) << result.error();
    if (!result) return {};
    EXPECT_EQ(result->exit_status, 0);
    if (GetParam() == Host::native) {
      EXPECT_EQ(result->errors, "");
    }
    return *result;
  }

  std::vector<std::string> command_;
};

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_P(HostE2e, AnswersGetStatus) {
  EXPECT_EQ(run(frame_message(R"({"id":"1","action":"getStatus"})")).output,
            frame_message(status_answer("1")));
}

TEST_P(HostE2e, AnswersADecodeFailure) {
  EXPECT_EQ(
      run(frame_message(R"({"id":1,"action":"getStatus"})")).output,
      frame_message(R"({"error":"BAD_REQUEST","message":"invalid type: integer `1`, expected a string at )"
                    R"(line 1 column 7","ok":false})"));
  EXPECT_EQ(
      run(frame_message("")).output,
      frame_message(
          R"({"error":"BAD_REQUEST","message":"EOF while parsing a value at line 1 column 0","ok":false})"));
}

TEST_P(HostE2e, AnswersAnUnknownAction) {
  EXPECT_EQ(
      run(frame_message(R"({"id":"1","action":"GetStatus"})")).output,
      frame_message("{\"error\":\"BAD_REQUEST\",\"id\":\"1\",\"message\":\"a\xC3\xA7\xC3\xA3o desconhecida: "
                    "GetStatus\",\"ok\":false}"));
}

TEST_P(HostE2e, AnswersOnlyTheFirstOfTwoFrames) {
  const Bytes input = concat(frame_message(R"({"id":"1","action":"getStatus"})"),
                             frame_message(R"({"id":"2","action":"getStatus"})"));
  EXPECT_EQ(run(input).output, frame_message(status_answer("1")));
}

TEST_P(HostE2e, SilentWhenTheInputEndsBeforeAWholeFrame) {
  const Bytes whole = frame_message(R"({"id":"1","action":"getStatus"})");
  for (const std::size_t kept : {0u, 1u, 2u, 3u, 4u, 10u, 34u}) {
    EXPECT_TRUE(run(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept))).output.empty())
        << kept;
  }
  // The longest body the host accepts (80 MiB), then nothing.
  EXPECT_TRUE(run({0x00, 0x00, 0x00, 0x05, '{'}).output.empty());
}

// A longer one is refused from its prefix alone, before any of its body arrives.
TEST_P(HostE2e, AFrameOverTheLimitIsRefusedAtOnce) {
  EXPECT_EQ(
      run({0x01, 0x00, 0x00, 0x05}).output,
      frame_message(R"({"error":"BAD_REQUEST","message":"pedido de 83886081 bytes maior que o limite de )"
                    R"(83886080 bytes","ok":false})"));
  EXPECT_EQ(
      run({0xFF, 0xFF, 0xFF, 0xFF, '{'}).output,
      frame_message(R"({"error":"BAD_REQUEST","message":"pedido de 4294967295 bytes maior que o limite de )"
                    R"(83886080 bytes","ok":false})"));
}

TEST_P(HostE2e, ReadsABodyDeliveredInSmallPieces) {
  RunOptions options;
  options.piece_size = 3;
  options.pause = std::chrono::milliseconds(10);
  // A line feed byte as the length: no newline translation on the way in.
  const std::string body = R"(["1","getStatus"])";
  ASSERT_EQ(body.size(), 17u);
  EXPECT_EQ(run(frame_message(body), options).output, frame_message(status_answer("1")));
}

TEST_P(HostE2e, LengthOfTenIsNotANewline) {
  // {"id":"1"} is ten bytes long: prefix 0A 00 00 00.
  EXPECT_EQ(
      run(frame_message(R"({"id":"1"})")).output,
      frame_message(
          R"({"error":"BAD_REQUEST","message":"missing field `action` at line 1 column 10","ok":false})"));
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostE2e, testing::Values(Host::native, Host::windows), host_name);

// Started from a terminal, the native host writes the launch-guard text to standard error
// instead of showing a message box, and reads and writes nothing else.
TEST(NativeHostFromATerminal, ExplainsItselfAndEnds) {
  RunOptions options;
  options.stdin_is_terminal = true;
  const auto run = veltrano::tools::run_host_process({VELTRANO_NATIVE_HOST}, {}, options);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->exit_status, 0);
  EXPECT_TRUE(run->output.empty());
  EXPECT_NE(run->errors.find("Este programa nao abre sozinho.\r\n"), std::string::npos) << run->errors;
  EXPECT_NE(run->errors.find("Depois disso, assine direto pela tela do veltrano."), std::string::npos);
}

// Under Wine a pseudo-terminal as standard input is a console: the Windows host shows the
// launch-guard message box and writes nothing. Without a display Wine's MessageBoxW returns at
// once instead of waiting for a click; Wine traces that one call (relay), so the box's text,
// caption and style are checked as the host passed them. These runs have a prefix of their own:
// a process without a display in the shared prefix would leave its desktop without one, and the
// signing tests' confirmations could no longer open there.
class WindowsHostStartedByHand : public testing::Test {
 protected:
  void SetUp() override {
    const std::string exe = VELTRANO_WINDOWS_HOST;
    if (exe.empty() || !std::filesystem::exists(exe))
      GTEST_SKIP() << "no Windows host given (VELTRANO_WINDOWS_HOST)";
    prefix_ = scratch_ / "prefix";
    ::setenv("WINEPREFIX", prefix_.c_str(), 1);
    const std::string quiet = "env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ";
    ASSERT_EQ(std::system((quiet + "wineboot -i >/dev/null 2>&1").c_str()), 0);
    // With WINEDEBUG=+relay, trace only the host's message box call.
    ASSERT_EQ(std::system((quiet + "wine reg add 'HKCU\\Software\\Wine\\Debug' /v RelayInclude /t REG_SZ "
                                   "/d user32.MessageBoxW /f >/dev/null 2>&1")
                              .c_str()),
              0);
    command_ = {"env",
                "-u",
                "DISPLAY",
                "-u",
                "WAYLAND_DISPLAY",
                "WINEDEBUG=-all,+relay",
                "WINEDLLOVERRIDES=mscoree,mshtml=",
                "wine",
                exe};
  }
  void TearDown() override {
    if (!prefix_.empty()) (void)std::system("wineserver -k >/dev/null 2>&1");
  }

  scratch::ScratchDirectory scratch_{"veltrano-wine-by-hand"};
  std::filesystem::path prefix_;
  std::vector<std::string> command_;
};

TEST_F(WindowsHostStartedByHand, ShowsTheMessageBoxAndWritesNothing) {
  RunOptions options;
  options.stdin_is_terminal = true;
  const auto run = veltrano::tools::run_host_process(command_, {}, options);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->exit_status, 0);
  EXPECT_TRUE(run->output.empty());
  EXPECT_NE(run->errors.find(R"(user32.MessageBoxW(00000000,)"), std::string::npos) << run->errors;
  // Wine writes the text with \r\n escapes, the caption, then the style.
  EXPECT_NE(
      run->errors.find(
          R"( L"Este programa nao abre sozinho.\r\n\r\nEle e o componente que o navegador chama na hora )"
          R"(de assinar.\r\n\r\nPara instalar:\r\n1) rode o AssinadorVeltranoSetup.exe\r\n2) instale a )"
          R"(extensao Assinador veltrano no Chrome ou Edge\r\n\r\nDepois disso, assine direto pela tela do )"
          R"(veltrano.",)"),
      std::string::npos)
      << run->errors;
  EXPECT_NE(run->errors.find(R"( L"Assinador veltrano",00000040))"), std::string::npos) << run->errors;
}

TEST_F(WindowsHostStartedByHand, ThroughAPipeShowsNoMessageBox) {
  const auto run =
      veltrano::tools::run_host_process(command_, frame_message(R"({"id":"1","action":"getStatus"})"));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->output, frame_message(status_answer("1")));
  EXPECT_EQ(run->errors.find("MessageBoxW("), std::string::npos) << run->errors;
}

}  // namespace
