// The native Linux host has no certificate stores or key providers: every store open fails,
// so listing is empty and lookups find nothing, as on a system where no store opens.

#include "platform/os_platform.h"

namespace platform {
namespace {
// Shared by get_last_error and format_message_w, so the code a caller reads back is also the one
// code that has a text.
constexpr std::uint32_t kErrorNotSupported = 50;                        // ERROR_NOT_SUPPORTED
constexpr Hresult kNteNotSupported = static_cast<Hresult>(0x80090029);  // NTE_NOT_SUPPORTED
}  // namespace

// Constant, so it doesn't depend on which call failed before it or on the thread that asks.
std::uint32_t OsErrors::get_last_error() { return kErrorNotSupported; }
// 0 matches the null module handle that a failed load gives.
RawHandle OsErrors::load_library_ex_a(std::string_view, std::uint32_t) { return 0; }
// Flags, source and language are ignored; the message id alone decides.
std::optional<std::u16string> OsErrors::format_message_w(std::uint32_t, RawHandle, std::uint32_t message_id,
                                                         std::uint32_t) {
  // Matches the HRESULT form only: 0x80070000 + 50 is 0x80070032. A plain 50 falls through to
  // nullopt. The text ends in CR LF, as system messages do.
  if (message_id == 0x80070000u + kErrorNotSupported) return u"The request is not supported.\r\n";
  return std::nullopt;
}
// With no error object to hand out, the two getters below ignore their handle and give an empty
// result.
ErrorInfoHandle OsErrors::get_error_info() { return ErrorInfoHandle{0}; }
std::optional<RestrictedErrorDetails> OsErrors::get_restricted_error_details(ErrorInfoHandle) {
  return std::nullopt;
}
std::u16string OsErrors::get_description(ErrorInfoHandle) { return {}; }
void OsErrors::release_error_info(ErrorInfoHandle) {}

StoreHandle OsCertificates::cert_open_store(std::uint32_t, std::uint32_t, RawHandle, std::uint32_t,
                                            std::u16string_view) {
  return StoreHandle{0};
}
// Answers the first call as if the end were reached, so a loop that enumerates until 0 never runs
// its body.
CertHandle OsCertificates::cert_enum_certificates_in_store(StoreHandle, CertHandle) { return CertHandle{0}; }
bool OsCertificates::cert_close_store(StoreHandle, std::uint32_t) { return false; }
CertHandle OsCertificates::cert_duplicate_certificate_context(CertHandle) { return CertHandle{0}; }
bool OsCertificates::cert_free_certificate_context(CertHandle) { return false; }
// Neither the data nor the size is written, so a call that only asks for the size fails as well.
bool OsCertificates::cert_get_certificate_context_property(CertHandle, std::uint32_t, void*, std::uint32_t*) {
  return false;
}
bool OsCertificates::cert_get_intended_key_usage(std::uint32_t, CertHandle, std::uint8_t*, std::uint32_t) {
  return false;
}
// Nothing goes into the buffer, not even a terminating NUL; the count of 0 says so.
std::uint32_t OsCertificates::cert_get_name_string_w(CertHandle, std::uint32_t, std::uint32_t, const void*,
                                                     char16_t*, std::uint32_t) {
  return 0;
}
// The chain output stays as the caller left it, so the result must be checked before it is read.
bool OsCertificates::cert_get_certificate_chain(RawHandle, CertHandle, StoreHandle, std::uint32_t,
                                                ChainHandle*) {
  return false;
}
void OsCertificates::cert_free_certificate_chain(ChainHandle) {}
std::vector<CertHandle> OsCertificates::cert_chain_elements(ChainHandle) { return {}; }
// As with the chain, the key output is left untouched on this failure.
bool OsCertificates::crypt_acquire_certificate_private_key(CertHandle, std::uint32_t, const void*,
                                                           AcquiredKey*) {
  return false;
}
std::uint32_t OsCertificates::cert_encoding_type(CertHandle) { return 0; }
std::span<const std::uint8_t> OsCertificates::cert_encoded(CertHandle) { return {}; }
std::optional<CertInfo> OsCertificates::cert_info(CertHandle) { return std::nullopt; }
// Value-initialized whatever the input holds; the words passed in are not read.
KeyProvInfo OsCertificates::key_prov_info_fields(std::span<const std::uint64_t>) { return {}; }

// Signature and result size stay unwritten; the status is the only output.
Hresult OsKeys::ncrypt_sign_hash(KeyHandle, std::u16string_view, std::span<const std::uint8_t>, std::uint8_t*,
                                 std::uint32_t, std::uint32_t*, std::uint32_t) {
  return kNteNotSupported;
}
Hresult OsKeys::ncrypt_free_object(KeyHandle) { return kNteNotSupported; }
Hresult OsKeys::ncrypt_set_window_handle(KeyHandle, WindowHandle) { return kNteNotSupported; }
bool OsKeys::crypt_set_client_window(WindowHandle) { return false; }
// Leaves the provider handle unwritten, so the signing sequence stops at its first step.
bool OsKeys::crypt_acquire_context_w(KeyHandle*, const char16_t*, const char16_t*, std::uint32_t,
                                     std::uint32_t) {
  return false;
}
bool OsKeys::crypt_release_context(KeyHandle, std::uint32_t) { return false; }
bool OsKeys::crypt_create_hash(KeyHandle, std::uint32_t, std::uint64_t, std::uint32_t, HashHandle*) {
  return false;
}
bool OsKeys::crypt_set_hash_param(HashHandle, std::uint32_t, const std::uint8_t*, std::uint32_t) {
  return false;
}
// The size is not filled in either, so asking for the length first gets the same refusal.
bool OsKeys::crypt_sign_hash_w(HashHandle, std::uint32_t, const char16_t*, std::uint32_t, std::uint8_t*,
                               std::uint32_t*) {
  return false;
}
bool OsKeys::crypt_destroy_hash(HashHandle) { return false; }

}  // namespace platform
