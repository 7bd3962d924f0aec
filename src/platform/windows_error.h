#pragma once

// The failure of one Windows call and its text: the system's (or COM's) message followed by the
// code as "(0xXXXXXXXX)".

#include <string>

#include "platform/platform.h"

namespace platform {

// The code of a call that failed without leaving an error code.
inline constexpr platform::Hresult kSOkMarker = 0;

// The failure of one Windows call: a 32-bit HRESULT and, for calls that return an HRESULT or a
// CNG status, the COM error information current at that moment. Owns that information and
// releases it when dropped.
class PlatformError {
 public:
  PlatformError(platform::SystemErrors& errors, platform::Hresult code,
                platform::ErrorInfoHandle info = platform::ErrorInfoHandle{0});
  ~PlatformError();
  PlatformError(PlatformError&& other) noexcept;
  PlatformError& operator=(PlatformError&& other) noexcept;
  PlatformError(const PlatformError&) = delete;
  PlatformError& operator=(const PlatformError&) = delete;

  platform::Hresult code() const { return code_; }
  platform::ErrorInfoHandle error_info() const { return info_; }
  platform::SystemErrors& errors() const { return *errors_; }

 private:
  void release();

  platform::SystemErrors* errors_;
  platform::Hresult code_;
  platform::ErrorInfoHandle info_;
};

// GetLastError() as an HRESULT: positive values become 0x8007xxxx, values that are already
// HRESULTs stay, 0 becomes the S_OK marker. Call it right after the failed BOOL call.
platform::Hresult hresult_from_last_error(platform::SystemErrors& errors);

// The error of a BOOL call that returned FALSE.
PlatformError last_platform_error(platform::SystemErrors& errors);

// The error of a call whose HRESULT or CNG status was negative, with the COM error information.
PlatformError status_platform_error(platform::SystemErrors& errors, platform::Hresult status);

// "M (0xXXXXXXXX)" with the message M, or the code alone when there is no message.
std::string windows_error_text(const PlatformError& error);

}  // namespace platform
