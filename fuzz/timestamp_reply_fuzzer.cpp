// A time-stamp server's reply on arbitrary bytes: the checks end in a SIGN_FAILED error or give
// the token, which is then the reply's last element, whole and unchanged, and fits in the CMS.
// The imprint and nonce are those of the seed corpus (tests/timestamp/fixtures).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "sign/der.h"
#include "sign/timestamp_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const veltrano::ByteView reply(data, size);
  veltrano::sign::MessageImprint imprint;
  imprint.fill(0x11);
  const std::array<std::uint8_t, 8> nonce{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  const auto token = veltrano::sign::timestamp_token_from_reply(reply, imprint, nonce);
  if (!token) {
    FUZZ_CHECK(token.error().code == veltrano::kSignFailed);
    FUZZ_CHECK(!token.error().message.empty());
    return 0;
  }
  FUZZ_CHECK(!token->empty() && token->size() < size);
  FUZZ_CHECK(
      std::equal(token->begin(), token->end(), reply.end() - static_cast<std::ptrdiff_t>(token->size())));
  veltrano::sign::DerReader reader(*token);
  FUZZ_CHECK(reader.read(veltrano::sign::tags::sequence).has_value());
  FUZZ_CHECK(reader.at_end());
  return 0;
}
