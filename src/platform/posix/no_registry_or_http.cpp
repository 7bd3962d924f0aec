// The native Linux host has no registry and reaches servers through its own HTTP client
// (src/timestamp/linux): every value is missing and every WinHTTP call fails.

#include "platform/os_platform.h"

namespace platform {
namespace {
constexpr std::int32_t kErrorFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
}  // namespace

// Both registry roots get the same answer. Type, data and size are left unwritten, so a caller
// that asks for the size first must check the status before allocating from it.
std::int32_t OsRegistry::reg_get_value_w(RegistryRoot, std::u16string_view, std::u16string_view,
                                         std::uint32_t, std::uint32_t*, void*, std::uint32_t*) {
  return kErrorFileNotFound;
}

// GetLastError() answers ERROR_NOT_SUPPORTED (no_certificate_stores.cpp).
InternetHandle OsHttp::win_http_open(std::u16string_view, std::uint32_t, std::uint32_t) {
  // A caller that tests the session handle stops here; the later calls refuse whatever handle they
  // are given.
  return InternetHandle{0};
}
bool OsHttp::win_http_set_timeouts(InternetHandle, int, int, int, int) { return false; }
bool OsHttp::win_http_set_option_dword(InternetHandle, std::uint32_t, std::uint32_t) { return false; }
// The components are not filled in, so they hold only what the caller set.
bool OsHttp::win_http_crack_url(std::u16string_view, std::uint32_t, UrlComponents*) { return false; }
InternetHandle OsHttp::win_http_connect(InternetHandle, std::u16string_view, std::uint16_t) {
  return InternetHandle{0};
}
InternetHandle OsHttp::win_http_open_request(InternetHandle, std::u16string_view, std::u16string_view,
                                             std::uint32_t) {
  return InternetHandle{0};
}
bool OsHttp::win_http_send_request(InternetHandle, std::u16string_view, std::span<const std::uint8_t>) {
  return false;
}
bool OsHttp::win_http_receive_response(InternetHandle) { return false; }
// The number is left unwritten.
bool OsHttp::win_http_query_headers_number(InternetHandle, std::uint32_t, std::uint32_t*) { return false; }
// The count is zeroed even though the call fails, so code that adds it up sees no bytes; the
// pointer must not be null.
bool OsHttp::win_http_read_data(InternetHandle, std::span<std::uint8_t>, std::uint32_t* read) {
  *read = 0;
  return false;
}
bool OsHttp::win_http_close_handle(InternetHandle) { return false; }

}  // namespace platform
