#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/host_error.h"
#include "protocol/json_value.h"

namespace veltrano {

// The handler's object with "id" and "ok": true added.
json::Value success_response(const std::string& id, json::Value result);

// {"error": code, "id": id, "message": message, "ok": false}. The code is one of BAD_REQUEST,
// NO_CERTIFICATE, SIGN_FAILED and INTERNAL; any other is answered as INTERNAL.
json::Value error_response(const std::string& id, const HostError& error);

// {"error": code, "message": message, "ok": false}: an error answered without the request's id.
json::Value error_response_without_id(const HostError& error);

// {"error": "BAD_REQUEST", "message": reader_text, "ok": false}: no id, the request was not read.
json::Value decode_failure_response(const std::string& reader_text);

// The longest response text a browser takes from its host: Chromium, Edge and Firefox drop a
// larger message, and the page sees only a communication error.
inline constexpr std::size_t kMaxResponseSize = 1024 * 1024;

// A response and the length of its text. The text of a signed document's answer is long, so it
// is measured once: the browser's limit is checked against that length, and the frame's length
// prefix is written from it.
class MeasuredResponse {
 public:
  explicit MeasuredResponse(json::Value&& value);

  const json::Value& value() const { return value_; }
  std::size_t text_size() const { return text_size_; }

 private:
  json::Value value_;
  std::size_t text_size_;
};

// The response when its text fits kMaxResponseSize. Otherwise an INTERNAL error takes its place,
// since a dropped answer would report nothing: with the request's id (absent when the request
// was not decoded), or without it when an id that large would not fit either.
MeasuredResponse response_within_browser_limit(json::Value response, const std::optional<std::string>& id);

}  // namespace veltrano
