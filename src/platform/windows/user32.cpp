/*
 * Shows a message box without an owner window and tells whether a window handle still names an
 * existing window.
 */
#include <windows.h>

#include <string>

#include "platform/os_platform.h"

namespace platform {

void OsConsole::message_box(std::u16string_view text, std::u16string_view caption, std::uint32_t style) {
  // MessageBoxW wants NUL-terminated strings.
  const std::u16string text_z(text);
  // Both copies live until MessageBoxW returns, which is when the user closes the box.
  const std::u16string caption_z(caption);
  MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text_z.c_str()),
              reinterpret_cast<LPCWSTR>(caption_z.c_str()), style);
}

bool OsConsole::is_window(WindowHandle window) {
  return IsWindow(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window))) != FALSE;
}

}  // namespace platform
