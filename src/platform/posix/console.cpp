#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "common/utf.h"
#include "platform/os_platform.h"

namespace platform {
namespace {
// Standard input stands for itself as a non-NULL handle value.
constexpr RawHandle kStdinHandle = 1;
}  // namespace

RawHandle OsConsole::get_std_input_handle() { return kStdinHandle; }

// A terminal counts as a console; there are no MSYS or Cygwin pipes to look for.
bool OsConsole::get_console_mode(RawHandle handle) { return handle == kStdinHandle && isatty(0) == 1; }

std::uint32_t OsConsole::get_file_type(RawHandle) { return 0; }  // FILE_TYPE_UNKNOWN

bool OsConsole::get_file_name_info(RawHandle, std::span<std::uint8_t>) { return false; }

// No message box here: the text goes to the terminal.
void OsConsole::message_box(std::u16string_view text, std::u16string_view, std::uint32_t) {
  const std::string utf8 = veltrano::utf16_to_utf8(text) + "\n";
  std::size_t done = 0;
  while (done < utf8.size()) {
    const ssize_t n = ::write(2, utf8.data() + done, utf8.size() - done);
    if (n <= 0 && errno != EINTR) return;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
}

// The Linux host asks through pinentry; there is no task dialog here.
Hresult OsConsole::task_dialog_indirect(const TaskDialogConfig&, std::int32_t* button) {
  *button = 0;
  return static_cast<Hresult>(0x80004001u);  // E_NOTIMPL
}

bool OsConsole::is_window(WindowHandle) { return false; }

std::int64_t OsConsole::read_stdin(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t n = ::read(0, buffer.data(), buffer.size());
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EBADF ? 0 : -1;  // a missing handle counts as the end of input
  }
}

bool OsConsole::write_stdout(std::span<const std::uint8_t> bytes) {
  // A reader that has gone away must make the write fail (EPIPE), not end the process with
  // SIGPIPE: the host ends with status 0 whatever happens to its answer.
  static const bool sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  static_cast<void>(sigpipe_ignored);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool OsConsole::flush_stdout() { return true; }  // writes are unbuffered

}  // namespace platform
