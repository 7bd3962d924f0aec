/*
 * Builds the JSON answers sent back to the browser and keeps them within its size limit. The
 * success and error builders each return a JSON object; response_within_browser_limit then
 * measures that object's text and, when it is too long, puts an error built by the same functions
 * in its place. Error codes pass through answer_code on the way, so a code outside the known set
 * does not reach the page.
 */
#include "protocol/response.h"

#include <utility>

#include "protocol/json_writer.h"

namespace veltrano {
namespace {

// A client knows five codes. Any other would leave the page with an answer it cannot handle,
// so it goes out as INTERNAL, its message kept.
std::string answer_code(const std::string& code) {
  for (const char* known : {kBadRequest, kNoCertificate, kSignFailed, kInternal, kCancelled}) {
    if (code == known) return code;
  }
  return kInternal;
}

}  // namespace

json::Value error_response_without_id(const HostError& error) {
  json::Value response = json::Value::object();
  response.set("error", answer_code(error.code));
  response.set("message", error.message);
  response.set("ok", false);
  return response;
}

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

// value_ is declared before text_size_, so the move is finished when the text is measured;
// swapping the two declarations would measure a value not yet constructed.
MeasuredResponse::MeasuredResponse(json::Value&& value)
    : value_(std::move(value)), text_size_(json::json_text_size(value_)) {}

MeasuredResponse response_within_browser_limit(json::Value response, const std::optional<std::string>& id) {
  MeasuredResponse measured(std::move(response));
  // A text of exactly 1048576 bytes still goes out; one byte more is replaced.
  if (measured.text_size() <= kMaxResponseSize) return measured;
  const HostError too_large{kInternal, "resposta de " + std::to_string(measured.text_size()) +
                                           " bytes maior que o limite de " +
                                           std::to_string(kMaxResponseSize) + " bytes do navegador"};
  if (id) {
    MeasuredResponse with_id(error_response(*id, too_large));
    if (with_id.text_size() <= kMaxResponseSize) return with_id;
  }
  return MeasuredResponse(error_response_without_id(too_large));
}

}  // namespace veltrano
