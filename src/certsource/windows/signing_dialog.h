#pragma once

// The question the Windows host asks before a key signs: a task dialog in front of the browser
// window that started the host, with "Assinar" and "Cancelar" (the default, so that a stray Enter
// never signs; Escape and the window's close button cancel too).

#include <span>
#include <string>

#include "common/host_error.h"
#include "platform/platform.h"

namespace veltrano::certsource {

// The id of the "Assinar" button; "Cancelar" is IDCANCEL.
inline constexpr std::int32_t kSignButtonId = 100;
inline constexpr std::int32_t kIdCancel = 2;

// The browser window that Chrome and Edge name with --parent-window=<HWND in decimal>; 0 when the
// arguments name none (Firefox) or a value that is no window handle.
platform::WindowHandle parent_window(std::span<const std::string> arguments);

// Shows `question` (confirmation_text) owned by `owner`, or top-most without one (or when
// `owner` is no window). {} when the
// user chose "Assinar"; CANCELLED kCancelledByUser for any other answer; SIGN_FAILED when no
// dialog could be shown: nothing is signed without the user's answer.
Result<void> ask_signing_confirmation(platform::Platform& platform, platform::WindowHandle owner,
                                      const std::string& question);

}  // namespace veltrano::certsource
