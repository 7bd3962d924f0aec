/*
 * Turns a Windows error code into a PlatformError, and a PlatformError into text. A code comes
 * either from the last error, mapped to an HRESULT, or from a returned status, which also brings
 * the COM error information that the PlatformError then owns. The text is taken from that
 * information when there is any and from the system's message tables otherwise, then trimmed and
 * followed by the code. An error keeps only a pointer to its SystemErrors, which must outlive it.
 */
#include "platform/windows_error.h"

#include <cstdio>
#include <utility>

#include "common/utf.h"

namespace platform {
namespace {

constexpr std::uint32_t kFormatMessageFlags = 0x1300;  // ALLOCATE_BUFFER | FROM_SYSTEM | IGNORE_INSERTS
constexpr std::uint32_t kFormatMessageFromHmodule = 0x800;
constexpr std::uint32_t kLoadLibrarySearchDefaultDirs = 0x1000;
// NT status values carry the customer bit; ntdll's message table lists them without it.
constexpr std::uint32_t kNtStatusBit = 0x10000000;

// Tries three texts in turn, each only when the one before is empty: the restricted description,
// the description beside it, then the information's own.
std::u16string com_message(platform::SystemErrors& errors, platform::ErrorInfoHandle info) {
  std::u16string message;
  if (std::optional<platform::RestrictedErrorDetails> details = errors.get_restricted_error_details(info)) {
    message = !details->restricted_description.empty() ? std::move(details->restricted_description)
                                                       : std::move(details->description);
  }
  if (message.empty()) message = errors.get_description(info);
  return message;
}

std::u16string system_message(platform::SystemErrors& errors, std::uint32_t code) {
  std::uint32_t flags = kFormatMessageFlags;
  platform::RawHandle source = 0;
  std::uint32_t message_id = code;
  if ((code & kNtStatusBit) != 0) {
    source = errors.load_library_ex_a("ntdll.dll", kLoadLibrarySearchDefaultDirs);
    // Without the module a lookup would fall through to the system table under the wrong id.
    if (source == 0) return {};
    flags |= kFormatMessageFromHmodule;
    // For example, 0xD0000022 is looked up as 0xC0000022.
    message_id = code & ~kNtStatusBit;
  }
  // A failed lookup becomes an empty text, which windows_error_text answers with the code alone.
  return errors.format_message_w(flags, source, message_id, 0).value_or(std::u16string{});
}

bool is_trailing_space(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

}  // namespace

PlatformError::PlatformError(platform::SystemErrors& errors, platform::Hresult code,
                             platform::ErrorInfoHandle info)
    : errors_(&errors), code_(code), info_(info) {}

PlatformError::~PlatformError() { release(); }

PlatformError::PlatformError(PlatformError&& other) noexcept
    : errors_(other.errors_),
      code_(other.code_),
      info_(std::exchange(other.info_, platform::ErrorInfoHandle{0})) {}

PlatformError& PlatformError::operator=(PlatformError&& other) noexcept {
  // On a self-move, release() would drop the handle that is about to be taken over.
  if (this != &other) {
    release();
    errors_ = other.errors_;
    code_ = other.code_;
    info_ = std::exchange(other.info_, platform::ErrorInfoHandle{0});
  }
  return *this;
}

void PlatformError::release() {
  // The handle is zeroed as it is passed on, so a second call releases nothing.
  if (info_ != platform::ErrorInfoHandle{0})
    errors_->release_error_info(std::exchange(info_, platform::ErrorInfoHandle{0}));
}

platform::Hresult hresult_from_last_error(platform::SystemErrors& errors) {
  const auto error = static_cast<std::int32_t>(errors.get_last_error());
  // Error 5 gives 0x80070005; only the low 16 bits are kept.
  if (error > 0)
    return static_cast<platform::Hresult>(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu));
  if (error < 0) return error;
  return kSOkMarker;
}

PlatformError last_platform_error(platform::SystemErrors& errors) {
  const platform::Hresult code = hresult_from_last_error(errors);
  return PlatformError(errors, code);
}

PlatformError status_platform_error(platform::SystemErrors& errors, platform::Hresult status) {
  return PlatformError(errors, status, errors.get_error_info());
}

std::string windows_error_text(const PlatformError& error) {
  // Unsigned, so that a negative code prints as its eight hex digits.
  const auto code = static_cast<std::uint32_t>(error.code());
  std::u16string message = error.error_info() != platform::ErrorInfoHandle{0}
                               ? com_message(error.errors(), error.error_info())
                               : system_message(error.errors(), code);
  while (!message.empty() && is_trailing_space(message.back())) message.pop_back();

  char code_text[16];
  std::snprintf(code_text, sizeof code_text, "0x%08X", static_cast<unsigned>(code));
  if (message.empty()) return code_text;
  return veltrano::utf16_to_utf8(message) + " (" + code_text + ")";
}

}  // namespace platform
