// Certificate functions of crypt32, one call each.

#include <windows.h>
#include <wincrypt.h>

#include "platform/os_platform.h"

namespace platform {
namespace {

// A handle is the context pointer's own bits, so null and 0 map to each other. Converting changes
// no reference count; ownership moves only through the duplicate, free and enumerate calls.
PCCERT_CONTEXT context_of(CertHandle cert) {
  return reinterpret_cast<PCCERT_CONTEXT>(static_cast<std::uintptr_t>(cert));
}
CertHandle handle_of(PCCERT_CONTEXT context) { return CertHandle{reinterpret_cast<std::uintptr_t>(context)}; }
HCERTSTORE store_of(StoreHandle store) { return reinterpret_cast<HCERTSTORE>(static_cast<std::uintptr_t>(store)); }
PCCERT_CHAIN_CONTEXT chain_of(ChainHandle chain) {
  return reinterpret_cast<PCCERT_CHAIN_CONTEXT>(static_cast<std::uintptr_t>(chain));
}
// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
FileTime file_time(const FILETIME& time) {
  return (static_cast<FileTime>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

StoreHandle OsCertificates::cert_open_store(std::uint32_t provider, std::uint32_t encoding_type,
                                                 RawHandle crypt_prov, std::uint32_t flags,
                                                 std::u16string_view store_name) {
  const std::u16string name(store_name);  // NUL-terminated
  // Predefined providers are small integers passed where a string pointer is expected, hence the
  // cast. The name goes in as an untyped pointer to UTF-16 text, so the provider must be one that
  // reads it that way.
  HCERTSTORE store = CertOpenStore(reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(provider)), encoding_type,
                                   static_cast<HCRYPTPROV_LEGACY>(crypt_prov), flags, name.c_str());
  return StoreHandle{reinterpret_cast<std::uintptr_t>(store)};
}

// The API frees the previous context on each step, so a caller must not free it too. To keep a
// certificate beyond the next step, duplicate it; a loop that stops early still owns the last one.
CertHandle OsCertificates::cert_enum_certificates_in_store(StoreHandle store, CertHandle previous) {
  return handle_of(CertEnumCertificatesInStore(store_of(store), context_of(previous)));
}

bool OsCertificates::cert_close_store(StoreHandle store, std::uint32_t flags) {
  return CertCloseStore(store_of(store), flags) != FALSE;
}

// Adds a reference to the same context; each duplicate needs its own free.
CertHandle OsCertificates::cert_duplicate_certificate_context(CertHandle cert) {
  return handle_of(CertDuplicateCertificateContext(context_of(cert)));
}

bool OsCertificates::cert_free_certificate_context(CertHandle cert) {
  return CertFreeCertificateContext(context_of(cert)) != FALSE;
}

// With null data the call only reports the length. *size is written back on failure as well, so a
// buffer that was too small leaves the needed length there.
bool OsCertificates::cert_get_certificate_context_property(CertHandle cert, std::uint32_t prop_id, void* data,
                                                                std::uint32_t* size) {
  DWORD length = *size;
  const BOOL ok = CertGetCertificateContextProperty(context_of(cert), prop_id, data, &length);
  *size = length;
  return ok != FALSE;
}

// The certificate is dereferenced here, so its handle must not be 0. False can also mean that the
// certificate states no key usage.
bool OsCertificates::cert_get_intended_key_usage(std::uint32_t encoding_type, CertHandle cert,
                                                      std::uint8_t* usage, std::uint32_t size) {
  return CertGetIntendedKeyUsage(encoding_type, context_of(cert)->pCertInfo, usage, size) != FALSE;
}

// The count includes the terminator: a name of three characters returns 4. A null buffer with
// length 0 asks for that count.
std::uint32_t OsCertificates::cert_get_name_string_w(CertHandle cert, std::uint32_t type, std::uint32_t flags,
                                                          const void* type_param, char16_t* buffer,
                                                          std::uint32_t length) {
  return CertGetNameStringW(context_of(cert), type, flags, const_cast<void*>(type_param),
                            reinterpret_cast<LPWSTR>(buffer), length);
}

// True means that a chain was built, not that it is valid; the verdict is in the chain's own trust
// status. The null time argument stands for the current time. A chain that was returned must be
// released with cert_free_certificate_chain.
bool OsCertificates::cert_get_certificate_chain(RawHandle engine, CertHandle cert, StoreHandle additional_store,
                                                std::uint32_t flags, ChainHandle* chain) {
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;  // with no usages: any
  PCCERT_CHAIN_CONTEXT context = nullptr;
  const BOOL ok = CertGetCertificateChain(reinterpret_cast<HCERTCHAINENGINE>(engine), context_of(cert), nullptr,
                                          store_of(additional_store), &para, flags, nullptr, &context);
  *chain = ChainHandle{reinterpret_cast<std::uintptr_t>(context)};
  return ok != FALSE;
}

void OsCertificates::cert_free_certificate_chain(ChainHandle chain) { CertFreeCertificateChain(chain_of(chain)); }

// Reads the first simple chain only, starting with the end certificate. The handles are borrowed:
// no reference is added, so they die with the chain unless duplicated.
std::vector<CertHandle> OsCertificates::cert_chain_elements(ChainHandle chain) {
  const PCCERT_CHAIN_CONTEXT context = chain_of(chain);
  std::vector<CertHandle> elements;
  if (context == nullptr || context->cChain == 0 || context->rgpChain[0] == nullptr) return elements;
  const PCERT_SIMPLE_CHAIN simple = context->rgpChain[0];
  for (DWORD i = 0; i < simple->cElement; ++i) elements.push_back(handle_of(simple->rgpElement[i]->pCertContext));
  return elements;
}

// The key specification tells which API the handle belongs to: a CNG key is freed with
// ncrypt_free_object, a CryptoAPI provider with crypt_release_context. Either is freed only if
// caller_must_free is set.
bool OsCertificates::crypt_acquire_certificate_private_key(CertHandle cert, std::uint32_t flags,
                                                                const void* parameters, AcquiredKey* key) {
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE handle = 0;
  DWORD key_spec = 0;
  BOOL caller_must_free = FALSE;
  const BOOL ok = CryptAcquireCertificatePrivateKey(context_of(cert), flags, const_cast<void*>(parameters), &handle,
                                                    &key_spec, &caller_must_free);
  key->handle = static_cast<KeyHandle>(handle);
  key->key_spec = key_spec;
  key->caller_must_free = caller_must_free != FALSE;
  return ok != FALSE;
}

std::uint32_t OsCertificates::cert_encoding_type(CertHandle cert) {
  return context_of(cert)->dwCertEncodingType;
}

// The span points into the context's memory, so it is usable only while the certificate is held.
std::span<const std::uint8_t> OsCertificates::cert_encoded(CertHandle cert) {
  const PCCERT_CONTEXT context = context_of(cert);
  if (context->pbCertEncoded == nullptr) return {};
  return {context->pbCertEncoded, context->cbCertEncoded};
}

std::optional<CertInfo> OsCertificates::cert_info(CertHandle cert) {
  const PCERT_INFO info = context_of(cert)->pCertInfo;
  if (info == nullptr) return std::nullopt;
  // The serial number is passed as the context's pointer and length; CryptoAPI stores it least
  // significant byte first.
  return CertInfo{info->SerialNumber.pbData, info->SerialNumber.cbData, file_time(info->NotBefore),
                  file_time(info->NotAfter)};
}

// The 64-bit elements give the buffer the alignment the structure needs. The name pointer inside
// refers to the buffer the property was first written to, so that buffer must still exist. The
// name itself is copied out.
KeyProvInfo OsCertificates::key_prov_info_fields(std::span<const std::uint64_t> buffer) {
  if (buffer.size_bytes() < sizeof(CRYPT_KEY_PROV_INFO)) return {};
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  KeyProvInfo fields;
  if (info->pwszContainerName != nullptr) {
    fields.container_name = std::u16string(reinterpret_cast<const char16_t*>(info->pwszContainerName));
  }
  fields.flags = info->dwFlags;
  fields.key_spec = info->dwKeySpec;
  return fields;
}

}  // namespace platform
