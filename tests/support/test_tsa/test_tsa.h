#pragma once

// The test time-stamp authority (tests/timestamp/test_tsa.py) for one test, and the checks of a
// time-stamped CMS with openssl ts. Native only.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_tsa {

using Bytes = std::vector<std::uint8_t>;

// Starts the authority on 127.0.0.1, on a port it chooses free, with a TSA certificate it issues
// from the root in `certificates` (ca.pem, ca.key); its files go into `work`. Stopped (its own
// process, by its id) when the object goes.
class TestTsa {
 public:
  TestTsa(const std::filesystem::path& certificates, const std::filesystem::path& work);
  ~TestTsa();
  TestTsa(const TestTsa&) = delete;
  TestTsa& operator=(const TestTsa&) = delete;

  // Empty when it runs; else what went wrong.
  const std::string& failure() const { return failure_; }
  // The address of a mode ("good", "late", "http-error", "refusal", "wrong-nonce",
  // "wrong-imprint", "oversized", "huge", "redirect").
  std::string url(const std::string& mode) const;
  // The queries it received, in order (query-N.tsq in the work folder).
  std::vector<Bytes> queries() const;

 private:
  std::filesystem::path work_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string failure_;
};

// The signature value of a CMS's first SignerInfo and the token of its unsigned attribute
// signature-time-stamp-token (empty when it has none); nullopt when the CMS cannot be read.
struct SignerTimestamp {
  Bytes signature_value;
  Bytes token;
};
std::optional<SignerTimestamp> signer_timestamp(const Bytes& cms);

// `openssl ts -verify` of the token over the signature value against the root `ca_pem`; its
// files go into `dir`. True when it says "Verification: OK"; its report goes into `report`.
bool ts_verifies(const SignerTimestamp& stamped, const std::filesystem::path& ca_pem,
                 const std::filesystem::path& dir, std::string& report);

// A time-stamped signed PDF checked as each time-stamp test checks one: `document`'s bytes kept
// at its start, pdfsig (valid, whole document), openssl cms -verify with the certificate
// `signer_der`, qpdf --check, and a signature-time-stamp-token that openssl ts -verify accepts
// against the root ca.pem in `certificates`. Its files go into `dir`. Empty when every check
// passes; else one line per failed check, with the tool's report.
std::string stamped_pdf_failures(const Bytes& document, const Bytes& pdf,
                                 const std::filesystem::path& certificates, const Bytes& signer_der,
                                 const std::filesystem::path& dir);

// What a stamped signPdf answer's signature_info must say: "timestamped":true and a
// "timestamp_time" of 20 characters (YYYY-MM-DDTHH:MM:SSZ) within five minutes of this computer's
// clock, whose authority is the test one. Empty when it does; else what is wrong.
std::string answered_stamp_time_failure(const std::string& response);

}  // namespace test_tsa
