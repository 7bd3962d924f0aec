// The Base64 decoder on arbitrary text. It accepts exactly one spelling of each byte string, so
// whatever it decodes must encode back to the same text; and any bytes must survive an
// encode-decode round trip.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "protocol/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = veltrano::base64_decode(text);
  if (decoded) {
    FUZZ_CHECK(veltrano::base64_encode(*decoded) == text);
  } else {
    FUZZ_CHECK(!decoded.error().empty());
  }

  const veltrano::ByteView bytes(data, size);
  const auto again = veltrano::base64_decode(veltrano::base64_encode(bytes));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(veltrano::Bytes(bytes.begin(), bytes.end()) == *again);
  return 0;
}
