#pragma once

#include "certsource/certificate_source.h"
#include "platform/platform.h"

namespace veltrano {

// One process, one request: the launch guard, then read one frame, decode, dispatch, answer
// with one frame. Returns the exit status, which is 0 on every path; success and failure are
// told by the response alone.
int run_host(platform::Platform& platform, certsource::CertificateSource& certificates);

}  // namespace veltrano
