#include <string>
#include <vector>

#include "host/host.h"

// The browser passes arguments of its own: the extension's origin (Chromium, and a window handle
// on Windows), or the manifest's path and the add-on's ID (Firefox). Only the certificate
// source looks at them, to read the starting browser's certificates first.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  platform::Platform& platform = platform::system_platform();
  const auto certificates = veltrano::certsource::make_system_certificate_source(platform, arguments);
  veltrano::run_host(platform, *certificates);
  return 0;
}
