#pragma once

#include <string>
#include <utility>

#include "fake_console.h"
#include "fake_crypto.h"
#include "fake_network.h"
#include "platform/platform.h"

namespace fake {

// All fakes together, handed to the logic as one Platform.
struct FakePlatform {
  FakePlatform() {
    console.record_in_ledger = [this](std::string call) { ledger.record(std::move(call)); };
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  Ledger ledger;  // shared by the fakes; declared first so it outlives them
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
