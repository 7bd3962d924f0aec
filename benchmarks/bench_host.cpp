// The host as a process, natively, with a certificate store that holds the test signer and a
// key that signs in software: what the Windows host does on a signPdf, measured whole (wall
// time, peak memory) without Windows. Reads the frame on standard input like the real host.

#include "certsource/windows/windows_certificate_source.h"
#include "host/host.h"
#include "platform/os_platform.h"
#include "software_signing.h"

int main() {
  platform::OsConsole console;
  veltrano::bench::SoftwareSigning signing(console);
  platform::Platform platform = signing.platform();
  veltrano::certsource::WindowsCertificateSource certificates(platform);
  return veltrano::run_host(platform, certificates);
}
