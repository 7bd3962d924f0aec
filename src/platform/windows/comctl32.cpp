/*
 * Shows a task dialog through a function looked up at run time, so the program still starts where
 * comctl32 lacks it. The portable config is translated into the Win32 structure, whose pointers
 * borrow the config's strings, and the id of the pressed button comes back beside the HRESULT.
 */
#include <windows.h>
// windows.h first: commctrl.h uses its types.
#include <commctrl.h>

#include <vector>

#include "platform/os_platform.h"

namespace platform {
namespace {

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// The dialog's window exists only once the call is running, so this callback is the place to raise
// it.
HRESULT CALLBACK make_topmost(HWND window, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  if (notification == TDN_CREATED) SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return S_OK;
}

}  // namespace

Hresult OsConsole::task_dialog_indirect(const TaskDialogConfig& config, std::int32_t* button) {
  *button = 0;
  // The executable's manifest asks for common controls version 6, the first with task dialogs.
  HMODULE comctl32 = LoadLibraryW(L"comctl32.dll");
  if (comctl32 == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  // Null when the loaded version doesn't export the function.
  const auto task_dialog_indirect = reinterpret_cast<TaskDialogIndirectFunction>(
      reinterpret_cast<void*>(GetProcAddress(comctl32, "TaskDialogIndirect")));
  if (task_dialog_indirect == nullptr) return E_NOTIMPL;

  // The strings stay NUL-terminated in `config` for the whole call.
  std::vector<TASKDIALOG_BUTTON> buttons;
  // By reference, because text keeps a pointer into the config; a copied element would leave it
  // dangling.
  for (const TaskDialogButton& b : config.buttons) {
    buttons.push_back({b.id, reinterpret_cast<PCWSTR>(b.text.c_str())});
  }
  TASKDIALOGCONFIG dialog{};
  // The API checks this size to recognise the structure's version.
  dialog.cbSize = sizeof dialog;
  dialog.hwndParent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(config.owner));
  dialog.dwFlags = config.flags;
  dialog.pszWindowTitle = reinterpret_cast<PCWSTR>(config.title.c_str());
  dialog.pszMainInstruction = reinterpret_cast<PCWSTR>(config.main_instruction.c_str());
  dialog.pszContent = reinterpret_cast<PCWSTR>(config.content.c_str());
  dialog.cButtons = static_cast<UINT>(buttons.size());
  dialog.pButtons = buttons.data();
  dialog.nDefaultButton = config.default_button;
  if (config.topmost) dialog.pfCallback = make_topmost;
  // Stays 0 if the dialog fails before a button is chosen. The two null arguments skip the radio
  // button and check box results.
  int pressed = 0;
  const HRESULT result = task_dialog_indirect(&dialog, &pressed, nullptr, nullptr);
  *button = pressed;
  return result;
}

}  // namespace platform
