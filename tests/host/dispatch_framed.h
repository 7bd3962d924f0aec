#pragma once

// One request as the browser sends it, through the scripted platform: framed on standard input,
// read and decoded, dispatched to the Windows certificate source over the same platform.

#include <gtest/gtest.h>

#include <string>

#include "certsource/windows/windows_certificate_source.h"
#include "fake_platform.h"
#include "frame_bytes.h"
#include "host/dispatch.h"
#include "protocol/framing.h"
#include "protocol/request_decoder.h"

namespace veltrano {

inline Result<json::Value> dispatch_framed(fake::FakePlatform& fake, const std::string& body) {
  fake.console.set_stdin(frame(body));
  platform::Platform platform = fake.platform();
  auto message = read_message(platform.console);
  EXPECT_TRUE(message.has_value());
  auto request = decode_request(std::move(*message));
  EXPECT_TRUE(request.has_value());
  certsource::WindowsCertificateSource certificates(platform);
  return dispatch_request(std::move(*request), platform, certificates);
}

}  // namespace veltrano
