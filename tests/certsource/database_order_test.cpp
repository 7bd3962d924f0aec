// Which NSS databases the Linux host reads, in which order: Firefox's default profile as
// profiles.ini names it, and the starting browser's database first.

#include "certsource/nss/database_order.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace veltrano::certsource {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty home directory of its own, so neither the real user's Firefox profiles
// nor another test's files can change the result.
class DatabaseOrder : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "veltrano-order-XXXXXX";
    // mkdtemp writes the final name over the X's in the string's own buffer, so home_ can be set
    // only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
  }
  void TearDown() override { fs::remove_all(home_); }

  void write_profiles_ini(const std::string& text) {
    fs::create_directories(home_ / ".mozilla/firefox");
    // The unnamed stream is closed at the end of the statement, so the text is on disk before the
    // code under test opens the file.
    std::ofstream(home_ / ".mozilla/firefox/profiles.ini") << text;
  }
  std::string firefox(const std::string& path) const { return (home_ / ".mozilla/firefox" / path).string(); }

  fs::path home_;
};

struct ProfilesCase {
  const char* label;
  const char* ini;
  const char* expected;  // relative to ~/.mozilla/firefox unless absolute; "" for none
};

class DefaultProfile : public DatabaseOrder, public testing::WithParamInterface<ProfilesCase> {};

// No profile directory is created here, only profiles.ini, so the expected path has to come from
// the text of that file, whether or not the directory exists.
TEST_P(DefaultProfile, IsTheInstallsDefaultElseTheOneMarkedDefault) {
  write_profiles_ini(GetParam().ini);
  const std::optional<std::string> found = firefox_default_profile(home_.string());
  const std::string expected = GetParam().expected;
  if (expected.empty()) {
    EXPECT_EQ(found, std::nullopt);
  } else {
    EXPECT_EQ(found, expected.starts_with('/') ? expected : firefox(expected));
  }
}

// In the first case old.default carries Default=1, yet the Install section's ab12.default-esr is
// expected. The second ends its Profile1 lines in \r\n, and the \r must not end up in "b.b".
// install_without_default has an Install section that names nothing, so the marked profile is
// taken, and its missing IsRelative counts as relative. A file with no usable section gives
// nullopt, not an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultProfile,
    testing::Values(
        ProfilesCase{"install_section_wins",
                     "[Profile1]\nName=old\nIsRelative=1\nPath=old.default\nDefault=1\n\n"
                     "[Install4F96D1932A9F858E]\nDefault=ab12.default-esr\nLocked=1\n\n"
                     "[Profile0]\nName=default-esr\nIsRelative=1\nPath=ab12.default-esr\n",
                     "ab12.default-esr"},
        ProfilesCase{"marked_default",
                     "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=a\nIsRelative=1\nPath=a.a\n\n"
                     "[Profile1]\r\nName=b\r\nIsRelative=1\r\nPath=b.b\r\nDefault=1\r\n",
                     "b.b"},
        ProfilesCase{"absolute_profile", "[Profile0]\nName=a\nIsRelative=0\nPath=/srv/perfis/a\nDefault=1\n",
                     "/srv/perfis/a"},
        ProfilesCase{"install_without_default", "[Install1]\nLocked=1\n[Profile0]\nPath=p.p\nDefault=1\n",
                     "p.p"},
        ProfilesCase{"none_marked", "[Profile0]\nName=a\nIsRelative=1\nPath=a.a\n", ""},
        ProfilesCase{"not_an_ini", "garbage\n=\n[", ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DatabaseOrder, NoProfilesIniMeansNoFirefoxProfile) {
  EXPECT_EQ(firefox_default_profile(home_.string()), std::nullopt);
  // These arguments have the form of a Firefox start, a manifest path and an add-on id. Even so
  // the list must not hold an entry for a profile that was not found, only the user's database,
  // which is listed although its directory does not exist.
  const std::vector<NssDatabaseLocation> order =
      nss_databases_in_order(home_.string(), std::vector<std::string>{"/m/x.json", "id@x"});
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0].directory, home_.string() + "/.pki/nssdb");
}

struct StarterCase {
  const char* label;
  std::vector<std::string> arguments;
  bool firefox;
};

class Starter : public DatabaseOrder, public testing::WithParamInterface<StarterCase> {};

// Both databases are expected in every case; the arguments change only their order.
TEST_P(Starter, PutsTheStartingBrowsersDatabaseFirst) {
  write_profiles_ini("[Install1]\nDefault=ab.default-release\n");
  EXPECT_EQ(started_by_firefox(GetParam().arguments), GetParam().firefox);
  const std::vector<NssDatabaseLocation> order = nss_databases_in_order(home_.string(), GetParam().arguments);
  // Fatal on purpose: the indexing below would read past the end of a shorter list.
  ASSERT_EQ(order.size(), 2u);
  // The profile stands at index 0 after a Firefox start and at index 1 otherwise; choosing the
  // entries here lets the same checks serve both orders.
  const NssDatabaseLocation& profile = GetParam().firefox ? order[0] : order[1];
  const NssDatabaseLocation& user = GetParam().firefox ? order[1] : order[0];
  EXPECT_EQ(profile.directory, firefox("ab.default-release"));
  EXPECT_EQ(profile.holder,
            "do perfil \u201C"
            "ab.default-release\u201D do Firefox");
  EXPECT_EQ(user.directory, home_.string() + "/.pki/nssdb");
  EXPECT_EQ(user.holder, "do banco de certificados NSS do usuário");
}

// Only the manifest path followed by an add-on id counts as Firefox. manifest_alone has the path
// without the id and must give false, as must an empty argument list; in both the user's database
// then comes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, Starter,
    testing::Values(StarterCase{"firefox",
                                {"/usr/lib/mozilla/native-messaging-hosts/br.com.veltrano.webpki_host.json",
                                 "assinador@veltrano.example"},
                                true},
                    StarterCase{"chromium", {"chrome-extension://eihepemionhdngjedjgdadgiapjappbb/"}, false},
                    StarterCase{"chromium_on_windows",
                                {"chrome-extension://eihepemionhdngjedjgdadgiapjappbb/", "--parent-window=0"},
                                false},
                    StarterCase{"by_hand", {}, false},
                    StarterCase{"manifest_alone", {"/x/br.com.veltrano.webpki_host.json"}, false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace veltrano::certsource
