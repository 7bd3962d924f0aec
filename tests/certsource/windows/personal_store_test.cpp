/*
 * Checks that a personal store that will not open yields an INTERNAL error made of the failed
 * call's name, the system's text and the code, for both handle values a failed CertOpenStore can
 * give.
 */
#include "certsource/windows/personal_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "certstore_fixture.h"

namespace {

using namespace certstore_test;
using veltrano::HostError;
using veltrano::certsource::open_personal_store;
using veltrano::certsource::StoreLocation;

TEST(OpenPersonalStore, FailureIsInternalWithTheWindowsErrorText) {
  // CertOpenStore reports failure with NULL or with INVALID_HANDLE_VALUE.
  for (const platform::RawHandle failed : {platform::RawHandle{0}, platform::kInvalidHandleValue}) {
    fake::FakePlatform fake;
    fake.certificates.add_unopenable_store(kLocalMachine, 5, failed);
    fake.errors.system_messages[0x80070005] = u"Acesso negado.\r\n";
    platform::Platform platform = fake.platform();

    const auto store = open_personal_store(platform, StoreLocation::local_machine);

    ASSERT_FALSE(store.has_value()) << failed;
    // Error 5 shows up as 0x80070005, that is 0x80070000 | 5, and the system text loses its
    // trailing line break.
    EXPECT_EQ(store.error(), (HostError{"INTERNAL", "CertOpenStore: Acesso negado. (0x80070005)"}));
    // GetLastError has to follow the failed open directly, before another call can overwrite the
    // code.
    EXPECT_EQ(fake.ledger.calls_named({"CertOpenStore", "GetLastError", "CertEnumCertificatesInStore"}),
              (std::vector<std::string>{"CertOpenStore(10, 0, 0x0, 0x28000, MY)", "GetLastError()"}));
    EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
  }
}

}  // namespace
