#pragma once

// The hosts under test that a test target's build names: the Linux host over the test NSS
// database when VELTRANO_NSS_E2E_DIR is defined, the Windows host under Wine when
// VELTRANO_WINE_E2E_DIR is (with its executable, import tool, launcher and test screen).

#include <filesystem>
#include <memory>

#include "host_under_test.h"

namespace e2e {

#ifdef VELTRANO_NSS_E2E_DIR
inline std::unique_ptr<HostUnderTest> make_nss_host(const std::filesystem::path& scratch) {
  return std::make_unique<NssHost>(NssPaths{VELTRANO_NATIVE_HOST, VELTRANO_NSS_E2E_DIR}, scratch);
}
inline constexpr HostKind kNssHost{"Nss", make_nss_host};
#endif

#ifdef VELTRANO_WINE_E2E_DIR
inline std::unique_ptr<HostUnderTest> make_wine_host(const std::filesystem::path& scratch) {
  return std::make_unique<WineHost>(WinePaths{VELTRANO_WINDOWS_HOST, VELTRANO_WINDOWS_IMPORT_TOOL,
                                              VELTRANO_WINE_E2E_DIR, VELTRANO_WINE_RUN, VELTRANO_TEST_SCREEN},
                                    scratch);
}
inline constexpr HostKind kWineHost{"Wine", make_wine_host};
#endif

}  // namespace e2e
