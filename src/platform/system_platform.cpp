/*
 * Assembles the process-wide Platform on first use from seven static parts, each constructed
 * before the Platform that receives it.
 */
#include "platform/os_platform.h"

namespace platform {

Platform& system_platform() {
  static OsConsole console;
  static OsClock clock;
  static OsErrors errors;
  static OsCertificates certificates;
  static OsKeys keys;
  static OsRegistry registry;
  static OsHttp http;
  static Platform platform{console, clock, errors, certificates, keys, registry, http};
  return platform;
}

}  // namespace platform
