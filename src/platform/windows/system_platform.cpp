/*
 * Builds the Windows services and the Platform that joins them on first use, then returns that
 * same object on later calls.
 */
#include "platform/windows/windows_platform.h"

namespace platform {

Platform& system_platform() {
  static windows::WindowsConsole console;
  static windows::WindowsClock clock;
  static windows::WindowsSystemErrors errors;
  static windows::WindowsCertificates certificates;
  static windows::WindowsKeys keys;
  static Platform platform{console, clock, errors, certificates, keys};
  return platform;
}

}  // namespace platform
