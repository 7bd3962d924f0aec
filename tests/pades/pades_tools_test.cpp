// Checks signed documents with independent tools: qpdf, pdfinfo, mutool and sha256sum.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "pades/pades_sign.h"
#include "scratch_directory.h"
#include "support/fixtures.h"
#include "support/pdf_builder.h"

namespace veltrano::pades {
namespace {

namespace fs = std::filesystem;
using testing::read_fixture;
using testing::to_string;

// A status of -1 stands for no exit code at all: the pipe could not be opened, or the command did
// not exit normally. It cannot be mistaken for a tool's own code, which is 0 to 255.
struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs the command through the shell and reads its output to the end before closing the pipe, so
// the tool is not cut off while it still writes. A tool that is not installed gives the shell's
// code 127 and not -1.
CommandResult run(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  // pclose returns a wait status, not the exit code itself, so the code has to be taken out of it,
  // and only after a normal exit.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class ToolCheck : public ::testing::Test {
 protected:
  // The stream is a temporary that is flushed and closed at the end of the statement, so the file
  // is complete before a tool opens it. Binary mode keeps line ends, and with them the offsets,
  // unchanged.
  std::string save(const std::string& name, ByteView bytes) {
    const fs::path path = directory_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  // Signs `input`, then has qpdf, pdfinfo and mutool read the result and sha256sum digest its
  // two byte ranges.
  void check(const std::string& name, const Bytes& input) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(input.empty());
    DocumentDigest seen{};
    // Stands in for a real signer: it keeps the digest it is handed for the comparison below and
    // returns 1500 filler bytes. The checks therefore cover the file's structure and the digested
    // ranges, not a signature's validity.
    const CmsSigner signer = [&](ByteView, const DocumentDigest& digest) -> Result<Bytes> {
      seen = digest;
      return Bytes(1500, 0x5A);
    };
    auto output = pades_sign(input, testing::kSigningTime, testing::to_bytes("certificate"), signer);
    ASSERT_TRUE(output.has_value()) << output.error().message;
    ASSERT_TRUE(std::equal(input.begin(), input.end(), output->begin()));

    const std::string in_path = save("in_" + name, input);
    const std::string out_path = save("out_" + name, *output);
    // The output is at least as sound as the input: no warnings unless the input had them.
    const CommandResult input_check = run("qpdf --check '" + in_path + "'");
    const CommandResult output_check = run("qpdf --check '" + out_path + "'");
    EXPECT_EQ(output_check.status, input_check.status) << output_check.output;
    // qpdf exits 0 when clean and 3 with warnings only; anything else (errors, or no qpdf) fails.
    EXPECT_TRUE(output_check.status == 0 || output_check.status == 3) << output_check.output;
    EXPECT_EQ(run("pdfinfo '" + out_path + "'").status, 0);
    EXPECT_EQ(run("mutool info '" + out_path + "'").status, 0);

    const std::string text = to_string(*output);
    // The last match is the newest signature, which matters when the input was signed before.
    // Adding 11 steps over "/ByteRange[".
    const std::size_t range = text.rfind("/ByteRange[") + 11;
    // The first number is a single 0, so the second field starts 2 characters on. It is 10
    // characters wide and followed by a space, which puts the third field at 2 + 10 + 1 = 13.
    const std::size_t first = std::stoull(text.substr(range + 2, 10));
    const std::size_t second = std::stoull(text.substr(range + 13, 10));
    // Joins the bytes before the signature's gap and those after it. tail counts from 1, so the
    // byte at offset second is number second + 1.
    const CommandResult digest = run("(head -c " + std::to_string(first) + " '" + out_path + "'; tail -c +" +
                                     std::to_string(second + 1) + " '" + out_path + "') | sha256sum");
    ASSERT_EQ(digest.status, 0);
    std::string hex;
    for (const std::uint8_t byte : seen) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", byte);
      hex += pair;
    }
    // sha256sum prints 64 lowercase digits and then a file name, which the cut removes.
    EXPECT_EQ(digest.output.substr(0, 64), hex);
  }

 private:
  scratch::ScratchDirectory directory_{"veltrano-pades"};
};

TEST_F(ToolCheck, EverySignedFixtureReadsCleanly) {
  for (const char* fixture :
       {"classic.pdf", "incremental_prev.pdf", "xref_stream.pdf", "hybrid.pdf", "cr_only.pdf", "crlf.pdf",
        "leading_bytes.pdf", "leading_bytes_absolute.pdf", "no_final_eol.pdf", "final_cr.pdf",
        "trailing_garbage.pdf", "intermediate_pages.pdf", "annots_direct.pdf", "annots_indirect.pdf",
        "annots_unresolvable.pdf", "acroform.pdf", "real_numbers.pdf", "damaged_elsewhere.pdf"}) {
    // A failed assertion inside check leaves only that call, so the remaining fixtures are still
    // checked.
    check(fixture, read_fixture(fixture));
  }
}

TEST_F(ToolCheck, GeneratedDocumentsOfBothKindsReadCleanly) {
  check("generated_table.pdf", testing::generate_document(1 << 20, false));
  check("generated_stream.pdf", testing::generate_document(1 << 20, true));
}

TEST_F(ToolCheck, ASignedDocumentSignsAgain) {
  const CmsSigner signer = [](ByteView, const DocumentDigest&) -> Result<Bytes> { return Bytes(100, 0x11); };
  for (const char* fixture : {"classic.pdf", "xref_stream.pdf"}) {
    auto once = pades_sign(read_fixture(fixture), testing::kSigningTime, testing::to_bytes("c"), signer);
    ASSERT_TRUE(once.has_value());
    // The second signature must cover the first one as plain content, so check also requires the
    // signed input to come back unchanged at the start of the output.
    check(std::string("twice_") + fixture, *once);
  }
}

}  // namespace
}  // namespace veltrano::pades
