#pragma once

#include "fake_console.h"
#include "fake_crypto.h"
#include "fake_network.h"
#include "platform/platform.h"

namespace fake {

// All fakes together, handed to the logic as one Platform.
struct FakePlatform {
  Ledger ledger;  // shared by the crypto fakes; declared first so it outlives them
  FakeConsole console;
  FakeClock clock{ledger};
  FakeSystemErrors errors{ledger};
  FakeCertificates certificates{ledger, errors};
  FakeKeys keys{ledger, errors};
  FakeRegistry registry{ledger};
  FakeHttp http{ledger, errors};

  platform::Platform platform() { return {console, clock, errors, certificates, keys, registry, http}; }
};

}  // namespace fake
