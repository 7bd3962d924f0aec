#pragma once

// The PDFBox and BouncyCastle server signer (ServerSigner.java) as the client of the host's
// getCertificate and signCmsAttributes, and the independent checks of what it signs.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace server_signer {

// Runs the Java signer: it asks `host` (a command line) for the certificate of `thumbprint` and
// its chain, signs `input` into `output` with one signCmsAttributes request, and exits. The host
// processes run with the test's environment changed by `environment`; the test's own is restored
// afterwards. Java's home and temporary folder are `java_dir` (made here), so that nothing it
// writes lands in a shared HOME or /tmp. Records a test failure when the signer does not exit
// with status 0 or writes to standard error.
void sign(const std::vector<std::string>& host, const std::string& thumbprint,
          const std::filesystem::path& input, const std::filesystem::path& output,
          const std::map<std::string, std::string>& environment, const std::filesystem::path& java_dir);

// Checks the signed document `output` made from `input` with tools nobody here wrote: it is
// `input` followed by an incremental update, pdfsig says the signature is valid and covers the
// whole document, qpdf --check accepts it, openssl cms -verify verifies the CMS over the signed
// ranges with the certificate `signer_der`, and again from `root_pem` alone as trust anchor (so
// the CMS carries the chain). Its files go into `dir`. Records test failures.
void expect_valid_signature(const std::filesystem::path& input, const std::filesystem::path& output,
                            const std::filesystem::path& signer_der, const std::filesystem::path& root_pem,
                            const std::filesystem::path& dir);

}  // namespace server_signer
