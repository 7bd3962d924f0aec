// RegGetValueW's REG_EXPAND_SZ rules, which decide whether a value counts as configured: one
// table over the scripted registry and, in the Windows build (under Wine), over the system's, so
// that the fake is held to what Windows does.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using platform::RegistryRoot;
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRrfRtRegSz = 0x2;
constexpr std::uint32_t kRrfRtRegExpandSz = 0x4;
constexpr std::uint32_t kRrfRtAny = 0xFFFF;
constexpr std::uint32_t kRrfNoExpand = 0x10000000;
constexpr std::int32_t kErrorInvalidParameter = 87;
constexpr std::int32_t kErrorUnsupportedType = 1630;
constexpr char16_t kVariable[] = u"VELTRANO_REGISTRY_TEST_TSA";
constexpr char16_t kVariableValue[] = u"https://expanded.example";

struct Case {
  const char* name;
  std::uint32_t stored_type;
  std::u16string stored;
  std::uint32_t flags;
  std::int32_t status;
  std::uint32_t type = 0;  // with status 0: the type and text answered
  std::u16string text = {};
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const std::u16string kExpandable = u"%VELTRANO_REGISTRY_TEST_TSA%/tsr";
const std::u16string kExpanded = u"https://expanded.example/tsr";

const Case kCases[] = {
    {"sz_as_sz", kRegSz, u"https://tsa.example/", kRrfRtRegSz, 0, kRegSz, u"https://tsa.example/"},
    {"sz_as_sz_noexpand", kRegSz, kExpandable, kRrfRtRegSz | kRrfNoExpand, 0, kRegSz, kExpandable},
    // Without RRF_NOEXPAND a REG_EXPAND_SZ comes back expanded, as a REG_SZ.
    {"expand_sz_as_sz", kRegExpandSz, kExpandable, kRrfRtRegSz, 0, kRegSz, kExpanded},
    {"expand_sz_as_any", kRegExpandSz, kExpandable, kRrfRtAny, 0, kRegSz, kExpanded},
    // With it the value keeps its type, which RRF_RT_REG_SZ does not take.
    {"expand_sz_as_sz_noexpand", kRegExpandSz, kExpandable, kRrfRtRegSz | kRrfNoExpand,
     kErrorUnsupportedType},
    {"expand_sz_as_expand_sz_noexpand", kRegExpandSz, kExpandable, kRrfRtRegExpandSz | kRrfNoExpand, 0,
     kRegExpandSz, kExpandable},
    {"expand_sz_alone_needs_noexpand", kRegExpandSz, kExpandable, kRrfRtRegExpandSz, kErrorInvalidParameter},
    {"sz_as_expand_sz_noexpand", kRegSz, u"https://tsa.example/", kRrfRtRegExpandSz | kRrfNoExpand,
     kErrorUnsupportedType},
};

// Reads `name` under `key` with `flags` into a buffer large enough for every case.
void expect_read(platform::Registry& registry, RegistryRoot root, std::u16string_view key,
                 std::u16string_view name, const Case& c) {
  std::vector<char16_t> buffer(512, u'\0');
  std::uint32_t size = static_cast<std::uint32_t>(buffer.size() * 2);
  std::uint32_t type = 0;
  const std::int32_t status = registry.reg_get_value_w(root, key, name, c.flags, &type, buffer.data(), &size);
  ASSERT_EQ(status, c.status);
  if (c.status != 0) return;
  EXPECT_EQ(type, c.type);
  std::u16string text(buffer.data(), std::min<std::size_t>(size / 2, buffer.size()));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  EXPECT_EQ(text, c.text);
}

class RegistryValueTest : public testing::TestWithParam<Case> {};

TEST_P(RegistryValueTest, TheScriptedRegistry) {
  const Case& c = GetParam();
  fake::FakePlatform fake;
  fake.registry.environment[kVariable] = kVariableValue;
  fake.registry.set(RegistryRoot::current_user, u"Software\\Test", u"Value", {c.stored, c.stored_type});
  expect_read(fake.registry, RegistryRoot::current_user, u"Software\\Test", u"Value", c);
}

#ifdef _WIN32
// The same reads of a value written under a key of this process's own under HKCU.
TEST_P(RegistryValueTest, TheSystemRegistry) {
  const Case& c = GetParam();
  const std::wstring key = L"Software\\Veltrano\\RegistryValueTest-" +
                           std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
  ASSERT_TRUE(SetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(kVariable),
                                      reinterpret_cast<LPCWSTR>(kVariableValue)));
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Value", c.stored_type, c.stored.c_str(),
                            static_cast<DWORD>((c.stored.size() + 1) * 2)),
            ERROR_SUCCESS);
  const std::u16string key16(key.begin(), key.end());
  expect_read(platform::system_platform().registry, RegistryRoot::current_user, key16, u"Value", c);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()), ERROR_SUCCESS);
}
#endif

INSTANTIATE_TEST_SUITE_P(Reads, RegistryValueTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
