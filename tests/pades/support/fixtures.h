#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "common/bytes.h"
#include "platform/platform.h"

namespace veltrano::pades::testing {

// A clock reading of 2026-12-16T01:30:00.9999999Z: the signature dictionary's M entry keeps
// the whole seconds, D:20261216013000+00'00'.
inline constexpr platform::FileTime kSigningTime = 134'418'582'009'999'999ULL;

// The signature dictionary as the update writes it before signing, claiming kSigningTime.
inline std::string placeholder_signature() {
  return "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/ETSI.CAdES.detached/M(D:20261216013000+00'00')"
         "/ByteRange[0 9999999999 9999999999 9999999999]/Contents<" +
         std::string(16384, '0') + ">>>";
}

// The bytes of tests/pades/fixtures/<name>; empty when the file cannot be read.
inline Bytes read_fixture(const std::string& name) {
  std::ifstream file(std::string(VELTRANO_TEST_DATA_DIR) + "/fixtures/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace veltrano::pades::testing
