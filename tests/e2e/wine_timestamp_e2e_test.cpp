// Time-stamped signatures from the Windows host under Wine, WinHTTP for real: timestamp_e2e_test.cpp's
// cases for this host, TimestampUrl in the test prefix's registry (HKCU) naming the test
// authority on loopback. The value is the prefix's, so these tests take turns (RESOURCE_LOCK
// veltrano_wine_timestamp_url).

#include <gtest/gtest.h>

#include "host_kinds.h"
#include "timestamp_e2e.h"

namespace e2e {
VELTRANO_INSTANTIATE_TIMESTAMP_E2E(Wine, kWineHost);
}  // namespace e2e
