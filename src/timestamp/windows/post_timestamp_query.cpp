// One POST of a time-stamp query through WinHTTP: session, address, connection, request, reply
// status and body. The whole exchange gets 15 seconds: the session's timeouts are 15 s, and
// before each step that waits on the server the request's timeouts are cut to what is left.
// WinHttpSetTimeouts' receive timeout does not bound the wait for the reply's headers, which has
// its own option (WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, 90 s unless set): Wine's WinHTTP
// waited 20 s for a server that answered that late.

#include <algorithm>
#include <string>

#include "common/utf.h"
#include "platform/windows_error.h"
#include "timestamp/timestamp_server.h"
#include "timestamp/windows/internet_handle.h"

namespace veltrano::timestamp {
namespace {

constexpr std::uint64_t kTimeLimitMs = 15'000;
constexpr std::size_t kMaxReplySize = 64 * 1024;
constexpr std::size_t kReadChunk = 16 * 1024;

constexpr std::u16string_view kUserAgent = u"veltrano_webpki_host";
constexpr std::u16string_view kHeaders = u"Content-Type: application/timestamp-query\r\n";
constexpr std::uint32_t kAccessTypeAutomaticProxy = 4;      // WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
constexpr std::uint32_t kSchemeHttp = 1;                    // INTERNET_SCHEME_HTTP
constexpr std::uint32_t kSchemeHttps = 2;                   // INTERNET_SCHEME_HTTPS
constexpr std::uint32_t kFlagSecure = 0x00800000;           // WINHTTP_FLAG_SECURE
constexpr std::uint32_t kQueryStatusCode = 19;              // WINHTTP_QUERY_STATUS_CODE
constexpr std::uint32_t kOptionReceiveResponseTimeout = 7;  // WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT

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

std::unexpected<HostError> timed_out() {
  return sign_failed("o servidor de carimbo do tempo não respondeu em 15 segundos");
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
    if (code == kErrorTimeout) return timed_out();
    // The same words as the Linux host's, with the server or the system's text after them.
    const std::string server = "o servidor de carimbo do tempo ";
    if (code == kErrorNameNotResolved)
      return sign_failed(server + "não foi encontrado (nome desconhecido): " + host_);
    if (code == kErrorCannotConnect)
      return sign_failed(server + "recusou a conexão ou não está acessível: " + host_);
    if (code == kErrorConnectionError) return sign_failed(server + "interrompeu a conexão: " + host_);
    const auto hresult = static_cast<platform::Hresult>(code == 0 ? 0 : 0x80070000u | (code & 0xFFFFu));
    const std::string text = platform::windows_error_text(platform::PlatformError(platform_.errors, hresult));
    if (is_tls_error(code))
      return sign_failed(server + "falhou na conexão segura (TLS): " + host_ + ": " + text);
    return sign_failed("falha na comunicação com o servidor de carimbo do tempo: " + std::string(call) +
                       ": " + text);
  }

  // Cuts the request's timeouts to the time left; fails when none is left.
  Result<void> narrow_timeouts(platform::InternetHandle request) {
    const std::uint64_t elapsed = platform_.clock.get_tick_count_64() - start_;
    if (elapsed >= kTimeLimitMs) return timed_out();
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
  Exchange exchange(platform);

  platform::UrlComponents parts;
  if (!http.win_http_crack_url(utf8_to_utf16(url), 0, &parts) ||
      (parts.scheme != kSchemeHttp && parts.scheme != kSchemeHttps) || parts.host_name.empty()) {
    return sign_failed("o endereço do servidor de carimbo do tempo não é válido: " + url);
  }
  if (!parts.user_name.empty() || !parts.password.empty())
    return sign_failed("o endereço do servidor de carimbo do tempo não pode conter usuário e senha");
  exchange.name_server(utf16_to_utf8(parts.host_name) + ":" + std::to_string(parts.port));

  const InternetHandle session(http, http.win_http_open(kUserAgent, kAccessTypeAutomaticProxy, 0));
  if (!session) return exchange.call_failed("WinHttpOpen");
  const int limit = static_cast<int>(kTimeLimitMs);
  if (!http.win_http_set_timeouts(session.get(), limit, limit, limit, limit))
    return exchange.call_failed("WinHttpSetTimeouts");

  const InternetHandle connection(http, http.win_http_connect(session.get(), parts.host_name, parts.port));
  if (!connection) return exchange.call_failed("WinHttpConnect");
  const InternetHandle request(http,
                               http.win_http_open_request(connection.get(), u"POST", object_name(parts),
                                                          parts.scheme == kSchemeHttps ? kFlagSecure : 0));
  if (!request) return exchange.call_failed("WinHttpOpenRequest");

  if (auto narrowed = exchange.narrow_timeouts(request.get()); !narrowed)
    return std::unexpected(narrowed.error());
  if (!http.win_http_send_request(request.get(), kHeaders, query))
    return exchange.call_failed("WinHttpSendRequest");
  if (auto narrowed = exchange.narrow_timeouts(request.get()); !narrowed)
    return std::unexpected(narrowed.error());
  if (!http.win_http_receive_response(request.get())) return exchange.call_failed("WinHttpReceiveResponse");

  std::uint32_t status = 0;
  if (!http.win_http_query_headers_number(request.get(), kQueryStatusCode, &status))
    return exchange.call_failed("WinHttpQueryHeaders");
  if (status != 200)
    return sign_failed("o servidor de carimbo do tempo respondeu HTTP " + std::to_string(status));

  // One byte beyond the limit is enough to know that the reply is too large.
  Bytes reply;
  while (true) {
    if (auto narrowed = exchange.narrow_timeouts(request.get()); !narrowed)
      return std::unexpected(narrowed.error());
    const std::size_t offset = reply.size();
    reply.resize(offset + std::min(kReadChunk, kMaxReplySize + 1 - offset));
    std::uint32_t read = 0;
    if (!http.win_http_read_data(request.get(), std::span(reply).subspan(offset), &read))
      return exchange.call_failed("WinHttpReadData");
    reply.resize(offset + std::min<std::size_t>(read, reply.size() - offset));
    if (read == 0) break;
    if (reply.size() > kMaxReplySize)
      return sign_failed("o servidor de carimbo do tempo respondeu com mais de 64 KiB");
  }
  return reply;
}

}  // namespace veltrano::timestamp
