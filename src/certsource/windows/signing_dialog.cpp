#include "certsource/windows/signing_dialog.h"

#include <charconv>
#include <string_view>

#include "certsource/signing_confirmation.h"
#include "common/utf.h"
#include "platform/windows_error.h"

namespace veltrano::certsource {
namespace {

constexpr std::uint32_t kAllowDialogCancellation = 0x0008;   // TDF_ALLOW_DIALOG_CANCELLATION
constexpr std::uint32_t kPositionRelativeToWindow = 0x1000;  // TDF_POSITION_RELATIVE_TO_WINDOW
constexpr std::string_view kParentWindowArgument = "--parent-window=";

}  // namespace

platform::WindowHandle parent_window(std::span<const std::string> arguments) {
  for (const std::string& argument : arguments) {
    if (!argument.starts_with(kParentWindowArgument)) continue;
    const std::string_view digits = std::string_view(argument).substr(kParentWindowArgument.size());
    platform::WindowHandle window = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), window);
    if (error != std::errc{} || end != digits.data() + digits.size()) return 0;
    return window;
  }
  return 0;
}

Result<void> ask_signing_confirmation(platform::Platform& platform, platform::WindowHandle owner,
                                      const std::string& question) {
  // A browser window that is gone (or a handle that names none) cannot hold the question.
  if (owner != 0 && !platform.console.is_window(owner)) owner = 0;
  platform::TaskDialogConfig dialog;
  dialog.owner = owner;
  dialog.flags = kAllowDialogCancellation | (owner != 0 ? kPositionRelativeToWindow : 0);
  dialog.title = utf8_to_utf16(kConfirmationTitle);
  dialog.main_instruction = u"Confirmar a assinatura digital";
  dialog.content = utf8_to_utf16(question);
  dialog.buttons = {{kSignButtonId, utf8_to_utf16(kConfirmButton)},
                    {kIdCancel, utf8_to_utf16(kCancelButton)}};
  dialog.default_button = kIdCancel;
  dialog.topmost = owner == 0;
  std::int32_t pressed = 0;
  platform::Hresult status = platform.console.task_dialog_indirect(dialog, &pressed);
  // A browser window gone meanwhile (or a handle that names none) must not keep the question
  // from being asked: it is asked again, in front of everything.
  if (status < 0 && owner != 0) {
    dialog.owner = 0;
    dialog.flags = kAllowDialogCancellation;
    dialog.topmost = true;
    status = platform.console.task_dialog_indirect(dialog, &pressed);
  }
  if (status < 0) {
    return sign_failed(
        "não foi possível pedir a confirmação da assinatura: " +
        platform::windows_error_text(platform::status_platform_error(platform.errors, status)));
  }
  if (pressed != kSignButtonId) return fail(kCancelled, kCancelledByUser);
  return {};
}

}  // namespace veltrano::certsource
