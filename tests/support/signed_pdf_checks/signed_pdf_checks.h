#pragma once

// Checks of a signed PDF with tools nobody here wrote: pdfsig validates the signature, and
// openssl cms verifies the embedded CMS against the signed byte ranges. Native only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace signed_pdf_checks {

using Bytes = std::vector<std::uint8_t>;

struct CommandResult {
  int status = -1;     // as pclose returns it
  std::string output;  // standard output and standard error together
};

// Runs a shell command and collects what it prints.
CommandResult run_command(const std::string& command);

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Bytes read_file(const std::filesystem::path& path);

// The signed ranges and the CMS DER that the placeholder holds between them.
struct Embedded {
  Bytes signed_ranges;
  Bytes cms;
};

// Reads the last /ByteRange of a signed document; nullopt when it does not describe the file.
std::optional<Embedded> embedded_signature(const Bytes& pdf);

struct Verdict {
  std::string pdfsig;                  // pdfsig's report
  bool pdfsig_valid = false;           // it says "Signature is Valid"
  bool pdfsig_whole_document = false;  // it says "Total document signed"
  std::string cms;                     // openssl cms -verify's report
  bool cms_verified = false;           // it verified the signature over the signed ranges
  Bytes signer_certificate;            // DER of the certificate openssl verified the signature with
};

// Writes the document into `dir` and runs both tools on it; the files stay there (signed.pdf,
// content.bin: the signed ranges, signature.der: the CMS).
Verdict verify_signed_pdf(const Bytes& pdf, const std::filesystem::path& dir);

}  // namespace signed_pdf_checks
