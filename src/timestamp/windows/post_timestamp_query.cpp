// One POST of a time-stamp query through WinHTTP: session, address, connection, request, reply
// status and body, under the policy both transports share (exchange_policy.h). The whole
// exchange gets its time limit: the session's timeouts are the limit, and before each step that
// waits on the server the request's timeouts are cut to what is left. The session follows no
// redirect (WinHTTP follows them by default, except from HTTPS to HTTP).
// WinHttpSetTimeouts' receive timeout does not bound the wait for the reply's headers, which has
// its own option (WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, 90 s unless set): Wine's WinHTTP
// waited 20 s for a server that answered that late.

#include <algorithm>
#include <string>

#include "common/utf.h"
#include "platform/windows_error.h"
#include "timestamp/exchange_policy.h"
#include "timestamp/timestamp_server.h"
#include "timestamp/windows/internet_handle.h"

namespace veltrano::timestamp {
namespace {

using exchange::kMaxReplySize;
using exchange::kTimeLimitMs;
constexpr std::size_t kReadChunk = 16 * 1024;

constexpr std::uint32_t kAccessTypeAutomaticProxy = 4;      // WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
constexpr std::uint32_t kSchemeHttp = 1;                    // INTERNET_SCHEME_HTTP
constexpr std::uint32_t kSchemeHttps = 2;                   // INTERNET_SCHEME_HTTPS
constexpr std::uint32_t kFlagSecure = 0x00800000;           // WINHTTP_FLAG_SECURE
constexpr std::uint32_t kQueryStatusCode = 19;              // WINHTTP_QUERY_STATUS_CODE
constexpr std::uint32_t kOptionReceiveResponseTimeout = 7;  // WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT
constexpr std::uint32_t kOptionRedirectPolicy = 88;         // WINHTTP_OPTION_REDIRECT_POLICY
constexpr std::uint32_t kRedirectPolicyNever = 0;           // WINHTTP_OPTION_REDIRECT_POLICY_NEVER

// WinHTTP's codes (GetLastError) that get words of their own.
constexpr std::uint32_t kErrorTimeout = 12002;          // ERROR_WINHTTP_TIMEOUT
constexpr std::uint32_t kErrorNameNotResolved = 12007;  // ERROR_WINHTTP_NAME_NOT_RESOLVED
constexpr std::uint32_t kErrorCannotConnect = 12029;    // ERROR_WINHTTP_CANNOT_CONNECT
constexpr std::uint32_t kErrorConnectionError = 12030;  // ERROR_WINHTTP_CONNECTION_ERROR

// ERROR_WINHTTP_SECURE_* and the client-certificate request: the TLS handshake or the
// server's certificate failed.
bool is_tls_error(std::uint32_t code) {
  switch (code) {
    case 12037:  // ERROR_WINHTTP_SECURE_CERT_DATE_INVALID
    case 12038:  // ERROR_WINHTTP_SECURE_CERT_CN_INVALID
    case 12044:  // ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED
    case 12045:  // ERROR_WINHTTP_SECURE_INVALID_CA
    case 12057:  // ERROR_WINHTTP_SECURE_CERT_REV_FAILED
    case 12157:  // ERROR_WINHTTP_SECURE_CHANNEL_ERROR
    case 12169:  // ERROR_WINHTTP_SECURE_INVALID_CERT
    case 12170:  // ERROR_WINHTTP_SECURE_CERT_REVOKED
    case 12175:  // ERROR_WINHTTP_SECURE_FAILURE
    case 12179:  // ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE
      return true;
    default:
      return false;
  }
}

// The exchange's clock and the wording of its failures.
class Exchange {
 public:
  explicit Exchange(platform::Platform& platform)
      : platform_(platform), start_(platform.clock.get_tick_count_64()) {}

  void name_server(std::string host) { host_ = std::move(host); }

  // The failure of the WinHTTP call `call`, worded by what went wrong. Call it right after the
  // failed call.
  std::unexpected<HostError> call_failed(std::string_view call) {
    const std::uint32_t code = platform_.errors.get_last_error();
    if (code == kErrorTimeout) return exchange::timed_out();
    // The server, or the system's text, after the shared words.
    if (code == kErrorNameNotResolved) return exchange::not_found(host_);
    if (code == kErrorCannotConnect) return exchange::refused(host_);
    if (code == kErrorConnectionError) return exchange::interrupted(host_);
    const auto hresult = static_cast<platform::Hresult>(code == 0 ? 0 : 0x80070000u | (code & 0xFFFFu));
    const std::string text = platform::windows_error_text(platform::PlatformError(platform_.errors, hresult));
    if (is_tls_error(code)) return exchange::tls_failed(host_ + ": " + text);
    return exchange::communication_failed(std::string(call) + ": " + text);
  }

  // Cuts the request's timeouts to the time left; fails when none is left.
  Result<void> narrow_timeouts(platform::InternetHandle request) {
    const std::uint64_t elapsed = platform_.clock.get_tick_count_64() - start_;
    if (elapsed >= kTimeLimitMs) return exchange::timed_out();
    const int left = static_cast<int>(kTimeLimitMs - elapsed);
    if (!platform_.http.win_http_set_timeouts(request, left, left, left, left))
      return call_failed("WinHttpSetTimeouts");
    if (!platform_.http.win_http_set_option_dword(request, kOptionReceiveResponseTimeout,
                                                  static_cast<std::uint32_t>(left)))
      return call_failed("WinHttpSetOption");
    return {};
  }

 private:
  platform::Platform& platform_;
  std::uint64_t start_;
  std::string host_;
};

// The path and query of the address, without a fragment: what the request line names.
std::u16string object_name(const platform::UrlComponents& parts) {
  std::u16string name = parts.url_path.empty() ? u"/" : parts.url_path;
  name += parts.extra_info.substr(0, parts.extra_info.find(u'#'));
  return name;
}

}  // namespace

Result<Bytes> post_timestamp_query(platform::Platform& platform, const std::string& url, ByteView query) {
  platform::Http& http = platform.http;
  Exchange winhttp(platform);

  if (auto checked = exchange::check_address(url); !checked) return std::unexpected(checked.error());
  // WinHTTP's reading of the address must agree with the check's.
  platform::UrlComponents parts;
  if (!http.win_http_crack_url(utf8_to_utf16(url), 0, &parts) ||
      (parts.scheme != kSchemeHttp && parts.scheme != kSchemeHttps) || parts.host_name.empty()) {
    return exchange::invalid_address(url);
  }
  if (!parts.user_name.empty() || !parts.password.empty()) return exchange::credentials_in_address();
  winhttp.name_server(utf16_to_utf8(parts.host_name) + ":" + std::to_string(parts.port));

  const InternetHandle session(
      http, http.win_http_open(utf8_to_utf16(exchange::kUserAgent), kAccessTypeAutomaticProxy, 0));
  if (!session) return winhttp.call_failed("WinHttpOpen");
  const int limit = static_cast<int>(kTimeLimitMs);
  if (!http.win_http_set_timeouts(session.get(), limit, limit, limit, limit))
    return winhttp.call_failed("WinHttpSetTimeouts");
  if (!http.win_http_set_option_dword(session.get(), kOptionRedirectPolicy, kRedirectPolicyNever))
    return winhttp.call_failed("WinHttpSetOption");

  const InternetHandle connection(http, http.win_http_connect(session.get(), parts.host_name, parts.port));
  if (!connection) return winhttp.call_failed("WinHttpConnect");
  const InternetHandle request(http,
                               http.win_http_open_request(connection.get(), u"POST", object_name(parts),
                                                          parts.scheme == kSchemeHttps ? kFlagSecure : 0));
  if (!request) return winhttp.call_failed("WinHttpOpenRequest");

  if (auto narrowed = winhttp.narrow_timeouts(request.get()); !narrowed)
    return std::unexpected(narrowed.error());
  const std::u16string headers = u"Content-Type: " + utf8_to_utf16(exchange::kContentType) + u"\r\n";
  if (!http.win_http_send_request(request.get(), headers, query))
    return winhttp.call_failed("WinHttpSendRequest");
  if (auto narrowed = winhttp.narrow_timeouts(request.get()); !narrowed)
    return std::unexpected(narrowed.error());
  if (!http.win_http_receive_response(request.get())) return winhttp.call_failed("WinHttpReceiveResponse");

  std::uint32_t status = 0;
  if (!http.win_http_query_headers_number(request.get(), kQueryStatusCode, &status))
    return winhttp.call_failed("WinHttpQueryHeaders");
  if (status != 200) return exchange::http_status(status);

  // One byte beyond the limit is enough to know that the reply is too large.
  Bytes reply;
  while (true) {
    if (auto narrowed = winhttp.narrow_timeouts(request.get()); !narrowed)
      return std::unexpected(narrowed.error());
    const std::size_t offset = reply.size();
    reply.resize(offset + std::min(kReadChunk, kMaxReplySize + 1 - offset));
    std::uint32_t read = 0;
    if (!http.win_http_read_data(request.get(), std::span(reply).subspan(offset), &read))
      return winhttp.call_failed("WinHttpReadData");
    reply.resize(offset + std::min<std::size_t>(read, reply.size() - offset));
    if (read == 0) break;
    if (reply.size() > kMaxReplySize) return exchange::reply_too_large();
  }
  return reply;
}

}  // namespace veltrano::timestamp
