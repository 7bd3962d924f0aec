// The one HTTP exchange the Linux host makes: a time-stamp query posted with libcurl, on the
// system's trusted roots for HTTPS, within 15 seconds in all.

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>

#include "timestamp/timestamp_server.h"

namespace veltrano::timestamp {
namespace {

// failure_text states this limit in words, so the two must change together.
constexpr long kTimeLimitMilliseconds = 15000;
constexpr std::size_t kLargestReply = 64 * 1024;

// What append_reply collects over one transfer; too_large tells its own stop apart from other
// write errors.
struct ReplyBody {
  Bytes bytes;
  bool too_large = false;
};

// libcurl may call this many times for one reply, so the limit is checked against the running
// total: 65000 bytes held and 1000 more make 66000, over 65536, and none of that piece is kept.
// Returning a count other than total stops the transfer.
std::size_t append_reply(char* data, std::size_t size, std::size_t count, void* user) {
  auto* reply = static_cast<ReplyBody*>(user);
  std::size_t total = size * count;
  if (reply->bytes.size() + total > kLargestReply) {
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

// detail is appended to a string and must not be null; the timeout text leaves it out.
std::string failure_text(CURLcode code, const char* detail) {
  const std::string prefix = "o servidor de carimbo do tempo ";
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return prefix + "não respondeu em 15 segundos";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return prefix + "não foi encontrado (nome desconhecido): " + detail;
    case CURLE_COULDNT_CONNECT:
      return prefix + "recusou a conexão ou não está acessível: " + detail;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return prefix + "falhou na conexão segura (TLS): " + detail;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return prefix + "interrompeu a conexão: " + detail;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return "o endereço do servidor de carimbo do tempo não é válido: " + std::string(detail);
    default:
      return "falha na comunicação com o servidor de carimbo do tempo: " + std::string(detail);
  }
}

}  // namespace

Result<Bytes> post_timestamp_query(platform::Platform&, const std::string& url, ByteView query) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return sign_failed("não foi possível iniciar a comunicação com o servidor de carimbo do tempo");
  }
  // The owning pointers free the handle and the header list on the early returns below.
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle)
    return sign_failed("não foi possível iniciar a comunicação com o servidor de carimbo do tempo");
  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, "Content-Type: application/timestamp-query"));
  if (!headers)
    return sign_failed("não foi possível iniciar a comunicação com o servidor de carimbo do tempo");

  ReplyBody reply;
  char detail[CURL_ERROR_SIZE] = {};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed, so a 302 ends as an HTTP 302 failure at the status check.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, since those would affect the whole process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kTimeLimitMilliseconds);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying the data, so query must stay alive until the
  // transfer ends.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(query.data()));
  // The size is given because DER may hold zero bytes, where a strlen would cut the query short.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(query.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_reply);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);

  CURLcode code = curl_easy_perform(h);
  // Tested before code, since stopping in append_reply also yields CURLE_WRITE_ERROR, which would
  // get the general text.
  if (reply.too_large) return sign_failed("o servidor de carimbo do tempo respondeu com mais de 64 KiB");
  if (code != CURLE_OK) {
    // libcurl does not fill the buffer for every error; the generic text for the code then stands
    // in.
    if (detail[0] == '\0') {
      const char* text = curl_easy_strerror(code);
      std::string copy = text != nullptr ? text : "";
      return sign_failed(failure_text(code, copy.c_str()));
    }
    return sign_failed(failure_text(code, detail));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // An HTTP error status still gives CURLE_OK, so it needs its own check; 201 and 204 fail here
  // too.
  if (status != 200) {
    return sign_failed("o servidor de carimbo do tempo respondeu HTTP " + std::to_string(status));
  }
  // A member is not moved implicitly on return; without std::move the body would be copied.
  return std::move(reply.bytes);
}

}  // namespace veltrano::timestamp
