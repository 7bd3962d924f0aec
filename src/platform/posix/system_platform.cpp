/*
 * Builds one shared Platform on the first call, after the static parts its constructor takes.
 */
#include "platform/posix/posix_platform.h"

namespace platform {

Platform& system_platform() {
  static posix::PosixConsole console;
  static posix::PosixClock clock;
  static posix::PosixSystemErrors errors;
  static posix::NoCertificateStores certificates;
  static posix::NoKeys keys;
  static Platform platform{console, clock, errors, certificates, keys};
  return platform;
}

}  // namespace platform
