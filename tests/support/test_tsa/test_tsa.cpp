/*
 * Runs a Python time-stamp server as a child process and checks stamped signatures by reading
 * their DER and calling openssl, pdfsig and qpdf. The child and this code share the work folder:
 * the child reports its port in a file there and leaves its queries under tsa.
 * stamped_pdf_failures takes the CMS out of a PDF, signer_timestamp walks it down to the signature
 * value and token, and ts_verifies hands both to openssl as files. Failures come back as text,
 * with an empty string for success.
 */
#include "test_tsa.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

#include "sign/der.h"
#include "signed_pdf_checks.h"

extern char** environ;

namespace test_tsa {
namespace {

namespace fs = std::filesystem;
using veltrano::sign::context_tag;
using veltrano::sign::DerElement;
using veltrano::sign::DerReader;
namespace tags = veltrano::sign::tags;

Bytes read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Leaves `status` untouched when popen fails, so the caller must set it to a failing value first.
std::string run(const std::string& command, int& status) {
  std::string output;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  // The output is read to its end before this, so the command cannot block on a full pipe. The
  // status is a wait status, and zero means a normal exit with code 0.
  status = ::pclose(pipe);
  return output;
}

// The elements of a constructed element's content.
std::optional<std::vector<DerElement>> elements_of(const DerElement& element) {
  std::vector<DerElement> items;
  DerReader reader = DerReader::contents_of(element);
  while (!reader.at_end()) {
    auto item = reader.read_any();
    if (!item) return std::nullopt;
    items.push_back(*item);
  }
  return items;
}

}  // namespace

TestTsa::TestTsa(const fs::path& certificates, const fs::path& work) : work_(work) {
  fs::create_directories(work);
  const fs::path port_file = work / "port";
  const std::string script = VELTRANO_TEST_TSA_SCRIPT;
  const std::string certificates_text = certificates.string();
  const std::string work_text = (work / "tsa").string();
  const std::string port_text = port_file.string();
  std::vector<std::string> arguments{"python3", script,    "--certificates", certificates_text,
                                     "--work",  work_text, "--port-file",    port_text};
  std::vector<char*> argv;
  // argv borrows the strings' buffers, so `arguments` must stay alive and unchanged until the
  // spawn call returns.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  if (::posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
    failure_ = "python3 could not be started";
    return;
  }
  // Issuing its certificate takes a moment; a loaded machine, longer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(port_file)) {
      std::ifstream(port_file) >> port_;
      // A port file that exists but is still empty fails the extraction, which sets port_ to 0,
      // and the loop polls again.
      if (port_ > 0) return;
    }
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs. Once it returns the id, the child is
    // reaped and the number may be reused, so pid_ is cleared to keep the destructor from
    // signalling another process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      failure_ = "test_tsa.py ended before listening";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // pid_ is kept here, so the destructor still stops a child that is running but never reported a
  // port.
  failure_ = "test_tsa.py did not listen within 120 s";
}

TestTsa::~TestTsa() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Waiting after the signal reaps the child, so no zombie is left and it no longer writes to
    // the work folder.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

// Meaningful only when failure() is empty; before a port is known the number is 0.
std::string TestTsa::url(const std::string& mode) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + mode;
}

std::vector<Bytes> TestTsa::queries() const {
  std::vector<Bytes> found;
  // Counts up from 1 and stops at the first missing number, so a gap would hide later queries.
  for (int n = 1; fs::exists(work_ / "tsa" / ("query-" + std::to_string(n) + ".tsq")); ++n) {
    found.push_back(read_file(work_ / "tsa" / ("query-" + std::to_string(n) + ".tsq")));
  }
  return found;
}

std::optional<SignerTimestamp> signer_timestamp(const Bytes& cms) {
  DerReader outer(cms);
  auto content_info = outer.read(tags::sequence);
  if (!content_info) return std::nullopt;
  auto info_fields = elements_of(*content_info);
  if (!info_fields || info_fields->size() != 2) return std::nullopt;
  // ContentInfo is a type identifier followed by an explicitly tagged wrapper, whose single
  // element is the SignedData.
  auto wrapper = elements_of((*info_fields)[1]);
  if (!wrapper || wrapper->size() != 1) return std::nullopt;
  auto signed_data = elements_of(wrapper->front());
  if (!signed_data || signed_data->empty()) return std::nullopt;
  // signerInfos is taken from the end because the optional certificates and CRLs before it shift
  // its index.
  auto signer_infos = elements_of(signed_data->back());
  if (!signer_infos || signer_infos->empty()) return std::nullopt;
  auto signer_info = elements_of(signer_infos->front());
  if (!signer_info) return std::nullopt;

  SignerTimestamp result;
  for (const DerElement& field : *signer_info) {
    // Only the signature value is a plain OCTET STRING at this level; a signer's key identifier
    // would carry a context tag.
    if (field.tag == tags::octet_string)
      result.signature_value.assign(field.content.begin(), field.content.end());
    // Tag [1] holds the unsigned attributes; the signed ones are under [0] and are skipped.
    if (field.tag != context_tag(1, true)) continue;
    auto attributes = elements_of(field);
    if (!attributes) return std::nullopt;
    for (const DerElement& attribute : *attributes) {
      auto parts = elements_of(attribute);
      if (!parts || parts->size() != 2) return std::nullopt;
      const Bytes oid((*parts)[0].content.begin(), (*parts)[0].content.end());
      // Compared with the identifier's content octets alone, without tag and length.
      if (oid != Bytes{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x02, 0x0E}) continue;
      auto values = elements_of((*parts)[1]);
      if (!values || values->size() != 1) return std::nullopt;
      // The token is kept with its own tag and length, because openssl reads it as a complete DER
      // structure; the signature value above is content only.
      result.token.assign(values->front().encoding.begin(), values->front().encoding.end());
    }
  }
  return result;
}

bool ts_verifies(const SignerTimestamp& stamped, const fs::path& ca_pem, const fs::path& dir,
                 std::string& report) {
  fs::create_directories(dir);
  write_file(dir / "token.der", stamped.token);
  write_file(dir / "signature_value.bin", stamped.signature_value);
  // Stays -1 if the command cannot be started, which then counts as a failed verification.
  int status = -1;
  // -token_in says the input is a bare token rather than a whole time-stamp response. -data makes
  // openssl hash the signature value itself and compare it with the token's imprint.
  report = run("openssl ts -verify -token_in -in '" + (dir / "token.der").string() + "' -data '" +
                   (dir / "signature_value.bin").string() + "' -CAfile '" + ca_pem.string() + "'",
               status);
  return status == 0 && report.find("Verification: OK") != std::string::npos;
}

std::string stamped_pdf_failures(const Bytes& document, const Bytes& pdf, const fs::path& certificates,
                                 const Bytes& signer_der, const fs::path& dir) {
  std::string failures;
  // The size is compared first because this form of std::equal would read past the end of a
  // shorter `pdf`.
  if (pdf.size() < document.size() || !std::equal(document.begin(), document.end(), pdf.begin()))
    failures += "the document's bytes are not the signed file's start\n";
  const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(pdf, dir);
  if (!verdict.pdfsig_valid || !verdict.pdfsig_whole_document) failures += "pdfsig: " + verdict.pdfsig + "\n";
  if (!verdict.cms_verified) failures += "openssl cms: " + verdict.cms + "\n";
  if (verdict.signer_certificate != signer_der) failures += "openssl cms: another signer's certificate\n";
  // Nothing in this function writes signed.pdf, so this relies on verify_signed_pdf having been
  // called with the same `dir`.
  const auto qpdf = signed_pdf_checks::run_command("qpdf --check '" + (dir / "signed.pdf").string() + "'");
  if (qpdf.status != 0) failures += "qpdf: " + qpdf.output + "\n";
  const auto embedded = signed_pdf_checks::embedded_signature(pdf);
  const auto stamped = embedded ? signer_timestamp(embedded->cms) : std::nullopt;
  // The checks above add to `failures` and go on; from here each step needs the previous one's
  // result, so a missing piece ends the function with what was collected.
  if (!stamped) return failures + "no readable CMS\n";
  if (stamped->token.empty()) return failures + "no signature-time-stamp-token in the SignerInfo\n";
  std::string report;
  if (!ts_verifies(*stamped, certificates / "ca.pem", dir / "ts", report))
    failures += "openssl ts: " + report + "\n";
  return failures;
}

std::string answered_stamp_time_failure(const std::string& response) {
  if (response.find(R"("timestamped":true)") == std::string::npos) return "no \"timestamped\":true";
  // The key includes the value's opening quote, so a null timestamp_time does not match and is
  // reported as missing.
  const std::string key = R"("timestamp_time":")";
  const std::size_t at = response.find(key);
  if (at == std::string::npos) return "no timestamp_time";
  const std::size_t start = at + key.size();
  const std::string time = response.substr(start, 20);
  std::tm fields{};
  const char* end = strptime(time.c_str(), "%Y-%m-%dT%H:%M:%SZ", &fields);
  // strptime must consume all 20 characters and the closing quote must follow. A shorter value
  // pulls that quote into the slice, and a longer one has another character at position 20.
  if (end == nullptr || *end != '\0' || response.compare(start + 20, 1, "\"") != 0)
    return "timestamp_time is not YYYY-MM-DDTHH:MM:SSZ: " + response.substr(start, 40);
  // timegm reads the fields as UTC, which the Z states; mktime would shift them by the local zone.
  // A stamp of 12:06:00Z at 12:00:00Z gives 360 and fails, while exactly 300 either way passes.
  const long long apart =
      static_cast<long long>(timegm(&fields)) - static_cast<long long>(std::time(nullptr));
  if (std::llabs(apart) > 300)
    return "timestamp_time " + time + " is " + std::to_string(apart) + " s from now";
  return "";
}

}  // namespace test_tsa
