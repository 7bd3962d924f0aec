#pragma once

#include <optional>
#include <string>

namespace veltrano {

// The decoded request. pdf_base64 and thumbprint are absent when missing or null.
struct Request {
  std::string id;
  std::string action;
  std::optional<std::string> pdf_base64;
  std::optional<std::string> thumbprint;

  friend bool operator==(const Request&, const Request&) = default;
};

}  // namespace veltrano
