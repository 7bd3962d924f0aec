// CNG key storage (ncrypt), one call each.

#include <windows.h>
// windows.h first: the CNG headers use its types.
#include <bcrypt.h>
#include <ncrypt.h>

#include "platform/os_platform.h"

namespace platform {

// The caller's flags must name PKCS #1 padding to match the structure passed here. With a null
// signature, only the needed size is reported through result_size.
Hresult OsKeys::ncrypt_sign_hash(KeyHandle key, std::u16string_view padding_algorithm,
                                 std::span<const std::uint8_t> hash, std::uint8_t* signature,
                                 std::uint32_t signature_size, std::uint32_t* result_size,
                                 std::uint32_t flags) {
  const std::u16string algorithm(padding_algorithm);  // NUL-terminated
  // Keeps just a pointer to the name, so algorithm must outlive the signing call.
  BCRYPT_PKCS1_PADDING_INFO padding{reinterpret_cast<LPCWSTR>(algorithm.c_str())};
  DWORD written = 0;
  // The cast is needed because the API takes a non-const pointer, though it only reads the hash.
  const SECURITY_STATUS status =
      NCryptSignHash(static_cast<NCRYPT_KEY_HANDLE>(key), &padding, const_cast<PBYTE>(hash.data()),
                     static_cast<DWORD>(hash.size()), signature, signature_size, &written, flags);
  *result_size = written;
  return status;
}

Hresult OsKeys::ncrypt_free_object(KeyHandle object) {
  return NCryptFreeObject(static_cast<NCRYPT_HANDLE>(object));
}

Hresult OsKeys::ncrypt_set_window_handle(KeyHandle key, WindowHandle window) {
  HWND handle = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
  // The property's value is the window handle itself, so its address and size are passed: 8 bytes
  // in a 64-bit process.
  return NCryptSetProperty(static_cast<NCRYPT_HANDLE>(key), NCRYPT_WINDOW_HANDLE_PROPERTY,
                           reinterpret_cast<PBYTE>(&handle), sizeof handle, 0);
}

}  // namespace platform
