/*
 * Provides one final class for each of the seven interfaces of the platform port, so that the
 * host's logic reaches the running system through the base references in Platform. The classes
 * declare no data members: what links one call to the next is the handle the caller passes on,
 * from store to certificate to chain or key, and from HTTP session to connection to request.
 * Handles are plain numbers that release nothing by themselves, so the caller must pair each
 * acquiring call with its releasing one.
 */
#pragma once

// The running system's implementation of the platform port. The build compiles one of two sets
// of sources for these classes:
// - windows/: each method is one Windows call, translated into the host's types, with no
//   decisions of its own; one file per Windows library: kernel32.cpp (console, standard handles,
//   clock, last error, system messages), user32.cpp (message box), crypt32.cpp, ncrypt.cpp,
//   advapi32.cpp (CryptoAPI, registry), oleaut32.cpp (COM error information), bcrypt.cpp
//   (SHA-256), winhttp.cpp (HTTP client);
// - posix/: the native Linux stand-in: a terminal test with isatty, the launch-guard text on
//   standard error, the clock and the process's CPU time from clock_gettime, SHA-256 from
//   OpenSSL, and certificate stores, key providers, a registry and an HTTP client that cannot be
//   opened (the Linux host reads its configuration and reaches servers its own way).
// This header stays free of windows.h.

#include "platform/platform.h"

namespace platform {

class OsConsole final : public Console {
 public:
  // On Windows both 0 (no handle) and kInvalidHandleValue (failure) mean there is no usable input,
  // so a caller has to test for both.
  RawHandle get_std_input_handle() override;
  // The Windows call succeeds only on a console handle, so the result doubles as a test for a
  // terminal.
  bool get_console_mode(RawHandle handle) override;
  std::uint32_t get_file_type(RawHandle handle) override;
  // Windows fills the buffer with a 32-bit length in bytes followed by that much UTF-16 text
  // without a terminator; a buffer too small for the name gives false.
  bool get_file_name_info(RawHandle handle, std::span<std::uint8_t> buffer) override;
  void message_box(std::u16string_view text, std::u16string_view caption, std::uint32_t style) override;
  Hresult task_dialog_indirect(const TaskDialogConfig& config, std::int32_t* button) override;
  bool is_window(WindowHandle window) override;
  // May return fewer bytes than the buffer holds, as a pipe hands over what it has, so a caller
  // that needs an exact count must loop until it has them or gets 0 or -1.
  std::int64_t read_stdin(std::span<std::uint8_t> buffer) override;
  bool write_stdout(std::span<const std::uint8_t> bytes) override;
  bool flush_stdout() override;
};

class OsClock final : public Clock {
 public:
  // This clock follows changes to the system time; measure durations with get_tick_count_64
  // instead.
  FileTime get_system_time_precise_as_file_time() override;
  // `local` is a shifted count, no longer a UTC instant. Its difference from `utc` is the zone's
  // offset: two hours ahead gives 72,000,000,000 units.
  bool file_time_to_local_file_time(FileTime utc, FileTime& local) override;
  std::uint64_t get_tick_count_64() override;
  bool get_process_times(FileTime& creation, FileTime& exit, std::uint64_t& kernel,
                         std::uint64_t& user) override;
};

class OsErrors final : public SystemErrors {
 public:
  // Must be called right after the failing call on the same thread, since a later system call may
  // overwrite the code.
  std::uint32_t get_last_error() override;
  RawHandle load_library_ex_a(std::string_view name, std::uint32_t flags) override;
  std::optional<std::u16string> format_message_w(std::uint32_t flags, RawHandle source,
                                                 std::uint32_t message_id,
                                                 std::uint32_t language_id) override;
  // On Windows, fetching the object also clears it from the thread, so a second call does not find
  // it again. Read the details and the description from this one handle before releasing it.
  ErrorInfoHandle get_error_info() override;
  std::optional<RestrictedErrorDetails> get_restricted_error_details(ErrorInfoHandle info) override;
  std::u16string get_description(ErrorInfoHandle info) override;
  void release_error_info(ErrorInfoHandle info) override;
};

class OsCertificates final : public Certificates {
 public:
  StoreHandle cert_open_store(std::uint32_t provider, std::uint32_t encoding_type, RawHandle crypt_prov,
                              std::uint32_t flags, std::u16string_view store_name) override;
  // Because `previous` is freed, a certificate to be kept must be duplicated before the next step.
  // A loop left early still owns the last context and has to free it.
  CertHandle cert_enum_certificates_in_store(StoreHandle store, CertHandle previous) override;
  bool cert_close_store(StoreHandle store, std::uint32_t flags) override;
  CertHandle cert_duplicate_certificate_context(CertHandle cert) override;
  bool cert_free_certificate_context(CertHandle cert) override;
  // Usually called twice: first with null `data` to learn the size, then with a buffer of that
  // size.
  bool cert_get_certificate_context_property(CertHandle cert, std::uint32_t prop_id, void* data,
                                             std::uint32_t* size) override;
  bool cert_get_intended_key_usage(std::uint32_t encoding_type, CertHandle cert, std::uint8_t* usage,
                                   std::uint32_t size) override;
  // The count returned includes the terminating null, so 1 means an empty name.
  std::uint32_t cert_get_name_string_w(CertHandle cert, std::uint32_t type, std::uint32_t flags,
                                       const void* type_param, char16_t* buffer,
                                       std::uint32_t length) override;
  bool cert_get_certificate_chain(RawHandle engine, CertHandle cert, StoreHandle additional_store,
                                  std::uint32_t flags, ChainHandle* chain) override;
  void cert_free_certificate_chain(ChainHandle chain) override;
  // When `caller_must_free` is set, `key_spec` decides the release: ncrypt_free_object for
  // CERT_NCRYPT_KEY_SPEC, crypt_release_context otherwise.
  bool crypt_acquire_certificate_private_key(CertHandle cert, std::uint32_t flags, const void* parameters,
                                             AcquiredKey* key) override;
  // Duplicate any element that must outlive cert_free_certificate_chain.
  std::vector<CertHandle> cert_chain_elements(ChainHandle chain) override;
  std::uint32_t cert_encoding_type(CertHandle cert) override;
  // The span views the context's own memory, so it ends when the context is freed.
  std::span<const std::uint8_t> cert_encoded(CertHandle cert) override;
  std::optional<CertInfo> cert_info(CertHandle cert) override;
  // The 64-bit elements keep the buffer aligned for the structure's pointers.
  KeyProvInfo key_prov_info_fields(std::span<const std::uint64_t> buffer) override;
};

class OsKeys final : public Keys {
 public:
  Hresult ncrypt_sign_hash(KeyHandle key, std::u16string_view padding_algorithm,
                           std::span<const std::uint8_t> hash, std::uint8_t* signature,
                           std::uint32_t signature_size, std::uint32_t* result_size,
                           std::uint32_t flags) override;
  Hresult ncrypt_free_object(KeyHandle object) override;
  Hresult ncrypt_set_window_handle(KeyHandle key, WindowHandle window) override;
  // Takes no key, so it has to come before the provider is acquired, unlike
  // ncrypt_set_window_handle, which acts on a key already open.
  bool crypt_set_client_window(WindowHandle window) override;
  bool crypt_acquire_context_w(KeyHandle* provider, const char16_t* container, const char16_t* provider_name,
                               std::uint32_t provider_type, std::uint32_t flags) override;
  bool crypt_release_context(KeyHandle provider, std::uint32_t flags) override;
  // Starts the CryptoAPI signing sequence: create the hash, set its value, sign, destroy the hash,
  // and only then release the provider.
  bool crypt_create_hash(KeyHandle provider, std::uint32_t algorithm, std::uint64_t key, std::uint32_t flags,
                         HashHandle* hash) override;
  // No length is passed: for a hash value, the algorithm given at creation fixes how many bytes
  // are read from `data`, 32 for SHA-256.
  bool crypt_set_hash_param(HashHandle hash, std::uint32_t param, const std::uint8_t* data,
                            std::uint32_t flags) override;
  // CryptoAPI gives the signature least significant byte first, the reverse of ncrypt_sign_hash.
  bool crypt_sign_hash_w(HashHandle hash, std::uint32_t key_spec, const char16_t* description,
                         std::uint32_t flags, std::uint8_t* signature, std::uint32_t* size) override;
  bool crypt_destroy_hash(HashHandle hash) override;
};

class OsRegistry final : public Registry {
 public:
  // For strings the size counts the terminator too: "ab" takes 6 bytes.
  std::int32_t reg_get_value_w(RegistryRoot root, std::u16string_view sub_key, std::u16string_view value,
                               std::uint32_t flags, std::uint32_t* type, void* data,
                               std::uint32_t* size) override;
};

class OsHttp final : public Http {
 public:
  // The session comes first; connections are opened from it and requests from those. Close them in
  // the reverse order.
  InternetHandle win_http_open(std::u16string_view user_agent, std::uint32_t access_type,
                               std::uint32_t flags) override;
  bool win_http_set_timeouts(InternetHandle handle, int resolve_timeout, int connect_timeout,
                             int send_timeout, int receive_timeout) override;
  bool win_http_set_option_dword(InternetHandle handle, std::uint32_t option, std::uint32_t value) override;
  bool win_http_crack_url(std::u16string_view url, std::uint32_t flags, UrlComponents* components) override;
  InternetHandle win_http_connect(InternetHandle session, std::u16string_view server_name,
                                  std::uint16_t port) override;
  InternetHandle win_http_open_request(InternetHandle connection, std::u16string_view verb,
                                       std::u16string_view object_name, std::uint32_t flags) override;
  bool win_http_send_request(InternetHandle request, std::u16string_view headers,
                             std::span<const std::uint8_t> body) override;
  // Has to succeed after sending before the status can be queried or the body read.
  bool win_http_receive_response(InternetHandle request) override;
  bool win_http_query_headers_number(InternetHandle request, std::uint32_t info_level,
                                     std::uint32_t* value) override;
  // One call may deliver only part of the body, so it is repeated until it succeeds with 0 bytes
  // read; false is a failure, not the end.
  bool win_http_read_data(InternetHandle request, std::span<std::uint8_t> buffer,
                          std::uint32_t* read) override;
  bool win_http_close_handle(InternetHandle handle) override;
};

}  // namespace platform
