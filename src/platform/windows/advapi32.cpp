// CryptoAPI provider, hash and signing calls, and registry values (advapi32), one call each.

#include <windows.h>
// windows.h first: wincrypt.h uses its types.
#include <wincrypt.h>

#include "platform/os_platform.h"

namespace platform {

// Start of the signing sequence: the provider made here goes to crypt_create_hash, and that hash
// to crypt_set_hash_param and crypt_sign_hash_w. Afterwards the hash must be destroyed before the
// provider is released. Null names are passed on as null, which selects the defaults.
bool OsKeys::crypt_acquire_context_w(KeyHandle* provider, const char16_t* container,
                                     const char16_t* provider_name, std::uint32_t provider_type,
                                     std::uint32_t flags) {
  HCRYPTPROV handle = 0;
  const BOOL ok = CryptAcquireContextW(&handle, reinterpret_cast<LPCWSTR>(container),
                                       reinterpret_cast<LPCWSTR>(provider_name), provider_type, flags);
  *provider = handle;
  return ok != FALSE;
}

// Must run before crypt_acquire_context_w: provider 0 means the window is set for contexts
// acquired later, not for an existing one.
bool OsKeys::crypt_set_client_window(WindowHandle window) {
  HWND handle = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
  // The API wants the address of the window handle, not the handle itself.
  return CryptSetProvParam(0, PP_CLIENT_HWND, reinterpret_cast<const BYTE*>(&handle), 0) != FALSE;
}

bool OsKeys::crypt_release_context(KeyHandle provider, std::uint32_t flags) {
  return CryptReleaseContext(static_cast<HCRYPTPROV>(provider), flags) != FALSE;
}

// A key of 0 is right for plain hashes; keyed ones such as HMAC need a real key.
bool OsKeys::crypt_create_hash(KeyHandle provider, std::uint32_t algorithm, std::uint64_t key,
                               std::uint32_t flags, HashHandle* hash) {
  HCRYPTHASH handle = 0;
  const BOOL ok = CryptCreateHash(static_cast<HCRYPTPROV>(provider), algorithm, static_cast<HCRYPTKEY>(key),
                                  flags, &handle);
  *hash = handle;
  return ok != FALSE;
}

// No length is passed: the API works it out from the parameter and the hash algorithm, so a
// SHA-256 hash value must have 32 readable bytes.
bool OsKeys::crypt_set_hash_param(HashHandle hash, std::uint32_t param, const std::uint8_t* data,
                                  std::uint32_t flags) {
  return CryptSetHashParam(static_cast<HCRYPTHASH>(hash), param, data, flags) != FALSE;
}

bool OsKeys::crypt_sign_hash_w(HashHandle hash, std::uint32_t key_spec, const char16_t* description,
                               std::uint32_t flags, std::uint8_t* signature, std::uint32_t* size) {
  // In: the capacity of the signature buffer. Out: the signature's length, for example 256 for a
  // 2048-bit RSA key. A null signature only asks for that length.
  DWORD length = *size;
  const BOOL ok = CryptSignHashW(static_cast<HCRYPTHASH>(hash), key_spec,
                                 reinterpret_cast<LPCWSTR>(description), flags, signature, &length);
  *size = length;
  return ok != FALSE;
}

bool OsKeys::crypt_destroy_hash(HashHandle hash) {
  return CryptDestroyHash(static_cast<HCRYPTHASH>(hash)) != FALSE;
}

std::int32_t OsRegistry::reg_get_value_w(RegistryRoot root, std::u16string_view sub_key,
                                         std::u16string_view value, std::uint32_t flags, std::uint32_t* type,
                                         void* data, std::uint32_t* size) {
  // Every root other than current_user reads from HKEY_LOCAL_MACHINE.
  const HKEY key = root == RegistryRoot::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  // A view need not end in NUL, so both names are copied into strings that do.
  const std::u16string key_name(sub_key);
  const std::u16string value_name(value);
  DWORD value_type = 0;
  // Counts bytes, not characters. It is read unconditionally, so size must not be null, while type
  // may be.
  DWORD length = *size;
  const LSTATUS status =
      RegGetValueW(key, reinterpret_cast<LPCWSTR>(key_name.c_str()),
                   reinterpret_cast<LPCWSTR>(value_name.c_str()), flags, &value_type, data, &length);
  if (type != nullptr) *type = value_type;
  *size = length;
  // The error code itself, 0 for success; the registry calls do not report through get_last_error.
  return status;
}

}  // namespace platform
