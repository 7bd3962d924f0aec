/*
 * Wraps the kernel32 calls behind the console, clock and error interfaces. Standard input and
 * output are looked up again on each read or write, so no handle is stored here. Times travel as
 * single 64-bit counts of 100 ns and are split into or joined from FILETIME halves at the API
 * border. Failures come back as return values, with the reason left in the thread's last error.
 */
#include <windows.h>

#include <limits>
#include <string>

#include "platform/os_platform.h"

namespace platform {
namespace {

HANDLE to_handle(RawHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE when it
// fails.
bool is_missing(HANDLE handle) { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }

// ReadFile and WriteFile take a DWORD count.
DWORD clamp_to_dword(std::size_t size) {
  // A larger size is cut to 4294967295, so a single call may cover just part of the buffer;
  // write_stdout loops for the rest.
  return size > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                  : static_cast<DWORD>(size);
}

}  // namespace

// ----- OsConsole ------------------------------------------------------------------------

RawHandle OsConsole::get_std_input_handle() {
  return reinterpret_cast<RawHandle>(GetStdHandle(STD_INPUT_HANDLE));
}

bool OsConsole::get_console_mode(RawHandle handle) {
  // The mode is dropped: the call succeeds for consoles and fails for pipes and files, and that is
  // the answer.
  DWORD mode = 0;
  return GetConsoleMode(to_handle(handle), &mode) != 0;
}

std::uint32_t OsConsole::get_file_type(RawHandle handle) { return GetFileType(to_handle(handle)); }

// The buffer receives a raw FILE_NAME_INFO: a 32-bit length in bytes, then UTF-16 text without a
// terminating NUL.
bool OsConsole::get_file_name_info(RawHandle handle, std::span<std::uint8_t> buffer) {
  return GetFileInformationByHandleEx(to_handle(handle), FileNameInfo, buffer.data(),
                                      clamp_to_dword(buffer.size())) != 0;
}

// ReadFile on the handle itself: raw bytes, no C runtime text mode in between.
std::int64_t OsConsole::read_stdin(std::span<std::uint8_t> buffer) {
  // 0 means end of input and -1 an error. A read may return fewer bytes than asked for, so callers
  // needing a fixed amount must repeat it.
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (is_missing(input)) return 0;
  DWORD count = 0;
  if (ReadFile(input, buffer.data(), clamp_to_dword(buffer.size()), &count, nullptr) == 0) {
    // The browser closed its end of the pipe: that is the end of input.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return count;
}

bool OsConsole::write_stdout(std::span<const std::uint8_t> bytes) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (is_missing(output)) return false;
  while (!bytes.empty()) {
    DWORD count = 0;
    // A write that succeeds with 0 bytes also counts as failure; otherwise the loop would never
    // end.
    if (WriteFile(output, bytes.data(), clamp_to_dword(bytes.size()), &count, nullptr) == 0 || count == 0) {
      return false;
    }
    bytes = bytes.subspan(count);
  }
  return true;
}

// WriteFile keeps nothing back, so there is nothing to flush; FlushFileBuffers on a pipe would
// instead wait until the browser had read everything.
bool OsConsole::flush_stdout() { return true; }

// ----- OsClock --------------------------------------------------------------------------

FileTime OsClock::get_system_time_precise_as_file_time() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return static_cast<FileTime>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

bool OsClock::file_time_to_local_file_time(FileTime utc, FileTime& local) {
  // FILETIME holds the low half first: 0x01D9000012345678 splits into 0x12345678 and 0x01D90000.
  const FILETIME in{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
  FILETIME out{};
  if (FileTimeToLocalFileTime(&in, &out) == 0) return false;
  local = static_cast<FileTime>(out.dwHighDateTime) << 32 | out.dwLowDateTime;
  return true;
}

std::uint64_t OsClock::get_tick_count_64() { return GetTickCount64(); }

bool OsClock::get_process_times(FileTime& creation, FileTime& exit, std::uint64_t& kernel,
                                std::uint64_t& user) {
  // Filled in the order creation, exit, kernel, user. The first two are points in time, the last
  // two durations. The exit time means nothing while the process is still running.
  FILETIME times[4]{};
  if (GetProcessTimes(GetCurrentProcess(), &times[0], &times[1], &times[2], &times[3]) == 0) return false;
  const auto count = [](const FILETIME& time) {
    return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
  };
  creation = count(times[0]);
  exit = count(times[1]);
  kernel = count(times[2]);
  user = count(times[3]);
  return true;
}

// ----- OsErrors (kernel32 part) ---------------------------------------------------

std::uint32_t OsErrors::get_last_error() { return GetLastError(); }

// Copied because LoadLibraryExA needs a terminating NUL, which a view doesn't promise. 0 means the
// load failed.
RawHandle OsErrors::load_library_ex_a(std::string_view name, std::uint32_t flags) {
  const std::string terminated(name);
  return reinterpret_cast<RawHandle>(LoadLibraryExA(terminated.c_str(), nullptr, flags));
}

std::optional<std::u16string> OsErrors::format_message_w(std::uint32_t flags, RawHandle source,
                                                                    std::uint32_t message_id,
                                                                    std::uint32_t language_id) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the "buffer" argument receives a LocalAlloc'ed pointer.
  LPWSTR buffer = nullptr;
  // Characters written, without the terminating NUL; 0 on failure. The size argument of 0 is the
  // minimum to allocate.
  const DWORD count =
      FormatMessageW(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, reinterpret_cast<LPCVOID>(source), message_id,
                     language_id, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::optional<std::u16string> text;
  if (count != 0 && buffer != nullptr) {
    // Copies the text, so the system's buffer can be freed right after.
    text.emplace(reinterpret_cast<const char16_t*>(buffer), count);
  }
  if (buffer != nullptr) LocalFree(buffer);
  return text;
}

}  // namespace platform
