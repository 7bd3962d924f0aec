// Where the Windows host finds its time-stamp server: TimestampUrl under HKCU, else HKLM.

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "timestamp/timestamp_server.h"

namespace {

using platform::RegistryRoot;
// Runs the Windows lookup of the time-stamp server against a fake registry and checks both the
// address it returns and the calls it makes. Each parameter case fills the user's and the
// machine's place, or leaves them empty, and states the expected address; one makes the reads of
// the user's key fail. A value that cannot be used is skipped and not reported, so the expected
// result is the next usable address or nullopt. A separate test fixes the exact sequence of
// registry calls through the fake's ledger.
constexpr char16_t kKey[] = u"Software\\Veltrano\\Assinador";
constexpr char16_t kValue[] = u"TimestampUrl";
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegDword = 4;

// An absent value and an empty string are different states here: nullopt writes nothing to the
// fake registry, while an empty text is stored as a value that the lookup must pass over.
struct Setting {
  std::optional<fake::FakeRegistry::Value> user;     // under HKCU; nullopt: absent
  std::optional<fake::FakeRegistry::Value> machine;  // under HKLM
  std::int32_t user_read_error = 0;                  // every HKCU read fails with it when not 0
};

struct Case {
  const char* name;
  Setting setting;
  // nullopt means that no server is found, which is a normal result and not an error.
  std::optional<std::string> expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ConfiguredServerTest : public testing::TestWithParam<Case> {};

TEST_P(ConfiguredServerTest, ReadsTheFirstPlaceThatHoldsTheValue) {
  const Case& c = GetParam();
  fake::FakePlatform fake;
  if (c.setting.user) fake.registry.set(RegistryRoot::current_user, kKey, kValue, *c.setting.user);
  if (c.setting.machine) fake.registry.set(RegistryRoot::local_machine, kKey, kValue, *c.setting.machine);
  if (c.setting.user_read_error != 0)
    fake.registry.fail_reads(RegistryRoot::current_user, c.setting.user_read_error);
  fake.registry.environment[u"TSA"] = u"https://expanded.example";
  auto platform = fake.platform();

  EXPECT_EQ(veltrano::timestamp::configured_server(platform), c.expected);
  // Only the registry is asked; nothing goes to the network.
  EXPECT_TRUE(fake.ledger.calls_named({"WinHttpOpen", "WinHttpConnect"}).empty());
}

// 20 characters of valid address and 5000 more make 5020. Its form is otherwise acceptable, so
// only the length can be the reason for passing it over.
const std::u16string kLong = u"https://tsa.example/" + std::u16string(5000, u'a');

INSTANTIATE_TEST_SUITE_P(
    Places, ConfiguredServerTest,
    testing::Values(
        Case{"none", {}, std::nullopt},
        Case{"user",
             {fake::FakeRegistry::Value{u"http://127.0.0.1:8080/tsa"}, {}},
             "http://127.0.0.1:8080/tsa"},
        Case{"machine", {{}, fake::FakeRegistry::Value{u"https://tsa.example/"}}, "https://tsa.example/"},
        Case{"user_over_machine",
             {fake::FakeRegistry::Value{u"https://user.example/"},
              fake::FakeRegistry::Value{u"https://machine.example/"}},
             "https://user.example/"},
        // A user's value that is no address counts as none there: the machine's is read.
        Case{"user_value_not_an_address",
             {fake::FakeRegistry::Value{u"ftp://tsa.example/"},
              fake::FakeRegistry::Value{u"https://machine.example/"}},
             "https://machine.example/"},
        Case{"user_value_empty",
             {fake::FakeRegistry::Value{u""}, fake::FakeRegistry::Value{u"https://machine.example/"}},
             "https://machine.example/"},
        Case{
            "neither_an_address",
            {fake::FakeRegistry::Value{u"tsa.example"}, fake::FakeRegistry::Value{u"mailto:tsa@example.com"}},
            std::nullopt},
        // Only a REG_SZ counts; a value of another type is as if absent, a REG_EXPAND_SZ too
        // (read without RRF_NOEXPAND it would come back expanded, as a REG_SZ).
        Case{"user_value_expand_sz",
             {fake::FakeRegistry::Value{u"https://user.example/", kRegExpandSz},
              fake::FakeRegistry::Value{u"https://machine.example/"}},
             "https://machine.example/"},
        Case{"user_value_expand_sz_with_variable",
             {fake::FakeRegistry::Value{u"%TSA%/tsr", kRegExpandSz},
              fake::FakeRegistry::Value{u"https://machine.example/"}},
             "https://machine.example/"},
        Case{"machine_value_expand_sz",
             {{}, fake::FakeRegistry::Value{u"%TSA%/tsr", kRegExpandSz}},
             std::nullopt},
        Case{"machine_value_dword", {{}, fake::FakeRegistry::Value{u"1", kRegDword}}, std::nullopt},
        Case{"user_key_unreadable",
             {fake::FakeRegistry::Value{u"https://user.example/"},
              fake::FakeRegistry::Value{u"https://machine.example/"}, 5 /* ERROR_ACCESS_DENIED */},
             "https://machine.example/"},
        Case{"spaces_around",
             {fake::FakeRegistry::Value{u"  https://tsa.example/ts \t"}, {}},
             "https://tsa.example/ts"},
        Case{"scheme_in_capitals",
             {fake::FakeRegistry::Value{u"HTTPS://tsa.example/"}, {}},
             "HTTPS://tsa.example/"},
        Case{"scheme_only", {fake::FakeRegistry::Value{u"https://"}, {}}, std::nullopt},
        Case{"no_host", {fake::FakeRegistry::Value{u"http:///tsa"}, {}}, std::nullopt},
        Case{"space_inside", {fake::FakeRegistry::Value{u"https://tsa.example/a b"}, {}}, std::nullopt},
        Case{"no_scheme", {fake::FakeRegistry::Value{u"tsa.example"}, {}}, std::nullopt},
        Case{"non_ascii_host",
             {fake::FakeRegistry::Value{u"https://carimbo.exemplo.br/\u00e7"}, {}},
             "https://carimbo.exemplo.br/\xc3\xa7"},
        Case{"too_long",
             {fake::FakeRegistry::Value{kLong}, fake::FakeRegistry::Value{u"https://machine.example/"}},
             "https://machine.example/"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ConfiguredServer, AsksForTheStringValueUnderTheProductKeyUserFirst) {
  fake::FakePlatform fake;
  fake.registry.set(RegistryRoot::local_machine, kKey, kValue, {u"https://machine.example/"});
  auto platform = fake.platform();
  ASSERT_EQ(veltrano::timestamp::configured_server(platform), "https://machine.example/");

  const std::vector<std::string> expected{
      "RegGetValueW(0x80000001, Software\\Veltrano\\Assinador, TimestampUrl, 0x10000002, null, 0)",
      "RegGetValueW(0x80000002, Software\\Veltrano\\Assinador, TimestampUrl, 0x10000002, null, 0)",
      "RegGetValueW(0x80000002, Software\\Veltrano\\Assinador, TimestampUrl, 0x10000002, buffer, 52)",
  };
  EXPECT_EQ(fake.ledger.calls_named({"RegGetValueW"}), expected);
}

}  // namespace
