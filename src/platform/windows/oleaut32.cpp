// COM error information (oleaut32): GetErrorInfo and the error-information interfaces.

#include <windows.h>
#include <oleauto.h>

#include "platform/os_platform.h"

namespace platform {
namespace {

// IRestrictedErrorInfo (restrictederrorinfo.h), which MinGW-w64's headers lack.
const IID kIidRestrictedErrorInfo = {0x82BA7092, 0x4C88, 0x427D, {0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E}};

// The declaration order is the binary layout: these methods follow the three of IUnknown in the
// table of virtual functions, so reordering them would call the wrong one.
struct IRestrictedErrorInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restricted_description,
                                                    BSTR* capability_sid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};

IErrorInfo* info_of(ErrorInfoHandle info) { return reinterpret_cast<IErrorInfo*>(static_cast<std::uintptr_t>(info)); }

// Takes ownership of `text`: copies it, then frees it. SysStringLen supplies the length, so
// embedded NULs survive, and null gives an empty string.
std::u16string take_bstr(BSTR text) {
  std::u16string out;
  if (text != nullptr) out.assign(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
  SysFreeString(text);
  return out;
}

}  // namespace

ErrorInfoHandle OsErrors::get_error_info() {
  IErrorInfo* info = nullptr;
  // GetErrorInfo hands over the thread's error object and clears it, so a second call finds none.
  // That case is S_FALSE, which FAILED would let through. The reference obtained is given back
  // with release_error_info.
  if (GetErrorInfo(0, &info) != S_OK) return ErrorInfoHandle{0};
  return ErrorInfoHandle{reinterpret_cast<std::uintptr_t>(info)};
}

std::optional<RestrictedErrorDetails> OsErrors::get_restricted_error_details(ErrorInfoHandle info) {
  IRestrictedErrorInfo* restricted = nullptr;
  // QueryInterface adds a reference of its own, released below; the caller's reference on `info`
  // is untouched.
  if (FAILED(info_of(info)->QueryInterface(kIidRestrictedErrorInfo, reinterpret_cast<void**>(&restricted))) ||
      restricted == nullptr) {
    return std::nullopt;
  }
  BSTR description = nullptr;
  BSTR restricted_description = nullptr;
  BSTR capability_sid = nullptr;
  HRESULT error = S_OK;
  const HRESULT status = restricted->GetErrorDetails(&description, &error, &restricted_description, &capability_sid);
  SysFreeString(capability_sid);
  // The strings are taken before `status` is checked, so they are freed on failure too.
  RestrictedErrorDetails details{take_bstr(description), take_bstr(restricted_description)};
  restricted->Release();
  if (FAILED(status)) return std::nullopt;
  return details;
}

// A failed call and an empty description look the same to the caller. `info` must not be 0 here,
// though release_error_info accepts that.
std::u16string OsErrors::get_description(ErrorInfoHandle info) {
  BSTR description = nullptr;
  if (FAILED(info_of(info)->GetDescription(&description))) return {};
  return take_bstr(description);
}

void OsErrors::release_error_info(ErrorInfoHandle info) {
  if (info_of(info) != nullptr) info_of(info)->Release();
}

}  // namespace platform
