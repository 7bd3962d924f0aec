#pragma once

#include "platform/platform.h"

namespace fake {

class FakeClock final : public platform::Clock {
 public:
  platform::FileTime get_system_time_precise_as_file_time() override { return now; }
  platform::FileTime now = 133'500'000'000'000'000ULL;  // 2024-01-19
};

// Defaults: no error information, no system texts.
class FakeSystemErrors final : public platform::SystemErrors {
 public:
  std::uint32_t get_last_error() override { return last_error; }
  platform::RawHandle load_library_ex_a(std::string_view, std::uint32_t) override { return 0; }
  std::optional<std::u16string> format_message_w(std::uint32_t, platform::RawHandle, std::uint32_t,
                                                  std::uint32_t) override {
    return std::nullopt;
  }
  platform::ErrorInfoHandle get_error_info() override { return platform::ErrorInfoHandle{0}; }
  std::optional<platform::RestrictedErrorDetails> get_restricted_error_details(platform::ErrorInfoHandle) override {
    return std::nullopt;
  }
  std::u16string get_description(platform::ErrorInfoHandle) override { return {}; }
  void release_error_info(platform::ErrorInfoHandle) override {}

  std::uint32_t last_error = 0;
};

// Defaults: no store can be opened.
class FakeCertificates final : public platform::Certificates {
 public:
  platform::StoreHandle cert_open_store(std::uint32_t, std::uint32_t, platform::RawHandle, std::uint32_t,
                                        std::u16string_view) override {
    return platform::StoreHandle{0};
  }
  platform::CertHandle cert_enum_certificates_in_store(platform::StoreHandle, platform::CertHandle) override {
    return platform::CertHandle{0};
  }
  bool cert_close_store(platform::StoreHandle, std::uint32_t) override { return true; }
  platform::CertHandle cert_duplicate_certificate_context(platform::CertHandle c) override { return c; }
  bool cert_free_certificate_context(platform::CertHandle) override { return true; }
  bool cert_get_certificate_context_property(platform::CertHandle, std::uint32_t, void*, std::uint32_t*) override {
    return false;
  }
  bool cert_get_intended_key_usage(std::uint32_t, platform::CertHandle, std::uint8_t*, std::uint32_t) override {
    return false;
  }
  std::uint32_t cert_get_name_string_w(platform::CertHandle, std::uint32_t, std::uint32_t, const void*, char16_t*,
                                       std::uint32_t) override {
    return 1;
  }
  bool crypt_acquire_certificate_private_key(platform::CertHandle, std::uint32_t, const void*,
                                             platform::AcquiredKey*) override {
    return false;
  }
  std::uint32_t cert_encoding_type(platform::CertHandle) override { return 1; }
  std::span<const std::uint8_t> cert_encoded(platform::CertHandle) override { return {}; }
  std::optional<platform::CertInfo> cert_info(platform::CertHandle) override { return std::nullopt; }
  platform::KeyProvInfo key_prov_info_fields(std::span<const std::uint64_t>) override { return {}; }
};

// Defaults: every key operation fails.
class FakeKeys final : public platform::Keys {
 public:
  platform::Hresult ncrypt_sign_hash(platform::KeyHandle, std::u16string_view, std::span<const std::uint8_t>,
                                     std::uint8_t*, std::uint32_t, std::uint32_t*, std::uint32_t) override {
    return static_cast<platform::Hresult>(0x80090029);
  }
  platform::Hresult ncrypt_free_object(platform::KeyHandle) override { return 0; }
  bool crypt_acquire_context_w(platform::KeyHandle*, const char16_t*, const char16_t*, std::uint32_t,
                               std::uint32_t) override {
    return false;
  }
  bool crypt_release_context(platform::KeyHandle, std::uint32_t) override { return true; }
  bool crypt_create_hash(platform::KeyHandle, std::uint32_t, std::uint64_t, std::uint32_t,
                         platform::HashHandle*) override {
    return false;
  }
  bool crypt_set_hash_param(platform::HashHandle, std::uint32_t, const std::uint8_t*, std::uint32_t) override {
    return false;
  }
  bool crypt_sign_hash_w(platform::HashHandle, std::uint32_t, const char16_t*, std::uint32_t, std::uint8_t*,
                         std::uint32_t*) override {
    return false;
  }
  bool crypt_destroy_hash(platform::HashHandle) override { return true; }
};

}  // namespace fake
