#include "protocol/response.h"

#include <utility>

#include "protocol/json_writer.h"

namespace veltrano {
namespace {

// A client knows four codes. Any other would leave the page with an answer it cannot handle,
// so it goes out as INTERNAL, its message kept.
std::string answer_code(const std::string& code) {
  for (const char* known : {kBadRequest, kNoCertificate, kSignFailed, kInternal}) {
    if (code == known) return code;
  }
  return kInternal;
}

// {"error": code, "message": message, "ok": false}: an error answered without the request's id.
json::Value error_response_without_id(const HostError& error) {
  json::Value response = json::Value::object();
  response.set("error", answer_code(error.code));
  response.set("message", error.message);
  response.set("ok", false);
  return response;
}

}  // namespace

json::Value success_response(const std::string& id, json::Value result) {
  result.set("id", id);
  result.set("ok", true);
  return result;
}

json::Value error_response(const std::string& id, const HostError& error) {
  json::Value response = json::Value::object();
  response.set("error", answer_code(error.code));
  response.set("id", id);
  response.set("message", error.message);
  response.set("ok", false);
  return response;
}

json::Value decode_failure_response(const std::string& reader_text) {
  return error_response_without_id(HostError{kBadRequest, reader_text});
}

json::Value response_within_browser_limit(json::Value response, const std::optional<std::string>& id) {
  const std::size_t size = json::json_text_size(response);
  if (size <= kMaxResponseSize) return response;
  const HostError too_large{kInternal, "resposta de " + std::to_string(size) +
                                           " bytes maior que o limite de " +
                                           std::to_string(kMaxResponseSize) + " bytes do navegador"};
  if (id) {
    json::Value with_id = error_response(*id, too_large);
    if (json::json_text_size(with_id) <= kMaxResponseSize) return with_id;
  }
  return error_response_without_id(too_large);
}

}  // namespace veltrano
