// Puts a test certificate and its RSA key into a "MY" store of the current Wine prefix, the way
// a smart-card or software key provider would have left them: the key in a CryptoAPI container
// of its own, the certificate linked to it by CERT_KEY_PROV_INFO_PROP_ID.
//
// Usage: import_certificate STORE PROVIDER CERT.der [KEY.msblob CONTAINER]
//   STORE      user     the current user's "MY" store, a user key set
//              machine  the local machine's "MY" store, a machine key set (CRYPT_MACHINE_KEYSET
//                       in the key-provider property as well)
//              root     the current user's "Root" store (a CA's certificate, PROVIDER none)
//              ca       the current user's "CA" store (an issuing CA's certificate, PROVIDER none)
//   PROVIDER   aes      "Microsoft Enhanced RSA and AES Cryptographic Provider" (type 24), which
//                       signs SHA-256 itself
//              v1       "Microsoft Enhanced Cryptographic Provider v1.0" (type 1), which cannot
//                       hash SHA-256, so the host's fallback signs
//              none     no key and no key-provider property: the certificate alone
//   KEY.msblob a PRIVATEKEYBLOB, e.g. from `openssl rsa -outform MSBLOB` (an AT_KEYEXCHANGE key);
//              required unless PROVIDER is none
//   CONTAINER  the key container's name, one per key
//
// Importing the same certificate again replaces the store's copy; the key container must be new.
// Exit status 0 on success, 1 when a Windows call failed (its name and code on standard error),
// 2 for a wrong command line or unreadable files.
//
// Key import through PFXImportCertStore is not used: Wine puts every imported key into one
// container, so a second import would overwrite the first key.

#include <windows.h>
// after windows.h, which it needs
#include <wincrypt.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: import_certificate user|machine|root|ca aes|v1|none CERT.der [KEY.msblob CONTAINER]\n";

std::vector<BYTE> read_file(const wchar_t* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int fail(const char* step) {
  std::fprintf(stderr, "%s failed: 0x%08lX\n", step, GetLastError());
  return 1;
}

struct Provider {
  const wchar_t* name;
  DWORD type;
};

// Imports the key blob into a new container of the provider.
int import_key(const Provider& provider, const wchar_t* container, DWORD keyset_flags,
               const std::vector<BYTE>& key) {
  HCRYPTPROV handle = 0;
  if (!CryptAcquireContextW(&handle, container, provider.name, provider.type,
                            CRYPT_NEWKEYSET | keyset_flags)) {
    return fail("CryptAcquireContextW");
  }
  HCRYPTKEY imported = 0;
  const BOOL ok = CryptImportKey(handle, key.data(), static_cast<DWORD>(key.size()), 0, 0, &imported);
  const DWORD error = GetLastError();
  if (ok) CryptDestroyKey(imported);
  CryptReleaseContext(handle, 0);
  if (!ok) {
    SetLastError(error);
    return fail("CryptImportKey");
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 6) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::wstring store_name = argv[1];
  const std::wstring provider_name = argv[2];
  const bool authority = store_name == L"root" || store_name == L"ca";
  if ((store_name != L"user" && store_name != L"machine" && !authority) || (authority && argc != 4) ||
      (provider_name != L"aes" && provider_name != L"v1" && provider_name != L"none") ||
      ((provider_name == L"none") != (argc == 4))) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const bool machine = store_name == L"machine";
  const DWORD keyset_flags = machine ? CRYPT_MACHINE_KEYSET : 0;
  const Provider provider = provider_name == L"v1" ? Provider{MS_ENHANCED_PROV_W, PROV_RSA_FULL}
                                                   : Provider{MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES};

  const std::vector<BYTE> certificate = read_file(argv[3]);
  if (certificate.empty()) {
    std::fprintf(stderr, "cannot read the certificate\n");
    return 2;
  }
  PCCERT_CONTEXT context = CertCreateCertificateContext(
      X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, certificate.data(), static_cast<DWORD>(certificate.size()));
  if (context == nullptr) return fail("CertCreateCertificateContext");

  if (provider_name != L"none") {
    const std::vector<BYTE> key = read_file(argv[4]);
    if (key.empty()) {
      std::fprintf(stderr, "cannot read the key\n");
      return 2;
    }
    std::wstring container(argv[5]);
    if (const int status = import_key(provider, container.c_str(), keyset_flags, key); status != 0)
      return status;

    std::wstring provider_text(provider.name);
    CRYPT_KEY_PROV_INFO info{};
    info.pwszContainerName = container.data();
    info.pwszProvName = provider_text.data();
    info.dwProvType = provider.type;
    info.dwFlags = keyset_flags;
    info.dwKeySpec = AT_KEYEXCHANGE;
    if (!CertSetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, 0, &info)) {
      return fail("CertSetCertificateContextProperty");
    }
  }

  const DWORD location = machine ? CERT_SYSTEM_STORE_LOCAL_MACHINE : CERT_SYSTEM_STORE_CURRENT_USER;
  const wchar_t* system_store = store_name == L"root" ? L"Root" : store_name == L"ca" ? L"CA" : L"MY";
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, system_store);
  if (store == nullptr) return fail("CertOpenStore");
  if (!CertAddCertificateContextToStore(store, context, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
    return fail("CertAddCertificateContextToStore");
  }
  CertFreeCertificateContext(context);
  CertCloseStore(store, 0);  // writes the store
  return 0;
}
