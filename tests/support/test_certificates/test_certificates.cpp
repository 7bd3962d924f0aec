/*
 * Uses the openssl command line as an independent reference for what a host reports and signs.
 * facts_of reads a certificate's hashes, serial number and dates and rewrites them in the host's
 * notation, and listing_record turns them into the JSON expected in a listing. pkeyutl_verifies
 * checks a signature through files left in a folder for inspection.
 */
#include "test_certificates.h"

#include <cctype>
#include <cstdio>

#include "signed_pdf_checks.h"

namespace test_certificates {
namespace {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The value after "KEY=" in openssl's output, up to the line's end.
std::string openssl_value(const std::string& output, const std::string& key) {
  // Takes the first match anywhere in the output, so no earlier line may contain the same text.
  const std::size_t at = output.find(key + "=");
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size() + 1;
  // Without a final newline find gives npos, and substr then stops at the end of the text.
  return output.substr(start, output.find('\n', start) - start);
}

}  // namespace

// "Mar  5 08:07:09 2030 GMT" becomes "2030-03-05T08:07:09Z"; text of another shape gives an empty
// string.
std::string rfc3339_of_openssl_date(const std::string& text) {
  static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  char month[4] = {};
  int day = 0, hour = 0, minute = 0, second = 0, year = 0;
  if (std::sscanf(text.c_str(), "%3s %d %d:%d:%d %d GMT", month, &day, &hour, &minute, &second, &year) != 6)
    return {};
  const std::size_t at = kMonths.find(month);
  // Month names start at multiples of 3: "Mar" is at 6, so 6 / 3 + 1 = 3. A match across two
  // names, such as "anF" at 1, is refused.
  if (at == std::string::npos || at % 3 != 0) return {};
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, static_cast<int>(at / 3 + 1), day,
                hour, minute, second);
  return out;
}

std::string lower(std::string text) {
  // The cast matters for bytes above 0x7F: a negative char other than EOF is undefined for
  // tolower.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

CertificateFacts facts_of(const std::filesystem::path& der) {
  using signed_pdf_checks::run_command;
  CertificateFacts facts;
  // With -r the digest comes first and the file name after it; 64 hex digits are a SHA-256, 40 a
  // SHA-1.
  facts.thumbprint = run_command("openssl dgst -sha256 -r " + quoted(der)).output.substr(0, 64);
  facts.sha1 = run_command("openssl dgst -sha1 -r " + quoted(der)).output.substr(0, 40);
  const std::string x509 =
      run_command("openssl x509 -inform DER -noout -serial -dates -in " + quoted(der)).output;
  // openssl prints the serial number without the DER sign byte, which the host keeps.
  std::string serial = lower(openssl_value(x509, "serial"));
  // Whole bytes first, then the sign: "f3a" becomes "0f3a" and needs no more, while "9c01" becomes
  // "009c01". Lowercase letters sort after '8', so the comparison covers a to f.
  if (serial.size() % 2 != 0) serial.insert(0, "0");
  if (!serial.empty() && serial[0] >= '8') serial.insert(0, "00");
  facts.serial_number = serial;
  facts.not_before = rfc3339_of_openssl_date(openssl_value(x509, "notBefore"));
  facts.not_after = rfc3339_of_openssl_date(openssl_value(x509, "notAfter"));
  return facts;
}

std::string listing_record(const TestSigner& signer, const CertificateFacts& facts) {
  // Keys are in alphabetical order without spaces, for comparison as text. The signer's JSON
  // members are inserted unescaped, so they must already be valid JSON.
  return std::string(R"({"icp_brasil":)") + signer.icp_brasil_json + R"(,"issuer_cn":")" +
         signer.issuer_json + R"(","not_after":")" + facts.not_after + R"(","not_before":")" +
         facts.not_before + R"(","serial_number":")" + facts.serial_number + R"(","subject_cn":")" +
         signer.subject_json + R"(","thumbprint":")" + facts.thumbprint + R"("})";
}

bool pkeyutl_verifies(const std::filesystem::path& certificate_der, const std::vector<std::uint8_t>& data,
                      const std::vector<std::uint8_t>& signature, const std::string& digest,
                      const std::filesystem::path& dir, std::string& report) {
  using signed_pdf_checks::run_command;
  std::filesystem::create_directories(dir);
  signed_pdf_checks::write_file(dir / "data.bin", data);
  signed_pdf_checks::write_file(dir / "signature.bin", signature);
  const std::filesystem::path certificate = dir / "certificate.pem";
  run_command("openssl x509 -inform DER -in " + quoted(certificate_der) + " -out " + quoted(certificate));
  // pkeyutl verifies a digest, not the message, so the data is hashed first; the same name then
  // tells it which algorithm the signature must state.
  run_command("openssl dgst -" + digest + " -binary -out " + quoted(dir / "hash.bin") + " " +
              quoted(dir / "data.bin"));
  const signed_pdf_checks::CommandResult verified = run_command(
      "openssl pkeyutl -verify -certin -inkey " + quoted(certificate) + " -in " + quoted(dir / "hash.bin") +
      " -sigfile " + quoted(dir / "signature.bin") + " -pkeyopt digest:" + digest);
  report = verified.output;
  return verified.status == 0 && verified.output.find("Signature Verified Successfully") != std::string::npos;
}

}  // namespace test_certificates
