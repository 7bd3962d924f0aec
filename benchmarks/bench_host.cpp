// The host as a process, natively, with a certificate store that holds the test signer and a
// key that signs in software: what the Windows host does on a signPdf, measured whole (wall
// time, peak memory) without Windows. Reads the frame on standard input like the real host; the
// signing confirmation is answered at once.

#include "answering_console.h"
#include "certsource/windows/windows_certificate_source.h"
#include "host/host.h"
#include "platform/os_platform.h"
#include "software_signing.h"

int main() {
  platform::OsConsole process_console;
  veltrano::bench::AnsweringConsole console(process_console);
  veltrano::bench::SoftwareSigning signing(console);
  platform::Platform platform = signing.platform();
  veltrano::certsource::WindowsCertificateSource certificates(platform);
  return veltrano::run_host(platform, certificates);
}
