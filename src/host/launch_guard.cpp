/*
 * Decides whether standard input is a person's terminal and shows the message for that case. A
 * real console is recognised by its mode; a pipe needs a second look at its name, because MSYS and
 * Cygwin terminals are pipes too. Any query that fails counts as not a terminal.
 */
#include "host/launch_guard.h"

#include <array>
#include <cstring>
#include <string>

#include "common/utf.h"

namespace veltrano {
namespace {

constexpr std::uint32_t kFileTypePipe = 3;  // FILE_TYPE_PIPE

// FILE_NAME_INFO: a 32-bit FileNameLength in bytes, then room for 260 UTF-16 code units.
constexpr std::size_t kFileNameInfoSize = 524;
// The name starts at byte 4, and 521 / 2 rounds down to 260 units, so the last byte read is 5 + 2
// * 259 = 523, still inside the buffer.
constexpr std::uint32_t kMaxFileNameLength = 521;

// MSYS and Cygwin terminals are named pipes such as
// \msys-1888ae32e00d56aa-pty0-from-master or \cygwin-e022582115c10879-pty1-to-master.
bool is_pty_pipe_name(std::string_view name) {
  const std::size_t slash = name.rfind('\\');
  // Only the part after the last backslash is tested; a name without one is tested whole.
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const bool prefixed = last.starts_with("msys-") || last.starts_with("cygwin-");
  return prefixed && last.find("-pty") != std::string_view::npos;
}

}  // namespace

bool stdin_is_terminal(platform::Console& console) {
  const platform::RawHandle handle = console.get_std_input_handle();
  if (handle == 0 || handle == platform::kInvalidHandleValue) return false;
  if (console.get_console_mode(handle)) return true;
  if (console.get_file_type(handle) != kFileTypePipe) return false;

  alignas(std::uint32_t) std::array<std::uint8_t, kFileNameInfoSize> info{};
  if (!console.get_file_name_info(handle, info)) return false;
  std::uint32_t name_length = 0;
  std::memcpy(&name_length, info.data(), sizeof name_length);  // little-endian, as Windows is
  if (name_length > kMaxFileNameLength) return false;

  std::u16string name(name_length / 2, u'\0');
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Joins two bytes, low one first; the shift binds tighter than the OR.
    name[i] = static_cast<char16_t>(info[4 + 2 * i] | info[5 + 2 * i] << 8);
  }
  return is_pty_pipe_name(utf16_to_utf8(name));
}

void show_launch_guard_message(platform::Console& console) {
  console.message_box(kLaunchGuardText, kLaunchGuardCaption, kLaunchGuardStyle);
}

}  // namespace veltrano
