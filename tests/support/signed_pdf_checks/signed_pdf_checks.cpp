/*
 * Runs command-line tools over a signed PDF and gathers their answers in a Verdict.
 * verify_signed_pdf writes the document into a directory and lets pdfsig judge it whole;
 * embedded_signature then cuts out the signed bytes and the CMS, which openssl checks from files
 * in that directory. The order matters at the end: the cms command writes signer.pem, which is
 * turned into DER only after the verification succeeded.
 */
#include "signed_pdf_checks.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace signed_pdf_checks {

CommandResult run_command(const std::string& command) {
  CommandResult result;
  // The redirection is appended to the text, so in a list such as "a; b" it covers only b.
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  // The status stays -1 here, so a caller that compares it with 0 sees a failure.
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, count);
  // This is a wait status, not the exit code: on Linux an exit code of 1 arrives as 256. Only the
  // comparison with 0 reads the same for both.
  result.status = ::pclose(pipe);
  return result;
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::optional<Embedded> embedded_signature(const Bytes& pdf) {
  const std::string text(pdf.begin(), pdf.end());
  // An update appended to a PDF brings its own /ByteRange, and only the newest signature can reach
  // the file's end.
  const std::size_t at = text.rfind("/ByteRange");
  if (at == std::string::npos) return std::nullopt;
  unsigned long long r[4] = {};
  if (std::sscanf(text.c_str() + at, "/ByteRange [%llu %llu %llu %llu]", &r[0], &r[1], &r[2], &r[3]) != 4 &&
      std::sscanf(text.c_str() + at, "/ByteRange[%llu %llu %llu %llu]", &r[0], &r[1], &r[2], &r[3]) != 4) {
    return std::nullopt;
  }
  // The ranges must start at 0, leave room for "<" and ">" between them and end with the file. In
  // a 1000-byte file, [0 400 600 400] passes and leaves 198 hex digits in the gap.
  if (r[0] != 0 || r[1] + 2 > r[2] || r[2] + r[3] != pdf.size()) return std::nullopt;
  Embedded embedded;
  embedded.signed_ranges.assign(pdf.begin(), pdf.begin() + static_cast<std::ptrdiff_t>(r[1]));
  embedded.signed_ranges.insert(embedded.signed_ranges.end(), pdf.begin() + static_cast<std::ptrdiff_t>(r[2]),
                                pdf.end());
  // "<" hex digits, zero padding, ">"; the DER's own length says where it ends.
  const std::string hex = text.substr(r[1] + 1, r[2] - r[1] - 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    embedded.cms.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  // 0x30 0x82 opens a SEQUENCE whose length takes the next two bytes. With 0x01 0xF4 that is 500,
  // so 504 bytes are kept with the header and the zero padding after them goes.
  if (embedded.cms.size() < 4 || embedded.cms[0] != 0x30 || embedded.cms[1] != 0x82) return std::nullopt;
  embedded.cms.resize(4 + (std::size_t{embedded.cms[2]} << 8 | embedded.cms[3]));
  return embedded;
}

Verdict verify_signed_pdf(const Bytes& pdf, const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const auto quoted = [&](const char* name) { return "'" + (dir / name).string() + "'"; };
  write_file(dir / "signed.pdf", pdf);

  Verdict verdict;
  verdict.pdfsig = run_command("pdfsig " + quoted("signed.pdf")).output;
  verdict.pdfsig_valid = verdict.pdfsig.find("Signature is Valid") != std::string::npos;
  verdict.pdfsig_whole_document = verdict.pdfsig.find("Total document signed") != std::string::npos;

  const std::optional<Embedded> embedded = embedded_signature(pdf);
  if (!embedded) {
    verdict.cms = "no byte range describing the document";
    return verdict;
  }
  write_file(dir / "content.bin", embedded->signed_ranges);
  write_file(dir / "signature.der", embedded->cms);
  // -noverify leaves out the check of the certificate chain, so success speaks for the signature
  // and the content only. -binary keeps openssl from converting line ends, which would change the
  // digest.
  const CommandResult cms =
      run_command("openssl cms -verify -binary -inform DER -in " + quoted("signature.der") + " -content " +
                  quoted("content.bin") + " -noverify -signer " + quoted("signer.pem") + " -out /dev/null");
  verdict.cms = cms.output;
  verdict.cms_verified = cms.status == 0 && cms.output.find("Verification successful") != std::string::npos;
  if (verdict.cms_verified &&
      run_command("openssl x509 -in " + quoted("signer.pem") + " -outform DER -out " + quoted("signer.der"))
              .status == 0) {
    verdict.signer_certificate = read_file(dir / "signer.der");
  }
  return verdict;
}

}  // namespace signed_pdf_checks
