#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace veltrano {

// The message shown when a person starts the host by hand: nine lines joined by CR LF.
inline constexpr std::u16string_view kLaunchGuardText =
    u"Este programa nao abre sozinho.\r\n"
    u"\r\n"
    u"Ele e o componente que o navegador chama na hora de assinar.\r\n"
    u"\r\n"
    u"Para instalar:\r\n"
    u"1) rode o AssinadorVeltranoSetup.exe\r\n"
    u"2) instale a extensao Assinador veltrano no Chrome ou Edge\r\n"
    u"\r\n"
    u"Depois disso, assine direto pela tela do veltrano.";
inline constexpr std::u16string_view kLaunchGuardCaption = u"Assinador veltrano";
inline constexpr std::uint32_t kLaunchGuardStyle = 0x00000040;  // MB_OK | MB_ICONINFORMATION

// True when standard input is an interactive console, or the named pipe behind an MSYS or
// Cygwin pseudo-terminal; false for the browser's pipes and for a missing handle.
bool stdin_is_terminal(platform::Console& console);

// Shows the launch-guard message box (its result is not needed).
void show_launch_guard_message(platform::Console& console);

}  // namespace veltrano
