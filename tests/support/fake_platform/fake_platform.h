#pragma once

#include "fake_console.h"
#include "fake_crypto.h"
#include "platform/platform.h"

namespace fake {

// All fakes together, handed to the logic as one Platform.
struct FakePlatform {
  FakeConsole console;
  FakeClock clock;
  FakeSystemErrors errors;
  FakeCertificates certificates;
  FakeKeys keys;

  platform::Platform platform() { return {console, clock, errors, certificates, keys}; }
};

}  // namespace fake
