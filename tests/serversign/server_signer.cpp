/*
 * Runs an external Java program that signs a PDF through a host command, then checks the result
 * with independent command line tools. sign changes the process environment around the run and
 * puts it back. expect_valid_signature then reads the output file, so it must come after sign, and
 * it leaves its intermediate files in a folder that its later commands read.
 */
#include "server_signer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "host_process.h"
#include "signed_pdf_checks.h"

namespace server_signer {

namespace fs = std::filesystem;
using signed_pdf_checks::Bytes;
using signed_pdf_checks::read_file;
using signed_pdf_checks::run_command;

// The environment is process-wide, so no other thread may read or change it during the call.
void sign(const std::vector<std::string>& host, const std::string& thumbprint, const fs::path& input,
          const fs::path& output, const std::map<std::string, std::string>& environment,
          const fs::path& java_dir) {
  fs::create_directories(java_dir);
  std::map<std::string, std::optional<std::string>> saved;
  for (const auto& [name, value] : environment) {
    const char* old = ::getenv(name.c_str());
    // The old value is copied because setenv may invalidate the pointer from getenv. A nullopt
    // records that the variable was unset, which differs from set but empty.
    saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  // No hsperfdata files in /tmp; PDFBox's font cache and anything else under the test's folder.
  std::vector<std::string> argv{VELTRANO_JAVA,
                                "-XX:-UsePerfData",
                                "-Duser.home=" + java_dir.string(),
                                "-Djava.io.tmpdir=" + java_dir.string(),
                                "-cp",
                                VELTRANO_SERVER_SIGNER_CLASSPATH,
                                "ServerSigner",
                                input.string(),
                                output.string(),
                                thumbprint};
  // The host command comes last since its length varies: one word for a native host, two when a
  // launcher precedes it.
  argv.insert(argv.end(), host.begin(), host.end());
  veltrano::tools::RunOptions options;
  options.timeout = std::chrono::seconds(600);  // a loaded machine; the token's users take turns
  const auto run = veltrano::tools::run_host_process(argv, {}, options);
  // Restoring comes before the assertions, because a failed ASSERT_TRUE returns from this function
  // at once.
  for (const auto& [name, value] : saved) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->exit_status, 0) << run->errors;
  EXPECT_EQ(run->errors, "");
}

void expect_valid_signature(const fs::path& input, const fs::path& output, const fs::path& signer_der,
                            const fs::path& root_pem, const fs::path& dir) {
  const Bytes original = read_file(input);
  const Bytes pdf = read_file(output);
  // The size check also guards std::equal below, which reads as many bytes from pdf as original
  // holds.
  ASSERT_GT(pdf.size(), original.size()) << output;
  EXPECT_TRUE(std::equal(original.begin(), original.end(), pdf.begin()))
      << "the signature is not an incremental update of the input";

  // This must run before the commands below, which read signed.pdf, signature.der and content.bin
  // from dir.
  const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(pdf, dir);
  EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
  EXPECT_TRUE(verdict.pdfsig_whole_document) << verdict.pdfsig;
  EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
  EXPECT_EQ(verdict.signer_certificate, read_file(signer_der));

  // The quotes keep a path with spaces one shell word.
  const auto quoted = [](const fs::path& path) { return "'" + path.string() + "'"; };
  const auto qpdf = run_command("qpdf --check " + quoted(dir / "signed.pdf"));
  EXPECT_EQ(qpdf.status, 0) << qpdf.output;
  // With -purpose any, the signer's certificate need not be marked for S/MIME, which openssl would
  // otherwise demand.
  const auto from_root = run_command(
      "openssl cms -verify -binary -inform DER -in " + quoted(dir / "signature.der") + " -content " +
      quoted(dir / "content.bin") + " -CAfile " + quoted(root_pem) + " -purpose any -out /dev/null");
  EXPECT_EQ(from_root.status, 0) << from_root.output;
}

}  // namespace server_signer
