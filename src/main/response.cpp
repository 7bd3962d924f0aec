/*
 * Builds the JSON objects the host answers with: a success extends the handler's own object, while
 * both error forms start from an empty one.
 */
#include "main/response.h"

#include <utility>

namespace veltrano {

json::Value success_response(const std::string& id, json::Value result) {
  result.set("id", id);
  result.set("ok", true);
  return result;
}

json::Value error_response(const std::string& id, const HostError& error) {
  // The order of these calls does not matter: the writer puts members out in key order.
  json::Value response = json::Value::object();
  response.set("error", error.code);
  response.set("id", id);
  response.set("message", error.message);
  response.set("ok", false);
  return response;
}

json::Value decode_failure_response(const std::string& reader_text) {
  json::Value response = json::Value::object();
  response.set("error", kBadRequest);
  response.set("message", reader_text);
  response.set("ok", false);
  return response;
}

}  // namespace veltrano
