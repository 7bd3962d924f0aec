#include "main/host.h"

// Arguments are ignored: the browser passes its own (the extension's origin, a window handle).
int main() {
  veltrano::run_host(platform::system_platform());
  return 0;
}
