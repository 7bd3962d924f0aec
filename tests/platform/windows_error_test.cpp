/*
 * Checks how Windows error codes become HRESULTs, how a PlatformError is turned into text, and who
 * releases the error information it holds. Each check scripts a fresh FakePlatform, whose errors
 * member supplies the codes, messages and error information that the code under test asks for. The
 * fake's ledger then shows which calls were made, in which order, and whether a handle was left
 * unreleased. Comparing the full call list also proves that no further recorded call took place.
 */
#include "platform/windows_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace {

using platform::hresult_from_last_error;
using platform::last_platform_error;
using platform::PlatformError;
using platform::status_platform_error;
using platform::windows_error_text;

// Lets the tests write codes as plain unsigned hexadecimal and compare them as Hresult values.
constexpr auto h(std::uint32_t code) { return static_cast<platform::Hresult>(code); }

// Zero and a code with the top bit set come back unchanged; the others keep their low 16 bits
// under 0x80070000, so 5 becomes 0x80070005. 0x7FFFFFFF is the largest value without the top bit.
TEST(HresultFromLastError, MapsWin32CodesAndKeepsHresults) {
  struct Case {
    std::uint32_t last_error;
    std::uint32_t code;
  };
  const Case cases[] = {
      {5, 0x80070005},           // ERROR_ACCESS_DENIED
      {0x80090008, 0x80090008},  // NTE_BAD_ALGID is already an HRESULT
      {0, 0x00000000},           // no error code left: the S_OK marker
      {0x00012345, 0x80072345},  // only the low 16 bits go into the HRESULT
      {0x7FFFFFFF, 0x8007FFFF},
  };
  for (const Case& c : cases) {
    fake::FakePlatform fake;
    fake.errors.last_error = c.last_error;
    EXPECT_EQ(hresult_from_last_error(fake.errors), h(c.code)) << c.last_error;
    // One read of the last error is expected per conversion, also when the code is zero.
    EXPECT_EQ(fake.ledger.calls(), std::vector<std::string>{"GetLastError()"});
  }
}

struct TextCase {
  const char* name;
  std::uint32_t code;
  // Fills the fake's tables before the error object is created.
  std::function<void(fake::FakeSystemErrors&)> script;
  std::uintptr_t error_info;  // 0: none
  std::string text;
};

// The cases fix the order of the sources. An error with error information uses the restricted
// description, then the plain description, then IErrorInfo's own; one without it looks up the
// message table. The code in eight hexadecimal digits follows in parentheses, or stands alone when
// no text is left after trimming.
TEST(WindowsErrorText, EachShape) {
  // The expected text of the surrogate case is split into two literals because the letter b is a
  // hexadecimal digit and would otherwise be read as part of the escape before it.
  const TextCase cases[] = {
      {"system message, line break removed", 0x80070005,
       [](auto& e) { e.system_messages[0x80070005] = u"Acesso negado.\r\n"; }, 0,
       "Acesso negado. (0x80070005)"},
      {"no system message: the code alone", 0x80090008, [](auto&) {}, 0, "0x80090008"},
      {"the S_OK marker looks up message 0", 0,
       [](auto& e) { e.system_messages[0] = u"A operação foi concluída.\r\n"; }, 0,
       "A operação foi concluída. (0x00000000)"},
      {"NT status: ntdll's table without bit 28, printed with it", 0xD0000022,
       [](auto& e) {
         // The lookup key is the code with bit 28 cleared: 0xD0000022 - 0x10000000 = 0xC0000022.
         // The entry under the full code in the system table is a decoy that must not be picked.
         e.ntdll_messages[0xC0000022] = u"{Acesso negado}\r\n";
         e.system_messages[0xD0000022] = u"wrong table";
       },
       0, "{Acesso negado} (0xD0000022)"},
      {"NT status whose module cannot be loaded", 0xD0000022,
       [](auto& e) {
         // A module handle of 0 stands for a failed load. The system table has a message under the
         // cleared code, so the bare code in the result shows that there is no fallback to it.
         e.ntdll_module = 0;
         e.system_messages[0xC0000022] = u"wrong message";
       },
       0, "0xD0000022"},
      {"all trailing white space goes, leading stays", 0x80070057,
       [](auto& e) { e.system_messages[0x80070057] = u"  Parâmetro incorreto. \t\n\v\f\r \r\n"; }, 0,
       "  Parâmetro incorreto. (0x80070057)"},
      {"a message of white space only counts as none", 0x80070057,
       [](auto& e) { e.system_messages[0x80070057] = u" \r\n"; }, 0, "0x80070057"},
      {"unpaired surrogate becomes U+FFFD", 0x80070005,
       [](auto& e) { e.system_messages[0x80070005] = std::u16string(u"a") + char16_t(0xD800) + u"b"; }, 0,
       "a\xEF\xBF\xBD"
       "b (0x80070005)"},
      {"restricted description preferred", 0x80090016,
       [](auto& e) {
         // The key 0xE1 is the handle that the case names as its error_info. Three different texts
         // are on offer, so the result tells which source was used.
         e.error_infos[0xE1] = {platform::RestrictedErrorDetails{u"descrição", u"restrita\r\n"},
                                u"GetDescription"};
         e.system_messages[0x80090016] = u"system";
       },
       0xE1, "restrita (0x80090016)"},
      {"empty restricted description: the description", 0x80090016,
       [](auto& e) {
         e.error_infos[0xE1] = {platform::RestrictedErrorDetails{u"descrição", u""}, u"GetDescription"};
       },
       0xE1, "descrição (0x80090016)"},
      {"both details empty: IErrorInfo's description", 0x80090016,
       [](auto& e) {
         e.error_infos[0xE1] = {platform::RestrictedErrorDetails{u"", u""}, u"da interface"};
       },
       0xE1, "da interface (0x80090016)"},
      {"no restricted interface: IErrorInfo's description", 0x80090016,
       [](auto& e) {
         // Without a value the object offers no restricted details at all, unlike the case above,
         // where they exist but are empty.
         e.error_infos[0xE1] = {std::nullopt, u"da interface\n"};
       },
       0xE1, "da interface (0x80090016)"},
      {"error information without text never consults the system table", 0x80090016,
       [](auto& e) {
         e.error_infos[0xE1] = {std::nullopt, u""};
         e.system_messages[0x80090016] = u"system";
       },
       0xE1, "0x80090016"},
  };
  for (const TextCase& c : cases) {
    fake::FakePlatform fake;
    c.script(fake.errors);
    std::string text;
    {
      // Has to be set before the error is created, because status_platform_error takes whatever is
      // pending at that moment. Cases without error information use the constructor directly.
      fake.errors.pending_error_info = c.error_info;
      PlatformError error = c.error_info != 0 ? status_platform_error(fake.errors, h(c.code))
                                              : PlatformError(fake.errors, h(c.code));
      text = windows_error_text(error);
    }
    EXPECT_EQ(text, c.text) << c.name;
    // The error object went out of scope with the inner block, so by now its error information
    // must have been released.
    EXPECT_TRUE(fake.ledger.unreleased().empty()) << c.name;
    EXPECT_TRUE(fake.ledger.faults().empty()) << c.name;
  }
}

TEST(WindowsErrorText, AsksTheSystemWithTheFixedFlags) {
  fake::FakePlatform fake;
  fake.errors.system_messages[0x80070005] = u"Acesso negado.\r\n";
  windows_error_text(PlatformError(fake.errors, h(0x80070005)));
  // A code that is not an NT status takes a single lookup, with no module: the second argument is
  // 0x0.
  EXPECT_EQ(fake.ledger.calls(), std::vector<std::string>{"FormatMessageW(0x1300, 0x0, 0x80070005, 0)"});
}

TEST(WindowsErrorText, NtStatusComesFromNtdllLoadedFromTheDefaultDirectories) {
  fake::FakePlatform fake;
  // No message is scripted, as only the calls matter: the library is loaded first, then asked for
  // the code with bit 28 cleared. The flags differ from those of the system lookup by 0x800.
  windows_error_text(PlatformError(fake.errors, h(0xD0000022)));
  EXPECT_EQ(fake.ledger.calls(), (std::vector<std::string>{"LoadLibraryExA(ntdll.dll, 0x1000)",
                                                           "FormatMessageW(0x1b00, 0x4e54, 0xc0000022, 0)"}));
}

TEST(PlatformError, StatusTakesTheCurrentErrorInformationAndReleasesItOnce) {
  fake::FakePlatform fake;
  fake.errors.pending_error_info = 0xE1;
  {
    PlatformError first = status_platform_error(fake.errors, h(0x80090029));
    PlatformError moved = std::move(first);
    // Starts with another code and no error information, so the checks below show that the
    // assignment replaces both.
    PlatformError assigned(fake.errors, h(0x80070005));
    assigned = std::move(moved);
    EXPECT_EQ(assigned.error_info(), platform::ErrorInfoHandle{0xE1});
    EXPECT_EQ(assigned.code(), h(0x80090029));
  }
  // Three objects have been destroyed, but the handle passed from one to the next, so only the
  // last owner releases it.
  EXPECT_EQ(fake.ledger.calls(), (std::vector<std::string>{"GetErrorInfo()", "Release(0xe1)"}));
  EXPECT_TRUE(fake.ledger.unreleased().empty());
  EXPECT_TRUE(fake.ledger.faults().empty());
}

TEST(PlatformError, FromLastErrorCarriesNoErrorInformation) {
  fake::FakePlatform fake;
  fake.errors.last_error = 5;
  // Error information is pending on purpose: the call list below has no GetErrorInfo, which shows
  // that this path leaves it alone.
  fake.errors.pending_error_info = 0xE1;
  const PlatformError error = last_platform_error(fake.errors);
  EXPECT_EQ(error.code(), h(0x80070005));
  EXPECT_EQ(error.error_info(), platform::ErrorInfoHandle{0});
  EXPECT_EQ(fake.ledger.calls(), std::vector<std::string>{"GetLastError()"});
}

}  // namespace
