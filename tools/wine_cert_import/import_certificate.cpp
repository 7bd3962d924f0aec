// Puts a test certificate and its RSA key into a "MY" store of the current Wine prefix, the way
// a smart-card or software key provider would have left them: the key in a CryptoAPI container
// of its own, the certificate linked to it by CERT_KEY_PROV_INFO_PROP_ID.
//
// Usage: import_certificate CERT.der KEY.msblob CONTAINER [PROVIDER_TYPE] [machine]
//   KEY.msblob   a PRIVATEKEYBLOB, e.g. from `openssl rsa -outform MSBLOB` (an AT_KEYEXCHANGE key)
//   PROVIDER_TYPE 24 (Microsoft Enhanced RSA and AES, the default) or 1 (Microsoft Enhanced v1.0,
//                 which cannot hash SHA-256, so the host's fallback runs)
//   machine      the local machine's store and a machine key set instead of the user's
//
// Key import through PFXImportCertStore is not used: Wine puts every imported key into one
// container, so a second import would overwrite the first key.

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> read_file(const wchar_t* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int fail(const char* step) {
  std::fprintf(stderr, "%s failed: 0x%08lX\n", step, GetLastError());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: import_certificate CERT.der KEY.msblob CONTAINER [PROVIDER_TYPE] [machine]\n");
    return 2;
  }
  const std::vector<BYTE> certificate = read_file(argv[1]);
  const std::vector<BYTE> key = read_file(argv[2]);
  const wchar_t* container = argv[3];
  const DWORD provider_type = argc > 4 ? static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10)) : PROV_RSA_AES;
  const bool machine = argc > 5 && std::wcscmp(argv[5], L"machine") == 0;
  if (certificate.empty() || key.empty()) {
    std::fprintf(stderr, "cannot read the certificate or the key\n");
    return 2;
  }
  const wchar_t* provider_name = provider_type == PROV_RSA_AES ? MS_ENH_RSA_AES_PROV_W : MS_ENHANCED_PROV_W;
  const DWORD keyset_flags = machine ? CRYPT_MACHINE_KEYSET : 0;

  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, container, provider_name, provider_type, CRYPT_NEWKEYSET | keyset_flags)) {
    return fail("CryptAcquireContextW");
  }
  HCRYPTKEY imported = 0;
  if (!CryptImportKey(provider, key.data(), static_cast<DWORD>(key.size()), 0, 0, &imported)) {
    return fail("CryptImportKey");
  }
  CryptDestroyKey(imported);
  CryptReleaseContext(provider, 0);

  PCCERT_CONTEXT context = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, certificate.data(),
                                                        static_cast<DWORD>(certificate.size()));
  if (context == nullptr) return fail("CertCreateCertificateContext");

  std::wstring container_name(container);
  std::wstring provider_text(provider_name);
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = container_name.data();
  info.pwszProvName = provider_text.data();
  info.dwProvType = provider_type;
  info.dwFlags = keyset_flags;
  info.dwKeySpec = AT_KEYEXCHANGE;
  if (!CertSetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, 0, &info)) {
    return fail("CertSetCertificateContextProperty");
  }

  const DWORD location = machine ? CERT_SYSTEM_STORE_LOCAL_MACHINE : CERT_SYSTEM_STORE_CURRENT_USER;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, L"MY");
  if (store == nullptr) return fail("CertOpenStore");
  if (!CertAddCertificateContextToStore(store, context, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
    return fail("CertAddCertificateContextToStore");
  }
  CertFreeCertificateContext(context);
  CertCloseStore(store, 0);  // writes the store
  return 0;
}
