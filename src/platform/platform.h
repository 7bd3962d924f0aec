#pragma once

// The operating-system calls the host makes, declared once in the host's own types so that all
// logic compiles and is tested without windows.h. Each method mirrors one Windows call: same
// arguments in the same order, same result convention (a BOOL call returns false on failure, an
// HRESULT or CNG status is returned as is), and no decisions of its own. windows/ implements them
// with the real calls, posix/ is the native Linux stand-in, and the tests use a scripted fake.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// HRESULT, NTSTATUS or SECURITY_STATUS: negative means failure.
using Hresult = std::int32_t;

// A FILETIME as one count of 100-nanosecond units since 1601-01-01 00:00:00 UTC.
using FileTime = std::uint64_t;

// Opaque handles: the platform's own pointer or handle value; 0 is NULL.
using RawHandle = std::uintptr_t;                // HANDLE, HMODULE
enum class StoreHandle : std::uintptr_t {};      // HCERTSTORE
enum class CertHandle : std::uintptr_t {};       // PCCERT_CONTEXT
enum class ChainHandle : std::uintptr_t {};      // PCCERT_CHAIN_CONTEXT
enum class ErrorInfoHandle : std::uintptr_t {};  // IErrorInfo*
using KeyHandle = std::uint64_t;                 // HCRYPTPROV or NCRYPT_KEY_HANDLE
using HashHandle = std::uint64_t;                // HCRYPTHASH
enum class InternetHandle : std::uintptr_t {};   // HINTERNET
using WindowHandle = std::uint64_t;              // HWND; 0 is none

inline constexpr RawHandle kInvalidHandleValue = ~RawHandle{0};  // INVALID_HANDLE_VALUE

// One button of a task dialog: its id (IDCANCEL is 2) and its text.
struct TaskDialogButton {
  std::int32_t id = 0;
  std::u16string text;
};

// The members of TASKDIALOGCONFIG the host fills.
struct TaskDialogConfig {
  WindowHandle owner = 0;                 // hwndParent
  std::uint32_t flags = 0;                // dwFlags
  std::u16string title;                   // pszWindowTitle
  std::u16string main_instruction;        // pszMainInstruction
  std::u16string content;                 // pszContent
  std::vector<TaskDialogButton> buttons;  // pButtons, cButtons
  std::int32_t default_button = 0;        // nDefaultButton
  // A callback that makes the window HWND_TOPMOST when it is created (TDN_CREATED), for a dialog
  // that has no owner to stand in front of.
  bool topmost = false;
};

// ---------------------------------------------------------------------------------------------
// Console, standard handles, the message box and the task dialog (kernel32, user32, comctl32).
class Console {
 public:
  virtual ~Console() = default;

  // GetStdHandle(STD_INPUT_HANDLE).
  virtual RawHandle get_std_input_handle() = 0;
  // GetConsoleMode(handle, &mode) != 0; the mode itself is not needed.
  virtual bool get_console_mode(RawHandle handle) = 0;
  // GetFileType(handle): FILE_TYPE_PIPE is 3.
  virtual std::uint32_t get_file_type(RawHandle handle) = 0;
  // GetFileInformationByHandleEx(handle, FileNameInfo, buffer) != 0.
  virtual bool get_file_name_info(RawHandle handle, std::span<std::uint8_t> buffer) = 0;
  // MessageBoxW(NULL, text, caption, style); the result is not used.
  virtual void message_box(std::u16string_view text, std::u16string_view caption, std::uint32_t style) = 0;
  // TaskDialogIndirect(&config, &button, NULL, NULL), looked up in comctl32 version 6 when called
  // (LoadLibraryW, GetProcAddress), so that a system without it still starts the host:
  // E_NOTIMPL (0x80004001) then.
  virtual Hresult task_dialog_indirect(const TaskDialogConfig& config, std::int32_t* button) = 0;
  // IsWindow(window) != 0.
  virtual bool is_window(WindowHandle window) = 0;

  // Standard input and output as raw byte streams (no newline or code-page translation).
  // read_stdin returns the count read (0 at end of input, a broken pipe or a missing handle
  // included) or -1 when the read failed.
  virtual std::int64_t read_stdin(std::span<std::uint8_t> buffer) = 0;
  virtual bool write_stdout(std::span<const std::uint8_t> bytes) = 0;
  virtual bool flush_stdout() = 0;
};

// ---------------------------------------------------------------------------------------------
// The precise system clock and the process's CPU time (kernel32).
class Clock {
 public:
  virtual ~Clock() = default;
  // GetSystemTimePreciseAsFileTime.
  virtual FileTime get_system_time_precise_as_file_time() = 0;
  // FileTimeToLocalFileTime(&utc, &local) != 0: the reading in the computer's time zone.
  virtual bool file_time_to_local_file_time(FileTime utc, FileTime& local) = 0;
  // GetTickCount64: milliseconds since the system started, never set back.
  virtual std::uint64_t get_tick_count_64() = 0;
  // GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user) != 0. `kernel` and
  // `user` are the CPU time all the process's threads spent in each mode, in 100-nanosecond
  // units; time spent waiting (for a dialog, a pipe, a server) is in neither.
  virtual bool get_process_times(FileTime& creation, FileTime& exit, std::uint64_t& kernel,
                                 std::uint64_t& user) = 0;
};

// ---------------------------------------------------------------------------------------------
// Last error, system message texts (kernel32) and COM error information (oleaut32).
struct RestrictedErrorDetails {
  std::u16string description;
  std::u16string restricted_description;
};

class SystemErrors {
 public:
  virtual ~SystemErrors() = default;

  // GetLastError().
  virtual std::uint32_t get_last_error() = 0;
  // LoadLibraryExA(name, NULL, flags); 0 on failure.
  virtual RawHandle load_library_ex_a(std::string_view name, std::uint32_t flags) = 0;
  // FormatMessageW with FORMAT_MESSAGE_ALLOCATE_BUFFER among the flags: the characters the call
  // returned (the system buffer is freed), or nullopt when it returned no characters or no buffer.
  virtual std::optional<std::u16string> format_message_w(std::uint32_t flags, RawHandle source,
                                                         std::uint32_t message_id,
                                                         std::uint32_t language_id) = 0;
  // GetErrorInfo(0, &info); ErrorInfoHandle{0} when there is none. The caller releases it.
  virtual ErrorInfoHandle get_error_info() = 0;
  // QueryInterface(IID_IRestrictedErrorInfo), GetErrorDetails, free the capability SID, release
  // the interface. nullopt when the interface is not available or GetErrorDetails failed.
  virtual std::optional<RestrictedErrorDetails> get_restricted_error_details(ErrorInfoHandle info) = 0;
  // IErrorInfo::GetDescription; empty when it fails or gives no text.
  virtual std::u16string get_description(ErrorInfoHandle info) = 0;
  // IErrorInfo::Release.
  virtual void release_error_info(ErrorInfoHandle info) = 0;
};

// ---------------------------------------------------------------------------------------------
// Certificate functions (crypt32).

// The fields of a certificate's CERT_INFO that the host reads.
struct CertInfo {
  const std::uint8_t* serial_data = nullptr;  // SerialNumber.pbData, least significant byte first
  std::uint32_t serial_size = 0;              // SerialNumber.cbData
  FileTime not_before = 0;
  FileTime not_after = 0;
};

// The results of CryptAcquireCertificatePrivateKey.
struct AcquiredKey {
  KeyHandle handle = 0;        // HCRYPTPROV or NCRYPT_KEY_HANDLE
  std::uint32_t key_spec = 0;  // AT_KEYEXCHANGE, AT_SIGNATURE or CERT_NCRYPT_KEY_SPEC
  bool caller_must_free = false;
};

// The fields of a CRYPT_KEY_PROV_INFO that the host reads.
struct KeyProvInfo {
  std::optional<std::u16string> container_name;  // nullopt when pwszContainerName is NULL
  std::uint32_t flags = 0;
  std::uint32_t key_spec = 0;
};

class Certificates {
 public:
  virtual ~Certificates() = default;

  // CertOpenStore(provider, encoding_type, crypt_prov, flags, store_name).
  virtual StoreHandle cert_open_store(std::uint32_t provider, std::uint32_t encoding_type,
                                      RawHandle crypt_prov, std::uint32_t flags,
                                      std::u16string_view store_name) = 0;
  // CertEnumCertificatesInStore: frees `previous` (when not NULL) and returns the next context.
  virtual CertHandle cert_enum_certificates_in_store(StoreHandle store, CertHandle previous) = 0;
  virtual bool cert_close_store(StoreHandle store, std::uint32_t flags) = 0;
  virtual CertHandle cert_duplicate_certificate_context(CertHandle cert) = 0;
  virtual bool cert_free_certificate_context(CertHandle cert) = 0;
  // CertGetCertificateContextProperty; data may be NULL for the size query.
  virtual bool cert_get_certificate_context_property(CertHandle cert, std::uint32_t prop_id, void* data,
                                                     std::uint32_t* size) = 0;
  // CertGetIntendedKeyUsage(encoding_type, cert->pCertInfo, usage, size).
  virtual bool cert_get_intended_key_usage(std::uint32_t encoding_type, CertHandle cert, std::uint8_t* usage,
                                           std::uint32_t size) = 0;
  // CertGetNameStringW(cert, type, flags, type_param, buffer, length).
  virtual std::uint32_t cert_get_name_string_w(CertHandle cert, std::uint32_t type, std::uint32_t flags,
                                               const void* type_param, char16_t* buffer,
                                               std::uint32_t length) = 0;
  // CertGetCertificateChain(engine, cert, NULL, additional_store, &para, flags, NULL, &chain), with
  // a CERT_CHAIN_PARA that asks for no particular usage; the time NULL is now. `engine` 0 is the
  // current user's engine, `additional_store` 0 none.
  virtual bool cert_get_certificate_chain(RawHandle engine, CertHandle cert, StoreHandle additional_store,
                                          std::uint32_t flags, ChainHandle* chain) = 0;
  // CertFreeCertificateChain(chain).
  virtual void cert_free_certificate_chain(ChainHandle chain) = 0;
  // CryptAcquireCertificatePrivateKey(cert, flags, parameters, &handle, &key_spec, &caller_must_free).
  virtual bool crypt_acquire_certificate_private_key(CertHandle cert, std::uint32_t flags,
                                                     const void* parameters, AcquiredKey* key) = 0;

  // Fields of the CERT_CONTEXT.
  virtual std::uint32_t cert_encoding_type(CertHandle cert) = 0;            // dwCertEncodingType
  virtual std::span<const std::uint8_t> cert_encoded(CertHandle cert) = 0;  // pbCertEncoded, cbCertEncoded
  virtual std::optional<CertInfo> cert_info(CertHandle cert) = 0;           // nullopt when pCertInfo is NULL

  // Fields of the CERT_CHAIN_CONTEXT: the pCertContext of each element of its first simple chain
  // (rgpChain[0]->rgpElement[...]), the end certificate first. The contexts belong to the chain.
  virtual std::vector<CertHandle> cert_chain_elements(ChainHandle chain) = 0;

  // Reads the fields of the CRYPT_KEY_PROV_INFO at the start of a property buffer filled by
  // cert_get_certificate_context_property(..., 2, ...).
  virtual KeyProvInfo key_prov_info_fields(std::span<const std::uint64_t> buffer) = 0;
};

// ---------------------------------------------------------------------------------------------
// Key signing: CNG key storage (ncrypt) and the CryptoAPI provider, hash and sign calls (advapi32).
class Keys {
 public:
  virtual ~Keys() = default;

  // NCryptSignHash with a BCRYPT_PKCS1_PADDING_INFO whose pszAlgId is padding_algorithm.
  virtual Hresult ncrypt_sign_hash(KeyHandle key, std::u16string_view padding_algorithm,
                                   std::span<const std::uint8_t> hash, std::uint8_t* signature,
                                   std::uint32_t signature_size, std::uint32_t* result_size,
                                   std::uint32_t flags) = 0;
  virtual Hresult ncrypt_free_object(KeyHandle object) = 0;
  // NCryptSetProperty(key, NCRYPT_WINDOW_HANDLE_PROPERTY, &window, sizeof(HWND), 0): the window
  // the key's PIN dialog belongs to.
  virtual Hresult ncrypt_set_window_handle(KeyHandle key, WindowHandle window) = 0;
  // CryptSetProvParam(NULL, PP_CLIENT_HWND, &window, 0): the window CryptoAPI providers acquired
  // afterwards by this process put their PIN dialogs in front of.
  virtual bool crypt_set_client_window(WindowHandle window) = 0;

  // CryptAcquireContextW(&provider, container, provider_name, provider_type, flags).
  virtual bool crypt_acquire_context_w(KeyHandle* provider, const char16_t* container,
                                       const char16_t* provider_name, std::uint32_t provider_type,
                                       std::uint32_t flags) = 0;
  virtual bool crypt_release_context(KeyHandle provider, std::uint32_t flags) = 0;
  virtual bool crypt_create_hash(KeyHandle provider, std::uint32_t algorithm, std::uint64_t key,
                                 std::uint32_t flags, HashHandle* hash) = 0;
  virtual bool crypt_set_hash_param(HashHandle hash, std::uint32_t param, const std::uint8_t* data,
                                    std::uint32_t flags) = 0;
  // CryptSignHashW(hash, key_spec, description, flags, signature, size); signature may be NULL.
  virtual bool crypt_sign_hash_w(HashHandle hash, std::uint32_t key_spec, const char16_t* description,
                                 std::uint32_t flags, std::uint8_t* signature, std::uint32_t* size) = 0;
  virtual bool crypt_destroy_hash(HashHandle hash) = 0;
};

// ---------------------------------------------------------------------------------------------
// Registry values (advapi32).

// The predefined keys the host reads under (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE).
enum class RegistryRoot : std::uint32_t { current_user = 0x80000001, local_machine = 0x80000002 };

class Registry {
 public:
  virtual ~Registry() = default;
  // RegGetValueW(root, sub_key, value, flags, &type, data, &size): the LSTATUS (0 is
  // ERROR_SUCCESS). `data` NULL asks for the size; `size` is in bytes, in and out. Without
  // RRF_NOEXPAND in `flags`, a REG_EXPAND_SZ is expanded and answered as a REG_SZ.
  virtual std::int32_t reg_get_value_w(RegistryRoot root, std::u16string_view sub_key,
                                       std::u16string_view value, std::uint32_t flags, std::uint32_t* type,
                                       void* data, std::uint32_t* size) = 0;
};

// ---------------------------------------------------------------------------------------------
// HTTP client calls (winhttp). BOOL calls return false on failure, handle calls 0; the code is
// GetLastError().

// The parts of an address that WinHttpCrackUrl finds (URL_COMPONENTS).
struct UrlComponents {
  std::uint32_t scheme = 0;  // nScheme: INTERNET_SCHEME_HTTP 1, INTERNET_SCHEME_HTTPS 2
  std::u16string host_name;
  std::uint16_t port = 0;
  std::u16string user_name;
  std::u16string password;
  std::u16string url_path;
  std::u16string extra_info;  // "?..." and "#..."
};

class Http {
 public:
  virtual ~Http() = default;

  // WinHttpOpen(user_agent, access_type, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, flags).
  virtual InternetHandle win_http_open(std::u16string_view user_agent, std::uint32_t access_type,
                                       std::uint32_t flags) = 0;
  // WinHttpSetTimeouts(handle, resolve, connect, send, receive), in milliseconds.
  virtual bool win_http_set_timeouts(InternetHandle handle, int resolve_timeout, int connect_timeout,
                                     int send_timeout, int receive_timeout) = 0;
  // WinHttpSetOption(handle, option, &value, sizeof(DWORD)): an option whose value is a DWORD.
  virtual bool win_http_set_option_dword(InternetHandle handle, std::uint32_t option,
                                         std::uint32_t value) = 0;
  // WinHttpCrackUrl(url, length, flags, &components) with every component asked for.
  virtual bool win_http_crack_url(std::u16string_view url, std::uint32_t flags,
                                  UrlComponents* components) = 0;
  // WinHttpConnect(session, server_name, port, 0).
  virtual InternetHandle win_http_connect(InternetHandle session, std::u16string_view server_name,
                                          std::uint16_t port) = 0;
  // WinHttpOpenRequest(connection, verb, object_name, NULL (HTTP/1.1), WINHTTP_NO_REFERER,
  // WINHTTP_DEFAULT_ACCEPT_TYPES, flags).
  virtual InternetHandle win_http_open_request(InternetHandle connection, std::u16string_view verb,
                                               std::u16string_view object_name, std::uint32_t flags) = 0;
  // WinHttpSendRequest(request, headers, length, body, body length, body length, 0): the whole
  // body goes with the call.
  virtual bool win_http_send_request(InternetHandle request, std::u16string_view headers,
                                     std::span<const std::uint8_t> body) = 0;
  // WinHttpReceiveResponse(request, NULL).
  virtual bool win_http_receive_response(InternetHandle request) = 0;
  // WinHttpQueryHeaders(request, info_level | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
  // &value, &size, WINHTTP_NO_HEADER_INDEX): a header as a 32-bit number.
  virtual bool win_http_query_headers_number(InternetHandle request, std::uint32_t info_level,
                                             std::uint32_t* value) = 0;
  // WinHttpReadData(request, buffer, size, &read): 0 read at the end of the body.
  virtual bool win_http_read_data(InternetHandle request, std::span<std::uint8_t> buffer,
                                  std::uint32_t* read) = 0;
  // WinHttpCloseHandle(handle).
  virtual bool win_http_close_handle(InternetHandle handle) = 0;
};

// ---------------------------------------------------------------------------------------------
// Everything the host asks of the operating system, passed to the logic by reference.
struct Platform {
  Console& console;
  Clock& clock;
  SystemErrors& errors;
  Certificates& certificates;
  Keys& keys;
  Registry& registry;
  Http& http;
};

// The running system's platform: windows/ on Windows, posix/ elsewhere. Lives for the process.
Platform& system_platform();

}  // namespace platform
