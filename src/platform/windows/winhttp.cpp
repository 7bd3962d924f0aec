// HTTP client calls (winhttp), one call each.

#include <windows.h>
#include <winhttp.h>

#include <string>

#include "platform/os_platform.h"

namespace platform {
namespace {

HINTERNET to_hinternet(InternetHandle handle) { return reinterpret_cast<HINTERNET>(handle); }
InternetHandle from_hinternet(HINTERNET handle) {
  return InternetHandle{reinterpret_cast<std::uintptr_t>(handle)};
}
LPCWSTR wide(const std::u16string& text) { return reinterpret_cast<LPCWSTR>(text.c_str()); }

// A component that WinHttpCrackUrl pointed into the address (pointer and length, not terminated).
std::u16string component(LPCWSTR text, DWORD length) {
  // An absent component and an empty one both become an empty string.
  if (text == nullptr || length == 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

}  // namespace

// No proxy name or bypass list is passed, so `access_type` must be one that needs none. A failed
// open gives the zero handle, as do the connect and open-request calls below.
InternetHandle OsHttp::win_http_open(std::u16string_view user_agent, std::uint32_t access_type,
                                     std::uint32_t flags) {
  const std::u16string agent(user_agent);
  return from_hinternet(
      WinHttpOpen(wide(agent), access_type, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, flags));
}

// The limits are in milliseconds and are inherited by handles created later from a session handle.
bool OsHttp::win_http_set_timeouts(InternetHandle handle, int resolve_timeout, int connect_timeout,
                                   int send_timeout, int receive_timeout) {
  return WinHttpSetTimeouts(to_hinternet(handle), resolve_timeout, connect_timeout, send_timeout,
                            receive_timeout) != FALSE;
}

// Suits only options whose value is a DWORD, since WinHTTP is told the size of the data.
bool OsHttp::win_http_set_option_dword(InternetHandle handle, std::uint32_t option, std::uint32_t value) {
  DWORD data = value;
  return WinHttpSetOption(to_hinternet(handle), option, &data, sizeof data) != FALSE;
}

// Every component's length set to -1 with no buffer: the call points into the address itself.
bool OsHttp::win_http_crack_url(std::u16string_view url, std::uint32_t flags, UrlComponents* components) {
  // The cracked parts point into this copy, so component() has to copy each of them before the
  // method returns.
  const std::u16string address(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUserNameLength = static_cast<DWORD>(-1);
  parts.dwPasswordLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (WinHttpCrackUrl(wide(address), static_cast<DWORD>(address.size()), flags, &parts) == FALSE)
    return false;
  // The scheme is passed on as WinHTTP's number, not as text. A failed call returns earlier,
  // leaving `components` untouched.
  components->scheme = static_cast<std::uint32_t>(parts.nScheme);
  components->host_name = component(parts.lpszHostName, parts.dwHostNameLength);
  // When the address names no port, WinHTTP fills in the scheme's default, 80 or 443.
  components->port = parts.nPort;
  components->user_name = component(parts.lpszUserName, parts.dwUserNameLength);
  components->password = component(parts.lpszPassword, parts.dwPasswordLength);
  // The path and the query are stored apart: "/a?b=1" gives "/a" here and "?b=1", question mark
  // included, in extra_info. A request needs both joined again.
  components->url_path = component(parts.lpszUrlPath, parts.dwUrlPathLength);
  components->extra_info = component(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  return true;
}

// Records only the target host and port; network traffic starts when a request is sent. The
// session must stay open while the connection is in use.
InternetHandle OsHttp::win_http_connect(InternetHandle session, std::u16string_view server_name,
                                        std::uint16_t port) {
  const std::u16string server(server_name);
  return from_hinternet(WinHttpConnect(to_hinternet(session), wide(server), port, 0));
}

// The null version selects HTTP/1.1. TLS is used only if `flags` contains WINHTTP_FLAG_SECURE; the
// port alone does not turn it on.
InternetHandle OsHttp::win_http_open_request(InternetHandle connection, std::u16string_view verb,
                                             std::u16string_view object_name, std::uint32_t flags) {
  const std::u16string method(verb);
  const std::u16string object(object_name);
  return from_hinternet(WinHttpOpenRequest(to_hinternet(connection), wide(method), wide(object), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
}

bool OsHttp::win_http_send_request(InternetHandle request, std::u16string_view headers,
                                   std::span<const std::uint8_t> body) {
  const std::u16string header_text(headers);
  // The call takes the body as a non-const pointer but only reads it.
  LPVOID data = const_cast<std::uint8_t*>(body.data());
  const auto length = static_cast<DWORD>(body.size());
  // The same length is given twice, as the data sent now and as the total, so the whole body goes
  // out with this call and nothing may be added with WinHttpWriteData.
  return WinHttpSendRequest(to_hinternet(request), wide(header_text), static_cast<DWORD>(header_text.size()),
                            data, length, length, 0) != FALSE;
}

// Has to succeed after win_http_send_request before the headers or the body can be read.
bool OsHttp::win_http_receive_response(InternetHandle request) {
  return WinHttpReceiveResponse(to_hinternet(request), nullptr) != FALSE;
}

bool OsHttp::win_http_query_headers_number(InternetHandle request, std::uint32_t info_level,
                                           std::uint32_t* value) {
  DWORD number = 0;
  DWORD size = sizeof number;
  // The number flag makes WinHTTP convert the header's text, such as a status code, into a DWORD.
  // The caller gives `info_level` without a type flag.
  const BOOL ok = WinHttpQueryHeaders(to_hinternet(request), info_level | WINHTTP_QUERY_FLAG_NUMBER,
                                      WINHTTP_HEADER_NAME_BY_INDEX, &number, &size, WINHTTP_NO_HEADER_INDEX);
  *value = number;
  return ok != FALSE;
}

// One call may deliver less than the buffer holds. Success with a `read` of 0 marks the end of the
// body, so callers must check both results.
bool OsHttp::win_http_read_data(InternetHandle request, std::span<std::uint8_t> buffer, std::uint32_t* read) {
  DWORD count = 0;
  const BOOL ok =
      WinHttpReadData(to_hinternet(request), buffer.data(), static_cast<DWORD>(buffer.size()), &count);
  *read = count;
  return ok != FALSE;
}

// Session, connection and request handles each need their own close.
bool OsHttp::win_http_close_handle(InternetHandle handle) {
  return WinHttpCloseHandle(to_hinternet(handle)) != FALSE;
}

}  // namespace platform
