/*
 * Shuffles a table of the 256 byte values under the key, then XORs the data with bytes drawn from
 * it; the table is local, so each call starts the keystream afresh.
 */
#include "pades/rc4.h"

#include <array>
#include <utility>

namespace veltrano::pades {

Bytes rc4(ByteView key, ByteView data) {
  // Returning here also keeps the modulo by the key size below from dividing by zero.
  if (key.empty()) return Bytes(data.begin(), data.end());
  std::array<std::uint8_t, 256> state{};
  for (std::size_t i = 0; i < state.size(); ++i) state[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < state.size(); ++i) {
    j = static_cast<std::uint8_t>(j + state[i] + key[i % key.size()]);
    std::swap(state[i], state[j]);
  }
  Bytes out(data.size());
  std::uint8_t a = 0;
  std::uint8_t b = 0;
  for (std::size_t n = 0; n < data.size(); ++n) {
    a = static_cast<std::uint8_t>(a + 1);
    b = static_cast<std::uint8_t>(b + state[a]);
    std::swap(state[a], state[b]);
    out[n] = data[n] ^ state[static_cast<std::uint8_t>(state[a] + state[b])];
  }
  return out;
}

}  // namespace veltrano::pades
