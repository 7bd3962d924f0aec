#pragma once

#include <string>

#include "common/host_error.h"
#include "main/json_value.h"

namespace veltrano {

// The handler's object with "id" and "ok": true added.
json::Value success_response(const std::string& id, json::Value result);

// {"error": code, "id": id, "message": message, "ok": false}.
json::Value error_response(const std::string& id, const HostError& error);

// {"error": "BAD_REQUEST", "message": reader_text, "ok": false}: no id, the request was not read.
json::Value decode_failure_response(const std::string& reader_text);

}  // namespace veltrano
