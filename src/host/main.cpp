#include "host/host.h"

// Arguments are ignored: the browser passes its own (the extension's origin, a window handle).
int main() {
  platform::Platform& platform = platform::system_platform();
  const auto certificates = veltrano::certsource::make_system_certificate_source(platform);
  veltrano::run_host(platform, *certificates);
  return 0;
}
