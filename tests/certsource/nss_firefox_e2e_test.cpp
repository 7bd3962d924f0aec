// The native Linux host through real pipes with the databases a Firefox user has: a Firefox
// profile (profiles.ini, a cert9.db made with pk12util, a security device registered with
// modutil) beside ~/.pki/nssdb, in the starting browser's order; a primary password asked through
// the scripted pinentry; a SoftHSM2 token known only through a p11-kit module file. Each test
// makes its own HOME; the certificates and tokens are those of the veltrano_nss fixture.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host_process.h"
#include "protocol/base64.h"
#include "signed_pdf_checks.h"
#include "test_certificates.h"

namespace {

namespace fs = std::filesystem;
using signed_pdf_checks::Bytes;
using signed_pdf_checks::read_file;
using signed_pdf_checks::run_command;

const fs::path kDir = VELTRANO_NSS_E2E_DIR;
const fs::path kCertificates = kDir / "certificates";
// Firefox starts a native messaging host with two arguments, the path of the host's manifest and
// the id of the calling extension. The host has only its arguments to tell the browsers apart
// here, since ask() gives it the same environment for both.
const std::vector<std::string> kFirefoxArguments{
    "/home/u/.mozilla/native-messaging-hosts/br.com.veltrano.webpki_host.json", "assinador@veltrano.example"};
const std::vector<std::string> kChromiumArguments{"chrome-extension://eihepemionhdngjedjgdadgiapjappbb/"};
// The profile's directory name, which is also what the host's messages are expected to show, not
// the Name=default-release that profiles.ini gives it.
constexpr const char* kProfile = "ab12.default-release";
const std::string kPassword = "Senha-Principal-1";

std::string thumbprint_of(const std::string& name) {
  return test_certificates::facts_of(kCertificates / (name + ".der")).thumbprint;
}

// The thumbprints of a listCertificates answer, in order.
std::vector<std::string> listed_thumbprints(const std::string& response) {
  // Plain text search, not a JSON parse: a thumbprint is taken as the 64 characters after the
  // key's opening quote. An error response has no such key and gives an empty list, so callers
  // compare the whole list or check that it isn't empty.
  std::vector<std::string> found;
  const std::string key = R"("thumbprint":")";
  for (std::size_t at = response.find(key); at != std::string::npos; at = response.find(key, at + 1)) {
    found.push_back(response.substr(at + key.size(), 64));
  }
  return found;
}

// Keyed by file name, so two snapshots compare equal whatever order the directory is read in. A
// file added, removed or changed by the host makes them differ.
std::map<std::string, Bytes> files_of(const fs::path& directory) {
  std::map<std::string, Bytes> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

// Each test gets an empty HOME and fills it with the databases it needs. The variables in
// environment_ reach the host only through ask(), so a test may change them between two requests,
// and commands run directly must set SOFTHSM2_CONF themselves.
class FirefoxProfileE2e : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kDir / "ready"))
        << "no prepared certificates in " << kDir << ": run the tests through ctest (fixture veltrano_nss)";
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and pattern holds the
    // real directory name only after the call.
    std::string pattern = testing::TempDir() + "veltrano-firefox-home-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    // The fixture's bin directory comes first in PATH, so a program there is found before the
    // system's one of the same name.
    environment_ = {{"HOME", home_.string()},
                    {"SOFTHSM2_CONF", (kDir / "softhsm2.conf").string()},
                    {"PATH", (kDir / "bin").string() + ":/usr/bin:/bin"},
                    {"PINENTRY_LOG", (home_ / "pinentry.log").string()}};
    ::setenv("TZ", "UTC", 1);
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path profile() const { return home_ / ".mozilla/firefox" / kProfile; }
  fs::path user_database() const { return home_ / ".pki/nssdb"; }

  // A database holding the named certificates with their keys.
  void make_database(const fs::path& directory, const std::vector<std::string>& names,
                     const std::string& password = "") {
    // The names are imported in the order given, and the tests expect the listing to follow it.
    // ASSERT in this helper leaves only the helper, not the test that called it.
    fs::create_directories(directory);
    const std::string db = "'sql:" + directory.string() + "'";
    const fs::path password_file = home_ / "password.txt";
    // With no password the file holds a bare newline, which pk12util's -k reads as the empty
    // password. One import command therefore serves both kinds of database; -W '' is the password
    // of the .p12 itself.
    std::ofstream(password_file) << password << "\n";
    const std::string password_option =
        password.empty() ? " --empty-password" : " -f '" + password_file.string() + "'";
    ASSERT_EQ(run_command("certutil -N -d " + db + password_option).status, 0);
    for (const std::string& name : names) {
      const auto imported = run_command("pk12util -i '" + (kCertificates / (name + ".p12")).string() +
                                        "' -d " + db + " -W '' -k '" + password_file.string() + "'");
      ASSERT_EQ(imported.status, 0) << imported.output;
    }
    fs::remove(password_file);
  }

  // Writes two profiles, of which only the one named in the [Install...] section gets the
  // certificates asked for. The other comes first and has Default=1 but holds only no_key_usage,
  // so a host that went by that mark would list the wrong certificate.
  void make_firefox_profile(const std::vector<std::string>& names, const std::string& password = "") {
    make_database(profile(), names, password);
    // Another profile marked default: the install's default is the one Firefox opens.
    make_database(home_ / ".mozilla/firefox/zz.other", {"no_key_usage"});
    std::ofstream(home_ / ".mozilla/firefox/profiles.ini")
        << "[Profile1]\nName=other\nIsRelative=1\nPath=zz.other\nDefault=1\n\n"
        << "[Install4F96D1932A9F858E]\nDefault=" << kProfile << "\nLocked=1\n\n"
        << "[Profile0]\nName=default-release\nIsRelative=1\nPath=" << kProfile << "\n\n"
        << "[General]\nStartWithLastProfile=1\nVersion=2\n";
  }

  // Runs the host once for one request and returns its unframed answer, or an empty string if it
  // could not be run or the answer has no valid frame. The host inherits this process's
  // environment, so the variables are set before the run and put back after it.
  std::string ask(const std::string& request, const std::vector<std::string>& arguments) {
    std::map<std::string, std::optional<std::string>> saved;
    for (const auto& [name, value] : environment_) {
      const char* old = ::getenv(name.c_str());
      // nullopt records a variable that was not set at all, so that it is unset again afterwards
      // and not left as an empty string.
      saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::string> argv{VELTRANO_NATIVE_HOST};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto run = veltrano::tools::run_host_process(argv, veltrano::tools::frame_message(request));
    for (const auto& [name, value] : saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    // The checks come after the environment is restored, so the early return cannot leave the
    // test's HOME or PATH behind. Any text on stderr fails the test, even when the answer is
    // right.
    EXPECT_TRUE(run.has_value()) << (run ? "" : run.error());
    if (!run) return {};
    EXPECT_EQ(run->exit_status, 0);
    EXPECT_EQ(run->errors, "");
    return veltrano::tools::unframe_message(run->output).value_or("");
  }

  std::string sign(const std::string& name, const std::vector<std::string>& arguments) {
    return ask(R"({"id":"s","action":"signPdf","pdf_base64":")" +
                   veltrano::base64_encode(read_file(VELTRANO_SAMPLE_PDF)) + R"(","thumbprint":")" +
                   thumbprint_of(name) + R"("})",
               arguments);
  }

  // Checks the signed PDF with outside tools and compares the signer's certificate byte for byte
  // with the named one, so a valid signature made with another key fails too.
  void expect_valid_signature(const std::string& response, const std::string& name) {
    const std::string marker = R"("signed_pdf_base64":")";
    const std::size_t at = response.find(marker);
    ASSERT_NE(at, std::string::npos) << response.substr(0, 400);
    // The PDF must be the response's last member, because the length leaves out just the closing
    // quote and brace. With a response of 100 characters and the 21-character marker at 20, the
    // data starts at 41 and is 100 - 2 - 20 - 21 = 57 long, ending before the final two.
    const auto pdf = veltrano::base64_decode(
        response.substr(at + marker.size(), response.size() - 2 - at - marker.size()));
    ASSERT_TRUE(pdf.has_value());
    const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(*pdf, home_ / "signed");
    EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
    EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
    EXPECT_EQ(verdict.signer_certificate, read_file(kCertificates / (name + ".der")));
  }

  std::string pinentry_log() const {
    const Bytes log = read_file(home_ / "pinentry.log");
    return std::string(log.begin(), log.end());
  }

  fs::path home_;
  std::map<std::string, std::string> environment_;
};

// The certificates of the SoftHSM2 tokens, in the module's slot order as modutil lists it.
std::vector<std::string> token_certificates_in_slot_order(const fs::path& database) {
  // The order is read from modutil because the tests don't fix which token has the first slot. The
  // module must already be registered in this database under the name SoftHSM2. Slots with another
  // token name are passed over.
  const std::string listing =
      run_command("SOFTHSM2_CONF='" + (kDir / "softhsm2.conf").string() +
                  "' modutil -dbdir 'sql:" + database.string() + "' -list SoftHSM2 2>&1")
          .output;
  std::vector<std::string> names;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Token Name: Token Teste") != std::string::npos) names.push_back("token_signer");
    if (line.find("Token Name: Token Bloqueado") != std::string::npos) names.push_back("machine_only");
  }
  return names;
}

// both_stores is in both databases, so its place shows which one was read first: the second
// database's copy is dropped and the first one's position kept.
TEST_F(FirefoxProfileE2e, ListsTheStartingBrowsersDatabaseFirstEachCertificateOnce) {
  make_database(user_database(), {"fallback_signer", "both_stores"});
  make_firefox_profile({"signer", "both_stores"});
  // The profile's security device: the fixture's SoftHSM2 tokens.
  const auto added = run_command("SOFTHSM2_CONF='" + (kDir / "softhsm2.conf").string() +
                                 "' modutil -dbdir 'sql:" + profile().string() +
                                 "' -add SoftHSM2 -libfile /usr/lib/softhsm/libsofthsm2.so -force");
  ASSERT_EQ(added.status, 0) << added.output;
  const std::vector<std::string> tokens = token_certificates_in_slot_order(profile());
  ASSERT_EQ(tokens.size(), 2u);
  // The snapshots are taken after modutil has registered the module, since that changes the
  // profile's files; from here on only the host runs.
  const auto before_profile = files_of(profile());
  const auto before_user = files_of(user_database());

  // Started by Firefox: the profile's own keys, then the tokens of the module registered in it,
  // then what the user's database adds, which is fallback_signer alone.
  std::vector<std::string> firefox_first{thumbprint_of("signer"), thumbprint_of("both_stores")};
  for (const std::string& name : tokens) firefox_first.push_back(thumbprint_of(name));
  firefox_first.push_back(thumbprint_of("fallback_signer"));
  // Here the user's database leads, so the profile adds only signer before its tokens.
  std::vector<std::string> user_first{thumbprint_of("fallback_signer"), thumbprint_of("both_stores"),
                                      thumbprint_of("signer")};
  for (const std::string& name : tokens) user_first.push_back(thumbprint_of(name));

  const std::string list = R"({"id":"l","action":"listCertificates"})";
  EXPECT_EQ(listed_thumbprints(ask(list, kFirefoxArguments)), firefox_first);
  EXPECT_EQ(listed_thumbprints(ask(list, kChromiumArguments)), user_first);
  // Without arguments the host must use the same order as for Chromium.
  EXPECT_EQ(listed_thumbprints(ask(list, {})), user_first);

  // Both databases sign, whichever browser started the host, and neither is written.
  expect_valid_signature(sign("signer", kChromiumArguments), "signer");
  expect_valid_signature(sign("fallback_signer", kFirefoxArguments), "fallback_signer");
  EXPECT_EQ(files_of(profile()), before_profile);
  EXPECT_EQ(files_of(user_database()), before_user);
  // Neither database has a password: each signature was confirmed with a question, nothing else.
  const std::string log = pinentry_log();
  // CONFIRM is counted as a whole line, so the word inside a description would not count. The
  // three listings above share this log, so a total of 2 also shows that they asked nothing.
  std::size_t questions = 0;
  for (std::size_t at = log.find("\nCONFIRM\n"); at != std::string::npos;
       at = log.find("\nCONFIRM\n", at + 1))
    ++questions;
  EXPECT_EQ(questions, 2u) << log;
  EXPECT_EQ(log.find("GETPIN"), std::string::npos) << log;
}

TEST_F(FirefoxProfileE2e, APrimaryPasswordIsAskedThroughPinentry) {
  make_firefox_profile({"signer"}, kPassword);
  const auto before = files_of(profile());
  // Listing needs no password. (p11-kit's tokens follow.)
  const std::vector<std::string> listed =
      listed_thumbprints(ask(R"({"id":"l","action":"listCertificates"})", kFirefoxArguments));
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed[0], thumbprint_of("signer"));
  // No log file means that pinentry was never started, which is stronger than finding no password
  // prompt in it.
  EXPECT_FALSE(fs::exists(home_ / "pinentry.log"));

  environment_["PINENTRY_PIN"] = "errada";
  // The whole answer is compared, so it cannot hold a signed PDF beside the error. The curly
  // quotes are UTF-8 bytes in ordinary literals, because a raw string would keep the escapes as
  // text.
  EXPECT_EQ(sign("signer", kFirefoxArguments),
            R"({"error":"SIGN_FAILED","id":"s","message":"senha principal incorreta do perfil )"
            "\xE2\x80\x9C" +
                std::string(kProfile) +
                "\xE2\x80\x9D"
                R"( do Firefox; nada foi assinado","ok":false})");

  // Drops the failed attempt's log, so that the checks below see only the commands of the
  // successful one.
  fs::remove(home_ / "pinentry.log");
  environment_["PINENTRY_PIN"] = kPassword;
  expect_valid_signature(sign("signer", kFirefoxArguments), "signer");
  const std::string log = pinentry_log();
  // The password's prompt is the signature's question too.
  EXPECT_NE(log.find("SETDESC Site: site não identificado%0APede a sua assinatura digital"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("CONFIRM"), std::string::npos) << log;
  EXPECT_NE(log.find("%0A%0ADigite a senha principal do perfil \xE2\x80\x9C" + std::string(kProfile) +
                     "\xE2\x80\x9D do Firefox para assinar com o certificado \xE2\x80\x9C" +
                     std::string(test_certificates::kSigner.subject_json) + "\xE2\x80\x9D."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("SETPROMPT Senha:"), std::string::npos) << log;
  // Compared after a wrong and a right password, so neither login may have changed the profile's
  // files.
  EXPECT_EQ(files_of(profile()), before);
}

TEST_F(FirefoxProfileE2e, ATokenRegisteredOnlyWithP11KitIsListedAndSigns) {
  if (!fs::exists("/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so"))
    GTEST_SKIP() << "p11-kit-modules is not installed";
  // No database at all: only p11-kit's proxy can show the token.
  fs::create_directories(home_ / ".config/pkcs11/modules");
  // p11-kit looks for a user's module files under HOME, and ask() points HOME at this directory
  // only while the host runs.
  std::ofstream(home_ / ".config/pkcs11/modules/teste.module") << "module: /usr/lib/softhsm/libsofthsm2.so\n";

  const std::vector<std::string> listed =
      listed_thumbprints(ask(R"({"id":"l","action":"listCertificates"})", kChromiumArguments));
  // Exactly one: a token that is shown twice fails just as a missing one does. The position is
  // left open, as other tokens may be listed too.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), thumbprint_of("token_signer")), 1)
      << testing::PrintToString(listed);
  // This certificate is also on the token; with no database in this HOME, it can only have come
  // from there.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), thumbprint_of("both_stores")), 1)
      << testing::PrintToString(listed);

  environment_["PINENTRY_PIN"] = "1234";
  expect_valid_signature(sign("token_signer", kChromiumArguments), "token_signer");
  EXPECT_NE(pinentry_log().find("Token Teste"), std::string::npos) << pinentry_log();
}

}  // namespace
