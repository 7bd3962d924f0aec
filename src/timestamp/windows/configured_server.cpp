// Where a Windows installation names its time-stamp server: the value TimestampUrl (REG_SZ)
// under HKCU\Software\Veltrano\Assinador, else under the same key in HKLM. The first of the two
// that names a server decides, so a user's own address overrides the machine's; a value that is
// no http:// or https:// address (or not a REG_SZ, or unreadable) counts as none there, and the
// next place is read, as the Linux host reads its configuration files.

#include <string>

#include "common/utf.h"
#include "timestamp/server_address.h"
#include "timestamp/timestamp_server.h"

namespace veltrano::timestamp {
namespace {

constexpr std::u16string_view kKey = u"Software\\Veltrano\\Assinador";
constexpr std::u16string_view kValue = u"TimestampUrl";
// RRF_RT_REG_SZ | RRF_NOEXPAND: REG_SZ only. Without RRF_NOEXPAND, RegGetValueW expands a
// REG_EXPAND_SZ and answers it as a REG_SZ, which would make it count.
constexpr std::uint32_t kRrfRtRegSzNoExpand = 0x00000002 | 0x10000000;
constexpr std::int32_t kErrorSuccess = 0;
constexpr std::uint32_t kRegSz = 1;
// An address longer than this is not one anybody typed; the value is then ignored.
constexpr std::uint32_t kMaxValueBytes = 8192;

// The value under `root` as text, or nullopt when it is missing, not a REG_SZ, too long or
// unreadable.
std::optional<std::u16string> read_value(platform::Registry& registry, platform::RegistryRoot root) {
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  if (registry.reg_get_value_w(root, kKey, kValue, kRrfRtRegSzNoExpand, &type, nullptr, &size) !=
          kErrorSuccess ||
      type != kRegSz || size > kMaxValueBytes) {
    return std::nullopt;
  }
  std::u16string text(size / 2 + 1, u'\0');
  std::uint32_t length = static_cast<std::uint32_t>(text.size() * 2);
  if (registry.reg_get_value_w(root, kKey, kValue, kRrfRtRegSzNoExpand, &type, text.data(), &length) !=
          kErrorSuccess ||
      type != kRegSz) {
    return std::nullopt;
  }
  // RegGetValueW counts the terminator it guarantees.
  text.resize(std::min<std::size_t>(length / 2, text.size()));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> configured_server(platform::Platform& platform) {
  for (const auto root : {platform::RegistryRoot::current_user, platform::RegistryRoot::local_machine}) {
    const std::optional<std::u16string> value = read_value(platform.registry, root);
    if (!value) continue;
    std::string address = trimmed(utf16_to_utf8(*value));
    if (is_server_address(address)) return address;
  }
  return std::nullopt;
}

}  // namespace veltrano::timestamp
