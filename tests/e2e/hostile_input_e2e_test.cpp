// The native host under hostile conditions, through a real pipe: a frame that announces more
// memory than the process may have; requests of every kind run in an empty working directory
// with a read-only home, after which nothing may have been created anywhere it could write.
// (Crafted documents signed with a real certificate are among the exact refusals that
// signing_e2e_test checks for both hosts.)

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_process.h"
#include "protocol/base64.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using veltrano::tools::frame_message;
using veltrano::tools::HostRun;
using Bytes = std::vector<std::uint8_t>;

using scratch::ScratchDirectory;

// What a directory holds, recursively, as relative paths.
std::vector<std::string> contents(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    names.push_back(fs::relative(entry.path(), directory).string());
  }
  return names;
}

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Bytes read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

HostRun run_shell(const std::string& script, const Bytes& input) {
  auto result = veltrano::tools::run_host_process({"/bin/sh", "-c", script}, input);
  EXPECT_TRUE(result.has_value()) << result.error();
  return result.value_or(HostRun{});
}

// The frame announces the longest body the host accepts (80 MiB) and only a few bytes follow:
// under a 64 MiB address-space limit the body cannot be allocated, and the host ends without
// answering and with status 0.
TEST(HostileInput, AFrameLargerThanTheMemoryLimitEndsQuietly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no address-space limit fits it";
#else
  const Bytes input{0x00, 0x00, 0x00, 0x05, '{', '"', 'i', 'd', '"'};
  const HostRun run = run_shell("ulimit -v 65536 && exec " + shell_quoted(VELTRANO_NATIVE_HOST), input);
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_TRUE(run.output.empty());
  EXPECT_EQ(run.errors, "");
#endif
}

// Every PDF fixture and sample as a signPdf request, and the other actions and broken requests,
// each in a fresh process whose working directory, home and temporary directory are empty
// directories it could write to (home read-only, which binds everyone but root): afterwards all
// three are still empty. The host's one legitimate file, a token lock, goes to the runtime folder
// it is given (without one it would make its lock folder under the temporary directory).
TEST(HostileInput, WritesNothingAnywhere) {
  ScratchDirectory work("veltrano-work");
  ScratchDirectory home("veltrano-home");
  ScratchDirectory temporary("veltrano-tmp");
  ScratchDirectory runtime("veltrano-runtime");
  ASSERT_FALSE(work.path().empty());
  ASSERT_FALSE(runtime.path().empty());
  ASSERT_FALSE(home.path().empty());
  ASSERT_FALSE(temporary.path().empty());
  fs::permissions(home.path(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);

  std::vector<std::string> bodies = {
      R"({"id":"1","action":"getStatus"})",
      R"({"id":"2","action":"listCertificates"})",
      R"({"id":"3","action":"signPdf","pdf_base64":"JVBERi0xLjQK","thumbprint":")" + std::string(64, 'a') +
          "\"}",
      R"({"id":"4","action":"signPdf","pdf_base64":"not base64!","thumbprint":"ab"})",
      R"({"id":5,"action":"getStatus"})",
      "\xFF\xFE garbage",
      "",
  };
  std::vector<fs::path> documents;
  for (const auto& entry : fs::directory_iterator(fs::path(VELTRANO_TEST_DATA_DIR) / "../pades/fixtures")) {
    if (entry.path().extension() == ".pdf") documents.push_back(entry.path());
  }
  documents.push_back(fs::path(VELTRANO_TEST_DATA_DIR) / "../../samples/contrato-exemplo.pdf");
  ASSERT_GT(documents.size(), 10u);
  for (const fs::path& document : documents) {
    const Bytes pdf = read_file(document);
    ASSERT_FALSE(pdf.empty()) << document;
    bodies.push_back(R"({"id":"9","action":"signPdf","pdf_base64":")" + veltrano::base64_encode(pdf) +
                     R"(","thumbprint":")" + std::string(64, '5') + "\"}");
  }

  const std::string script =
      "cd " + shell_quoted(work.path().string()) + " && HOME=" + shell_quoted(home.path().string()) +
       " TMPDIR=" + shell_quoted(temporary.path().string()) +
      " XDG_RUNTIME_DIR=" + shell_quoted(runtime.path().string()) + " exec " + shell_quoted(VELTRANO_NATIVE_HOST);
  for (const std::string& body : bodies) {
    const HostRun run = run_shell(script, frame_message(body));
    EXPECT_EQ(run.exit_status, 0) << body.substr(0, 80);
    EXPECT_TRUE(veltrano::tools::unframe_message(run.output).has_value()) << body.substr(0, 80);
  }
  EXPECT_EQ(contents(work.path()), std::vector<std::string>{});
  EXPECT_EQ(contents(home.path()), std::vector<std::string>{});
  EXPECT_EQ(contents(temporary.path()), std::vector<std::string>{});
}

}  // namespace
