#pragma once

#include <expected>
#include <string>
#include <utility>

namespace veltrano {

// The error record that handlers and subsystems return. It travels up unchanged from the
// first failing step and becomes the error response.
struct HostError {
  std::string code;     // "BAD_REQUEST", "NO_CERTIFICATE", "SIGN_FAILED", "INTERNAL" or "CANCELLED"
  std::string message;  // Portuguese, possibly carrying a library's text

  friend bool operator==(const HostError&, const HostError&) = default;
};

inline constexpr const char* kBadRequest = "BAD_REQUEST";
inline constexpr const char* kNoCertificate = "NO_CERTIFICATE";
inline constexpr const char* kSignFailed = "SIGN_FAILED";
inline constexpr const char* kInternal = "INTERNAL";
// The user refused, or let the time to answer run out: nothing was signed.
inline constexpr const char* kCancelled = "CANCELLED";

template <typename T>
using Result = std::expected<T, HostError>;

inline std::unexpected<HostError> fail(std::string code, std::string message) {
  return std::unexpected(HostError{std::move(code), std::move(message)});
}

inline std::unexpected<HostError> sign_failed(std::string message) {
  return fail(kSignFailed, std::move(message));
}

// The texts of the two ways a user can leave a prompt unanswered.
inline constexpr const char* kCancelledByUser = "assinatura cancelada pelo usuário";
inline constexpr const char* kConfirmationTimedOut = "o tempo para confirmar a assinatura acabou";

}  // namespace veltrano
