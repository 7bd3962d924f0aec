// The NSS databases opened together in one process: each database's own key slot followed by
// the slots of the modules registered in it, in the order given, whichever database NSS opened
// first; p11-kit's proxy last, and only when no database loads it. The certificates and
// SoftHSM2 tokens are those of the veltrano_nss fixture; each test makes its own databases.

#include <gtest/gtest.h>
#include <pk11pub.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "certsource/nss/nss_database.h"
#include "signed_pdf_checks.h"

namespace veltrano::certsource {
namespace {

namespace fs = std::filesystem;
using signed_pdf_checks::run_command;

const fs::path kDir = VELTRANO_NSS_E2E_DIR;
constexpr const char* kNoProxy = "/nonexistent/p11-kit-proxy.so";

class NssDatabasesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kDir / "ready"))
        << "no prepared certificates in " << kDir << ": run the tests through ctest (fixture veltrano_nss)";
    std::string pattern = testing::TempDir() + "veltrano-databases-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ::setenv("SOFTHSM2_CONF", (kDir / "softhsm2.conf").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  NssDatabaseLocation make_database(const std::string& name, const std::string& certificate) {
    const fs::path directory = dir_ / name;
    fs::create_directories(directory);
    const std::string db = "'sql:" + directory.string() + "'";
    EXPECT_EQ(run_command("certutil -N -d " + db + " --empty-password").status, 0);
    EXPECT_EQ(run_command("pk12util -i '" + (kDir / "certificates" / (certificate + ".p12")).string() +
                          "' -d " + db + " -W ''")
                  .status,
              0);
    return {directory.string(), "holder " + name};
  }

  void register_module(const NssDatabaseLocation& database, const std::string& name,
                       const std::string& library) {
    const auto added = run_command("modutil -dbdir 'sql:" + database.directory + "' -add '" + name +
                                   "' -libfile '" + library + "' -force 2>&1");
    ASSERT_EQ(added.status, 0) << added.output;
  }

  // Each slot in order: a database's holder for its own key slot, else the token's name.
  static std::vector<std::string> slot_owners(const NssDatabases& databases) {
    std::vector<std::string> owners;
    for (const SlotReference& slot : databases.slots_in_order()) {
      owners.push_back(databases.database_holder(slot.get()).value_or(PK11_GetTokenName(slot.get())));
    }
    return owners;
  }

  fs::path dir_;
};

// The SoftHSM2 tokens of the fixture, in slot order, as these slots show them.
std::vector<std::string> tokens_of(const std::vector<std::string>& owners) {
  std::vector<std::string> tokens;
  for (const std::string& owner : owners) {
    if (owner == "Token Teste" || owner == "Token Bloqueado") tokens.push_back(owner);
  }
  return tokens;
}

TEST_F(NssDatabasesTest, EachDatabaseBringsItsOwnModulesInItsPlace) {
  const NssDatabaseLocation user = make_database("nssdb", "fallback_signer");
  const NssDatabaseLocation profile = make_database("profile", "signer");
  register_module(profile, "SoftHSM2", "/usr/lib/softhsm/libsofthsm2.so");

  for (const bool profile_first : {true, false}) {
    SCOPED_TRACE(profile_first ? "profile first" : "profile second");
    auto opened =
        NssDatabases::open(profile_first ? std::vector{profile, user} : std::vector{user, profile}, kNoProxy);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    ASSERT_NE(*opened, nullptr);
    const std::vector<std::string> owners = slot_owners(**opened);
    const std::vector<std::string> tokens = tokens_of(owners);
    ASSERT_EQ(tokens.size(), 2u) << testing::PrintToString(owners);
    std::vector<std::string> expected{profile.holder, tokens[0], tokens[1], user.holder};
    if (!profile_first) expected = {user.holder, profile.holder, tokens[0], tokens[1]};
    EXPECT_EQ(owners, expected);
  }
}

TEST_F(NssDatabasesTest, P11KitComesLastUnlessADatabaseLoadsIt) {
  const fs::path proxy = "/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so";
  if (!fs::exists(proxy)) GTEST_SKIP() << "p11-kit-modules is not installed";
  const NssDatabaseLocation user = make_database("nssdb", "fallback_signer");
  {
    // SoftHSM2 registers itself with p11-kit: its tokens come through the proxy.
    auto opened = NssDatabases::open({user}, proxy.string());
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    const std::vector<std::string> owners = slot_owners(**opened);
    ASSERT_FALSE(owners.empty());
    EXPECT_EQ(owners[0], user.holder);
    EXPECT_EQ(tokens_of(owners).size(), 2u) << testing::PrintToString(owners);
  }
  {
    // No database: p11-kit's tokens alone.
    auto opened = NssDatabases::open({{(dir_ / "none").string(), "none"}}, proxy.string());
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    ASSERT_NE(*opened, nullptr);
    EXPECT_EQ(tokens_of(slot_owners(**opened)).size(), 2u);
  }
  {
    // Registered in the database already: loaded once.
    register_module(user, "p11-kit", proxy.string());
    auto opened = NssDatabases::open({user}, proxy.string());
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    EXPECT_EQ(tokens_of(slot_owners(**opened)).size(), 2u) << testing::PrintToString(slot_owners(**opened));
  }
  // Neither a database nor p11-kit: nothing to open.
  auto nothing = NssDatabases::open({{(dir_ / "none").string(), "none"}}, kNoProxy);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_EQ(*nothing, nullptr);
}

TEST_F(NssDatabasesTest, ABrokenSecondDatabaseIsAnError) {
  const NssDatabaseLocation user = make_database("nssdb", "fallback_signer");
  fs::create_directories(dir_ / "broken");
  std::ofstream(dir_ / "broken/cert9.db") << "not a db";
  auto opened = NssDatabases::open({user, {(dir_ / "broken").string(), "broken"}}, kNoProxy);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().code, kInternal);
  // NSS's text follows; for a further database NSS says only "Unknown PKCS #11 error.".
  const std::string head =
      "não foi possível abrir o banco de certificados NSS (" + (dir_ / "broken").string() + "): ";
  EXPECT_TRUE(opened.error().message.starts_with(head)) << opened.error().message;
  EXPECT_GT(opened.error().message.size(), head.size());
}

}  // namespace
}  // namespace veltrano::certsource
