#pragma once

// Scripted clock, error texts, certificate stores and keys. Every call is written, with its
// arguments, to one Ledger shared by all of them, and every handle they give out is tracked there,
// so a test can assert call order and flags, and that each handle was released exactly once and
// never when the platform said the caller must not free it.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "platform/platform.h"

namespace fake {

// "0x" and lower-case hex digits, as the ledger writes handles, flags and codes.
std::string hex(std::uint64_t value);
// The bytes as lower-case hex digits, no separators.
std::string hex_bytes(std::span<const std::uint8_t> bytes);

class Ledger {
 public:
  void record(std::string call) { calls_.push_back(std::move(call)); }
  const std::vector<std::string>& calls() const { return calls_; }
  // The calls whose text starts with one of the names, in order.
  std::vector<std::string> calls_named(std::initializer_list<std::string_view> names) const;
  void clear_calls() { calls_.clear(); }

  // A handle given out. Certificate contexts are counted references: each acquisition adds one.
  // A borrowed handle may be used but never released.
  void acquired(std::string_view kind, std::uint64_t value, bool borrowed = false);
  // A handle given back; releasing one that is not held, or a borrowed one, is a fault.
  void released(std::string_view kind, std::uint64_t value);
  // A handle passed to a call; using one that is not held is a fault.
  void used(std::string_view kind, std::uint64_t value, std::string_view call);
  bool holds(std::string_view kind, std::uint64_t value) const;

  // "kind 0x..." for every reference still held (borrowed handles excluded).
  std::vector<std::string> unreleased() const;
  // Releases of handles not held, releases of borrowed handles, uses of released handles.
  const std::vector<std::string>& faults() const { return faults_; }
  void fault(std::string text) { faults_.push_back(std::move(text)); }

 private:
  struct Entry {
    int references = 0;
    bool borrowed = false;
  };
  std::vector<std::string> calls_;
  std::map<std::pair<std::string, std::uint64_t>, Entry, std::less<>> handles_;
  std::vector<std::string> faults_;
};

// GetSystemTimePreciseAsFileTime: `now`, then `now` moved on by `step` for the next reading.
class FakeClock final : public platform::Clock {
 public:
  explicit FakeClock(Ledger& ledger) : ledger_(ledger) {}
  platform::FileTime get_system_time_precise_as_file_time() override;
  // FileTimeToLocalFileTime: the reading moved by `local_offset`, or a failure.
  bool file_time_to_local_file_time(platform::FileTime utc, platform::FileTime& local) override;
  // GetTickCount64: `ticks`, then `ticks` moved on by `tick_step` for the next reading.
  std::uint64_t get_tick_count_64() override;
  // GetProcessTimes: `kernel_time` and `user_time`, then `user_time` moved on by `user_step` for
  // the next reading; or a failure. The request watchdog calls it from its own thread, so it is
  // not recorded in the ledger (which one thread owns) and its readings are taken under a lock.
  bool get_process_times(platform::FileTime& creation, platform::FileTime& exit, std::uint64_t& kernel,
                         std::uint64_t& user) override;

  platform::FileTime now = 133'500'000'000'000'000ULL;  // 2024-01-19
  platform::FileTime step = 0;
  std::uint64_t ticks = 5'000'000;
  std::uint64_t tick_step = 0;
  std::int64_t local_offset = -3LL * 3600 * 10'000'000;  // UTC-3, in 100 ns units
  bool local_time_fails = false;
  std::uint64_t kernel_time = 0;  // 100 ns units
  std::uint64_t user_time = 0;
  std::uint64_t user_step = 0;
  bool process_times_fail = false;

 private:
  Ledger& ledger_;
  std::mutex process_times_mutex_;
};

// Last error, the system and ntdll message tables, and COM error information.
class FakeSystemErrors final : public platform::SystemErrors {
 public:
  explicit FakeSystemErrors(Ledger& ledger) : ledger_(ledger) {}

  std::uint32_t get_last_error() override;
  platform::RawHandle load_library_ex_a(std::string_view name, std::uint32_t flags) override;
  std::optional<std::u16string> format_message_w(std::uint32_t flags, platform::RawHandle source,
                                                 std::uint32_t message_id,
                                                 std::uint32_t language_id) override;
  platform::ErrorInfoHandle get_error_info() override;
  std::optional<platform::RestrictedErrorDetails> get_restricted_error_details(
      platform::ErrorInfoHandle info) override;
  std::u16string get_description(platform::ErrorInfoHandle info) override;
  void release_error_info(platform::ErrorInfoHandle info) override;

  std::uint32_t last_error = 0;
  std::map<std::uint32_t, std::u16string> system_messages;  // FormatMessageW FROM_SYSTEM, by message id
  std::map<std::uint32_t, std::u16string> ntdll_messages;   // FROM_HMODULE with the ntdll module
  platform::RawHandle ntdll_module = 0x4e54;                // what LoadLibraryExA("ntdll.dll") gives; 0 fails

  // COM error information: `pending_error_info` is what the next GetErrorInfo hands out (it is
  // then cleared, as the real call clears the thread's error object).
  struct ErrorInfo {
    std::optional<platform::RestrictedErrorDetails> restricted;  // nullopt: no IRestrictedErrorInfo
    std::u16string description;
  };
  std::map<std::uintptr_t, ErrorInfo> error_infos;
  std::uintptr_t pending_error_info = 0;

 private:
  Ledger& ledger_;
};

// A certificate as a store holds it.
struct FakeCertificate {
  veltrano::Bytes encoded{0x30, 0x00};       // pbCertEncoded
  std::uint32_t encoding_type = 0x00010001;  // X509_ASN_ENCODING | PKCS_7_ASN_ENCODING
  bool has_cert_info = true;                 // pCertInfo != NULL
  veltrano::Bytes serial{0x01};              // least significant byte first
  bool serial_data_null = false;             // SerialNumber.pbData == NULL
  platform::FileTime not_before = 0;
  platform::FileTime not_after = 0;
  std::optional<std::uint32_t> key_prov_info_size = 96;     // property 2; nullopt: absent
  platform::KeyProvInfo key_prov_info{u"container", 0, 1};  // its fields
  std::optional<veltrano::Bytes> sha256_property;           // property 107; nullopt: absent
  std::optional<std::uint8_t> key_usage;                    // nullopt: no key-usage extension
  std::u16string subject_name;                              // simple display names
  std::u16string issuer_name;
  // CryptAcquireCertificatePrivateKey: the key, or nullopt to fail with acquire_error.
  std::optional<platform::AcquiredKey> private_key;
  std::uint32_t acquire_error = 0x8009200b;  // CRYPT_E_NO_KEY_PROPERTY
  // CertGetCertificateChain: the certificates the engine finds above this one, issuer first
  // (handles from add_loose_certificate), or nullopt to fail with chain_error.
  std::optional<std::vector<platform::CertHandle>> chain = std::vector<platform::CertHandle>{};
  std::uint32_t chain_error = 0x80092004;  // CRYPT_E_NOT_FOUND
};

// The "MY" stores by location. A location without a store cannot be opened.
class FakeCertificates final : public platform::Certificates {
 public:
  FakeCertificates(Ledger& ledger, FakeSystemErrors& errors) : ledger_(ledger), errors_(errors) {}

  // An openable, empty store at the location (0x00010000 current user, 0x00020000 local machine).
  void add_store(std::uint32_t location);
  // A store that fails to open with the error, returning `failed_handle` (NULL or
  // INVALID_HANDLE_VALUE).
  void add_unopenable_store(std::uint32_t location, std::uint32_t error,
                            platform::RawHandle failed_handle = 0);
  // Appends a certificate to the location's store (made if needed); returns its context handle.
  platform::CertHandle add_certificate(std::uint32_t location, FakeCertificate certificate);
  // A certificate in no "MY" store (one of "CA" or "Root"), for chains; returns its context handle.
  platform::CertHandle add_loose_certificate(FakeCertificate certificate);
  FakeCertificate& certificate(platform::CertHandle cert);

  platform::StoreHandle cert_open_store(std::uint32_t provider, std::uint32_t encoding_type,
                                        platform::RawHandle crypt_prov, std::uint32_t flags,
                                        std::u16string_view store_name) override;
  platform::CertHandle cert_enum_certificates_in_store(platform::StoreHandle store,
                                                       platform::CertHandle previous) override;
  bool cert_close_store(platform::StoreHandle store, std::uint32_t flags) override;
  platform::CertHandle cert_duplicate_certificate_context(platform::CertHandle cert) override;
  bool cert_free_certificate_context(platform::CertHandle cert) override;
  bool cert_get_certificate_context_property(platform::CertHandle cert, std::uint32_t prop_id, void* data,
                                             std::uint32_t* size) override;
  bool cert_get_intended_key_usage(std::uint32_t encoding_type, platform::CertHandle cert,
                                   std::uint8_t* usage, std::uint32_t size) override;
  std::uint32_t cert_get_name_string_w(platform::CertHandle cert, std::uint32_t type, std::uint32_t flags,
                                       const void* type_param, char16_t* buffer,
                                       std::uint32_t length) override;
  bool cert_get_certificate_chain(platform::RawHandle engine, platform::CertHandle cert,
                                  platform::StoreHandle additional_store, std::uint32_t flags,
                                  platform::ChainHandle* chain) override;
  void cert_free_certificate_chain(platform::ChainHandle chain) override;
  std::vector<platform::CertHandle> cert_chain_elements(platform::ChainHandle chain) override;
  bool crypt_acquire_certificate_private_key(platform::CertHandle cert, std::uint32_t flags,
                                             const void* parameters, platform::AcquiredKey* key) override;
  std::uint32_t cert_encoding_type(platform::CertHandle cert) override;
  std::span<const std::uint8_t> cert_encoded(platform::CertHandle cert) override;
  std::optional<platform::CertInfo> cert_info(platform::CertHandle cert) override;
  platform::KeyProvInfo key_prov_info_fields(std::span<const std::uint64_t> buffer) override;

 private:
  struct Store {
    std::uint32_t location = 0;
    bool opens = true;
    std::uint32_t open_error = 0;
    platform::RawHandle failed_handle = 0;
    std::vector<platform::CertHandle> certificates;
  };
  Store& store_at(std::uint32_t location);
  const FakeCertificate* used_certificate(platform::CertHandle cert, std::string_view call);
  bool fail(std::uint32_t error);

  Ledger& ledger_;
  FakeSystemErrors& errors_;
  std::vector<Store> stores_;
  std::map<std::uint64_t, std::size_t> open_stores_;  // store handle -> index in stores_
  std::deque<FakeCertificate> certificates_;          // handle 0x1001 is the first
  std::uint64_t next_store_handle_ = 0x5001;
  std::map<std::uint64_t, platform::CertHandle> chains_;  // chain handle -> its end certificate
  std::uint64_t next_chain_handle_ = 0x9001;
};

// Makes the big-endian RSASSA-PKCS1-v1_5 signature of a hash (32, 48 or 64 bytes: SHA-256,
// SHA-384 or SHA-512).
using Signer = std::function<veltrano::Bytes(std::span<const std::uint8_t> hash)>;

// 256 bytes that depend on every byte of the hash, standing in for a 2048-bit signature.
veltrano::Bytes scripted_signature(std::span<const std::uint8_t> hash);

// CNG keys and CryptoAPI providers, scripted by handle value.
class FakeKeys final : public platform::Keys {
 public:
  FakeKeys(Ledger& ledger, FakeSystemErrors& errors) : ledger_(ledger), errors_(errors) {}

  struct Key {
    Signer sign = scripted_signature;
    // The call that fails: "NCryptSignHash(size)", "NCryptSignHash", "CryptCreateHash",
    // "CryptSetHashParam", "CryptSignHashW(size)", "CryptSignHashW"; empty when none does.
    std::string fail_at;
    std::uint32_t error = 0x80090008;  // NTE_BAD_ALGID; the status, or the last error
  };
  // Keys and providers by handle: those CryptAcquireCertificatePrivateKey and
  // CryptAcquireContextW hand out. A handle without an entry signs with the defaults.
  std::map<platform::KeyHandle, Key> keys;

  // CryptAcquireContextW: the provider it gives, or nullopt to fail with acquire_context_error.
  std::optional<platform::KeyHandle> context_provider = 0xfa11;
  std::uint32_t acquire_context_error = 0x80090016;  // NTE_BAD_KEYSET

  // The hash and the big-endian signature of the last successful signing.
  veltrano::Bytes last_signed_hash;
  veltrano::Bytes last_signature;

  platform::Hresult ncrypt_sign_hash(platform::KeyHandle key, std::u16string_view padding_algorithm,
                                     std::span<const std::uint8_t> hash, std::uint8_t* signature,
                                     std::uint32_t signature_size, std::uint32_t* result_size,
                                     std::uint32_t flags) override;
  platform::Hresult ncrypt_free_object(platform::KeyHandle object) override;
  platform::Hresult ncrypt_set_window_handle(platform::KeyHandle key, platform::WindowHandle window) override;
  bool crypt_set_client_window(platform::WindowHandle window) override;
  bool crypt_acquire_context_w(platform::KeyHandle* provider, const char16_t* container,
                               const char16_t* provider_name, std::uint32_t provider_type,
                               std::uint32_t flags) override;
  bool crypt_release_context(platform::KeyHandle provider, std::uint32_t flags) override;
  bool crypt_create_hash(platform::KeyHandle provider, std::uint32_t algorithm, std::uint64_t key,
                         std::uint32_t flags, platform::HashHandle* hash) override;
  bool crypt_set_hash_param(platform::HashHandle hash, std::uint32_t param, const std::uint8_t* data,
                            std::uint32_t flags) override;
  bool crypt_sign_hash_w(platform::HashHandle hash, std::uint32_t key_spec, const char16_t* description,
                         std::uint32_t flags, std::uint8_t* signature, std::uint32_t* size) override;
  bool crypt_destroy_hash(platform::HashHandle hash) override;

 private:
  struct Hash {
    platform::KeyHandle provider = 0;
    std::size_t size = 32;  // of the algorithm's hash value
    veltrano::Bytes value;
  };
  Key& key(platform::KeyHandle handle);
  bool fail(std::uint32_t error);

  Ledger& ledger_;
  FakeSystemErrors& errors_;
  std::map<platform::HashHandle, Hash> hashes_;
  platform::HashHandle next_hash_ = 0x7001;
};

}  // namespace fake
