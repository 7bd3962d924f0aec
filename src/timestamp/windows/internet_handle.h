#pragma once

#include <utility>

#include "platform/platform.h"

namespace veltrano::timestamp {

// A WinHTTP handle (session, connection or request), closed once when dropped; a failure to
// close is of no use to anyone.
class InternetHandle {
 public:
  InternetHandle(platform::Http& http, platform::InternetHandle handle) : http_(http), handle_(handle) {}
  ~InternetHandle() {
    if (handle_ != platform::InternetHandle{0}) http_.win_http_close_handle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;

  platform::InternetHandle get() const { return handle_; }
  explicit operator bool() const { return handle_ != platform::InternetHandle{0}; }

 private:
  platform::Http& http_;
  platform::InternetHandle handle_;
};

}  // namespace veltrano::timestamp
