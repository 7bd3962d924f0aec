// The one HTTP exchange the Linux host makes: a time-stamp query posted with libcurl, on the
// system's trusted roots for HTTPS, under the policy both transports share (exchange_policy.h):
// http and https only, no redirect followed, the time limit for the whole exchange.

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>

#include "timestamp/exchange_policy.h"
#include "timestamp/timestamp_server.h"

namespace veltrano::timestamp {
namespace {

// Handed to append_reply through CURLOPT_WRITEDATA. `too_large` records why the transfer was
// stopped, which libcurl's own code does not tell.
struct ReplyBody {
  Bytes bytes;
  bool too_large = false;
};

// libcurl calls this once for each piece of the body, so the limit is on the sum of the pieces.
std::size_t append_reply(char* data, std::size_t size, std::size_t count, void* user) {
  auto* reply = static_cast<ReplyBody*>(user);
  std::size_t total = size * count;
  // Written as a subtraction from the limit, which cannot wrap because the kept bytes never exceed
  // it. With 65000 bytes kept, a piece of 536 is taken and one of 537 refused.
  if (total > exchange::kMaxReplySize - reply->bytes.size()) {
    reply->too_large = true;
    return 0;  // libcurl stops with CURLE_WRITE_ERROR
  }
  reply->bytes.insert(reply->bytes.end(), data, data + total);
  return total;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Sorts libcurl's codes into the shared failures; `detail` ends up in the message, except for a
// timeout, which has a fixed text.
std::unexpected<HostError> failure(CURLcode code, const char* detail) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return exchange::timed_out();
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return exchange::not_found(detail);
    case CURLE_COULDNT_CONNECT:
      return exchange::refused(detail);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return exchange::tls_failed(detail);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return exchange::interrupted(detail);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return exchange::invalid_address(detail);
    default:
      return exchange::communication_failed(detail);
  }
}

}  // namespace

Result<Bytes> post_timestamp_query(platform::Platform&, const std::string& url, ByteView query) {
  if (auto checked = exchange::check_address(url); !checked) return std::unexpected(checked.error());
  // Through curl_library.cpp this is also the first call that needs libcurl.so.4, so a missing
  // library ends here.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return exchange::could_not_start();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return exchange::could_not_start();
  const std::string content_type = "Content-Type: " + std::string(exchange::kContentType);
  const std::string user_agent(exchange::kUserAgent);
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, content_type.c_str()));
  if (!headers) return exchange::could_not_start();

  ReplyBody reply;
  // Starts out empty, so that an error for which libcurl writes no text can be recognised below.
  char detail[CURL_ERROR_SIZE] = {};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The option is read as a long from variable arguments, where nothing converts the 64-bit
  // constant.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(exchange::kTimeLimitMs));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate names the host; VERIFYPEER alone checks just the chain.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl does not copy the body, so `query` must stay alive until the transfer ends. The size
  // is given because DER may contain zero octets, where a string length would stop.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(query.data()));
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(query.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_reply);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);

  CURLcode code = curl_easy_perform(h);
  // Comes before the test of `code`: the stop made by append_reply shows up as CURLE_WRITE_ERROR,
  // which failure would report as a general communication error.
  if (reply.too_large) return exchange::reply_too_large();
  if (code != CURLE_OK) {
    if (detail[0] == '\0') {
      const char* text = curl_easy_strerror(code);
      std::string copy = text != nullptr ? text : "";
      return failure(code, copy.c_str());
    }
    return failure(code, detail);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // An HTTP error status still counts as CURLE_OK for libcurl, so it needs its own test; the body
  // that came with it is dropped.
  if (status != 200) return exchange::http_status(status);
  return std::move(reply.bytes);
}

}  // namespace veltrano::timestamp
