#pragma once

// The host executable an end-to-end test drives, whichever it is: the Linux host over the test
// NSS database and SoftHSM2 tokens (nss_database.sh), the person's answers given by the scripted
// pinentry; or the Windows host under Wine in the test run's prefix (wine_prefix.sh), the person
// in front of a screen (tests/support/screen). A suite written once over this runs for each.
// Native only.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "test_certificates.h"

namespace e2e {

// What the person does when the host asks before signing.
enum class Answer { confirm, cancel };

class HostUnderTest {
 public:
  virtual ~HostUnderTest() = default;

  // Empty when the host can run here; else why not (the test is skipped: no Windows host built).
  virtual std::string unavailable() const = 0;
  // Readies this process for the host's runs (the Wine prefix's variables); empty when the
  // host's certificates and keys are prepared, else what is missing (the test fails).
  virtual std::string prepare() = 0;
  // The test PKI's files (ca.pem, ca.key, NAME.der) for the certificates in the host's stores.
  virtual std::filesystem::path certificates() const = 0;

  // The response body to one request; the process must exit with 0 and leave exactly one frame.
  virtual std::string ask(const std::string& request) = 0;

  // The person answers the next questions so; until called, the person confirms.
  virtual void person_answers(Answer answer) = 0;
  // How many times the person was asked since the test began; nullopt when this host cannot
  // tell (the shared screen of the Wine prefix answers every test's questions).
  virtual std::optional<int> questions_asked() const = 0;
  // What the question shown to the person says of the site and the document is wrong: empty
  // when it names them both (or when the person's screen cannot be read, as under Wine).
  virtual std::string question_failure(const std::string& origin, const std::string& name) const = 0;

  // The time-stamp server the host is configured with, as an installation sets it.
  virtual void configure_timestamp_server(const std::string& url) = 0;

  // What follows the address in the answer when the time-stamp server's port refuses the
  // connection; nullopt when the transport's own words follow (libcurl's, with its timings).
  virtual std::optional<std::string> refused_connection_detail(int port) const = 0;

  // The certificate whose key is not where the plain signer's is: a token's (NSS) or the
  // Enhanced v1.0 provider's, which signs through the host's fallback (Windows).
  virtual test_certificates::TestSigner other_key_signer() const = 0;
};

// The key on "Token Teste", the SoftHSM2 token behind a PIN.
inline constexpr test_certificates::TestSigner kTokenSigner{"token_signer",
                                                            "Assinante Token \xC3\x87\xC3\xA3o"};

// Where each host's files are; the test targets pass their build's paths.
struct NssPaths {
  std::filesystem::path host;      // the native executable
  std::filesystem::path prepared;  // nss_database.sh's folder
};
struct WinePaths {
  std::filesystem::path host;  // the Windows executable (may be empty: not built)
  std::filesystem::path import_tool;
  std::filesystem::path prepared;  // wine_prefix.sh's folder
  std::filesystem::path wine_run;  // cmake/wine-run.sh
  std::filesystem::path screen;    // tests/support/screen/test_screen.sh
};

// The Linux host. Its environment (HOME, SOFTHSM2_CONF, PATH with the scripted pinentry,
// PINENTRY_*, XDG_*) is set for each run alone; files it writes go under `scratch`.
class NssHost : public HostUnderTest {
 public:
  NssHost(NssPaths paths, const std::filesystem::path& scratch);

  std::string unavailable() const override { return ""; }
  std::string prepare() override;
  std::filesystem::path certificates() const override { return paths_.prepared / "certificates"; }
  std::string ask(const std::string& request) override { return ask_at_once(request, 1).front(); }
  void person_answers(Answer answer) override;
  std::optional<int> questions_asked() const override;
  std::string question_failure(const std::string& origin, const std::string& name) const override;
  void configure_timestamp_server(const std::string& url) override;
  std::optional<std::string> refused_connection_detail(int) const override { return std::nullopt; }
  test_certificates::TestSigner other_key_signer() const override { return kTokenSigner; }

  // The responses of `count` hosts started together with the same request, in start order.
  std::vector<std::string> ask_at_once(const std::string& request, int count);

  // The environment each run gets; a test may change it.
  std::map<std::string, std::string>& environment() { return environment_; }
  const std::filesystem::path& pinentry_log_path() const { return pinentry_log_; }
  bool pinentry_asked() const;
  std::string pinentry_log() const;
  const std::filesystem::path& config_home() const { return config_home_; }

 private:
  NssPaths paths_;
  std::filesystem::path pinentry_log_;
  std::filesystem::path runtime_dir_;
  std::filesystem::path config_home_;
  std::map<std::string, std::string> environment_;
};

// The Windows host under Wine, in the test run's prefix. Confirmations open on the prefix's own
// screen, whose person confirms, until the test asks for another answer: then on a screen of
// the test's own under `scratch`.
class WineHost : public HostUnderTest {
 public:
  WineHost(WinePaths paths, const std::filesystem::path& scratch);
  ~WineHost() override;
  WineHost(const WineHost&) = delete;
  WineHost& operator=(const WineHost&) = delete;

  std::string unavailable() const override;
  std::string prepare() override;
  std::filesystem::path certificates() const override { return paths_.prepared / "certificates"; }
  std::string ask(const std::string& request) override;
  void person_answers(Answer answer) override;
  std::optional<int> questions_asked() const override;
  std::string question_failure(const std::string&, const std::string&) const override { return ""; }
  void configure_timestamp_server(const std::string& url) override;
  // WinHTTP's failure names no more than the server.
  std::optional<std::string> refused_connection_detail(int port) const override {
    return "127.0.0.1:" + std::to_string(port);
  }
  test_certificates::TestSigner other_key_signer() const override {
    return test_certificates::kFallbackSigner;
  }

  // The whole output of one run of the host with `arguments` after its path; nullopt (with a
  // failure recorded) when it could not run.
  std::optional<std::vector<std::uint8_t>> run(const std::string& request,
                                               const std::vector<std::string>& arguments = {});
  // Starts a screen of its own in `dir` whose person gives `answer` ("sign", "cancel",
  // "escape"); its display goes to the host's runs until stop_screen.
  bool start_screen(const std::filesystem::path& dir, const std::string& answer);
  void stop_screen();
  // The person's answers on the test's screen, one line each.
  std::string screen_answers() const;

 private:
  WinePaths paths_;
  std::filesystem::path scratch_;
  std::optional<std::filesystem::path> screen_;
  bool timestamp_configured_ = false;
};

// A host under test as a test parameter: its name in the test's name and how to make one for a
// test with its scratch folder.
struct HostKind {
  const char* name;
  std::unique_ptr<HostUnderTest> (*make)(const std::filesystem::path& scratch);
};

inline void PrintTo(const HostKind& kind, std::ostream* os) { *os << kind.name; }

}  // namespace e2e
