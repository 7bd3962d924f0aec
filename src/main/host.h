#pragma once

#include "platform/platform.h"

namespace veltrano {

// One process, one request: the launch guard, then read one frame, decode, dispatch, answer
// with one frame. Returns the exit status, which is 0 on every path; success and failure are
// told by the response alone.
int run_host(platform::Platform& platform);

}  // namespace veltrano
