/*
 * Signs with fake Windows keys and checks the resulting CMS, the error texts and the exact
 * platform calls. A CNG key signs the digest directly; a CryptoAPI key signs through a hash object
 * and, if that fails, a second provider opened on the same key container gets one more try. A
 * dialog closed by the user ends the attempt without that second try. In most tests the
 * certificate is parsed first, the attributes are built from it, and only their digest reaches the
 * key. The ledger shows that key, hash and provider handles are given back in the right order.
 */
#include "certsource/windows/key_signing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "certificate_fixtures.h"
#include "fake_platform.h"
#include "platform/sha256.h"
#include "sign/signer_certificate.h"

namespace {

using veltrano::Bytes;
using veltrano::HostError;
using veltrano::Result;
using veltrano::sign::create_cms_signature;
using veltrano::sign::Digest;

constexpr std::uint32_t kCurrentUser = 0x00010000;
// In place of a key spec this value marks the acquired handle as a CNG key. With another value,
// such as 1 or 2, the handle is a CryptoAPI provider and the value says which of its keys to use.
constexpr std::uint32_t kNcryptKeySpec = 0xFFFFFFFF;
constexpr platform::KeyHandle kCngKey = 0xC0FFEE;
constexpr platform::KeyHandle kCapiProvider = 0xCAB1;
const std::string kProvider = "Microsoft Enhanced RSA and AES Cryptographic Provider";

Digest document_digest() {
  Digest digest;
  // Gives the 32 bytes 0xD0 to 0xEF. No byte repeats, so a reversed or shifted digest would not
  // compare equal.
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(0xD0 + i);
  return digest;
}

// The CMS as the host makes it with a key of the Windows stores.
Result<Bytes> windows_cms(platform::Platform& platform, const Bytes& certificate_der,
                          platform::CertHandle cert) {
  // create_cms_signature builds the signed attributes and then hands their digest to this
  // callback, the one place where the key is used. The digest the callback gets is therefore not
  // the document's own, which goes into the attributes.
  return create_cms_signature(certificate_der, document_digest(), [&platform, cert](const Digest& digest) {
    return veltrano::certsource::sign_attributes_digest(platform, cert, digest);
  });
}

bool contains(const Bytes& haystack, const Bytes& needle) {
  // An empty needle counts as found, so the check has meaning only when there is something to look
  // for.
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

class SigningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    certificate_der = veltrano::sign::read_certificate_fixture("v3_extensions.der");
    // A fatal failure in SetUp keeps the test body from running, so a missing fixture file is
    // reported here and not as a signing error.
    ASSERT_FALSE(certificate_der.empty());
  }

  // The certificate in the store, its context held as the lookup would hold it.
  void add_certificate(std::optional<platform::AcquiredKey> key,
                       platform::KeyProvInfo prov = {u"minha-chave", 0, 1}) {
    fake::FakeCertificate certificate;
    certificate.encoded = certificate_der;
    certificate.private_key = key;
    certificate.key_prov_info = std::move(prov);
    cert = fake.certificates.add_certificate(kCurrentUser, certificate);
    // Adds the reference that a lookup would own. expect_all_released gives it back.
    fake.ledger.acquired("cert", static_cast<std::uint64_t>(cert));
  }

  Result<Bytes> sign() {
    platform::Platform platform = fake.platform();
    return windows_cms(platform, certificate_der, cert);
  }

  // What the key must have been asked to sign: the digest of the attributes built from the
  // document digest and the certificate's hash.
  veltrano::sign::SignedAttributes expected_attributes() {
    // The results here are used without a check, so call this only once a signature with the same
    // certificate has succeeded.
    const auto parsed = veltrano::sign::parse_signer_certificate(certificate_der);
    const auto encoded = veltrano::sign::encode_certificate(*parsed);
    const auto attributes =
        veltrano::sign::encode_signed_attributes(document_digest(), platform::Sha256::digest(*encoded));
    return *attributes;
  }

  // The CMS the procedure must return for the signature the fake made.
  Bytes expected_cms() {
    const auto parsed = veltrano::sign::parse_signer_certificate(certificate_der);
    // Takes the signature from the fake, which has one only after signing. Call this after sign().
    return *veltrano::sign::encode_signed_data(*parsed, expected_attributes(), fake.keys.last_signature);
  }

  void expect_all_released() {
    // The signing code only borrows the context, so the test itself returns the reference before
    // it looks for leftovers. Call this once, at the end of a test that used add_certificate.
    fake.ledger.released("cert", static_cast<std::uint64_t>(cert));
    EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
    EXPECT_EQ(fake.ledger.faults(), std::vector<std::string>{});
  }

  fake::FakePlatform fake;
  Bytes certificate_der;
  platform::CertHandle cert{0};
};

TEST_F(SigningTest, CngKeySignsTheAttributesDigestUnreversed) {
  add_certificate(platform::AcquiredKey{kCngKey, kNcryptKeySpec, true});

  const Result<Bytes> cms = sign();

  ASSERT_TRUE(cms.has_value()) << cms.error().message;
  // The first NCryptSignHash call asks for the signature size and the second fills a buffer of
  // that size. The key is freed after both.
  EXPECT_EQ(fake.ledger.calls(), (std::vector<std::string>{
                                     "CryptAcquireCertificatePrivateKey(0x1001, 0x10000, null)",
                                     "NCryptSignHash(0xc0ffee, SHA256, 32 bytes, null, 0, 0x2)",
                                     "NCryptSignHash(0xc0ffee, SHA256, 32 bytes, buffer, 256, 0x2)",
                                     "NCryptFreeObject(0xc0ffee)",
                                 }));
  const Digest attributes_digest = platform::Sha256::digest(expected_attributes().to_be_signed);
  // The fake keeps the hash as it received it, so this shows that the bytes were passed in their
  // own order.
  EXPECT_EQ(fake.keys.last_signed_hash, Bytes(attributes_digest.begin(), attributes_digest.end()));
  EXPECT_EQ(*cms, expected_cms());
  // Besides the comparison of the whole CMS, this finds the signature in it byte for byte, with no
  // reversal for a CNG key.
  EXPECT_TRUE(contains(*cms, fake.keys.last_signature));
  const Digest digest = document_digest();
  EXPECT_TRUE(contains(*cms, Bytes(digest.begin(), digest.end())));  // the message digest, unchanged
  expect_all_released();
}

TEST_F(SigningTest, CryptoApiKeySignsAndTheSignatureIsReversedToBigEndian) {
  add_certificate(platform::AcquiredKey{kCapiProvider, 2, true});

  const Result<Bytes> cms = sign();

  ASSERT_TRUE(cms.has_value()) << cms.error().message;
  // CryptoAPI takes no bare digest to sign: an empty hash object is created, the finished digest
  // is set as its value, and that object is signed. The object belongs to the provider, so it is
  // destroyed before the provider is released. The 2 in CryptSignHashW is the key spec that came
  // with the acquired key.
  EXPECT_EQ(fake.ledger.calls(), (std::vector<std::string>{
                                     "CryptAcquireCertificatePrivateKey(0x1001, 0x10000, null)",
                                     "CryptCreateHash(0xcab1, 0x800c, 0, 0)",
                                     "CryptSetHashParam(0x7001, 2, buffer, 0)",
                                     "CryptSignHashW(0x7001, 2, null, 0, null)",
                                     "CryptSignHashW(0x7001, 2, null, 0, buffer, 256)",
                                     "CryptDestroyHash(0x7001)",
                                     "CryptReleaseContext(0xcab1, 0)",
                                 }));
  const Digest attributes_digest = platform::Sha256::digest(expected_attributes().to_be_signed);
  EXPECT_EQ(fake.keys.last_signed_hash, Bytes(attributes_digest.begin(), attributes_digest.end()));
  // CryptoAPI returns signatures with the least significant byte first, while CMS wants the most
  // significant first. A signature left unreversed would make this comparison fail.
  EXPECT_EQ(*cms, expected_cms());
  EXPECT_EQ(fake.keys.last_signature.size(), 256u);
  expect_all_released();
}

TEST_F(SigningTest, FallbackOpensTheSameContainerSilentlyAndDropsTheFirstError) {
  add_certificate(platform::AcquiredKey{kCapiProvider, 2, true}, {u"minha-chave", 0x21, 1});
  // The failure is tied to one provider handle, so the same call on the fallback's handle
  // succeeds.
  fake.keys.keys[kCapiProvider].fail_at = "CryptCreateHash";

  const Result<Bytes> cms = sign();

  ASSERT_TRUE(cms.has_value()) << cms.error().message;
  // The error code is read right after the failed call, before another call can replace it. No
  // hash object of the first provider is destroyed, since none was created. The property then
  // supplies the container name, the flags and key spec 1: of flags 0x21 only 0x20 stays, and 0x40
  // is added, which gives 0x60.
  EXPECT_EQ(
      fake.ledger.calls(),
      (std::vector<std::string>{
          "CryptAcquireCertificatePrivateKey(0x1001, 0x10000, null)", "CryptCreateHash(0xcab1, 0x800c, 0, 0)",
          "GetLastError()", "CertGetCertificateContextProperty(0x1001, 2, null)",
          "CertGetCertificateContextProperty(0x1001, 2, buffer, 96)",
          "CryptAcquireContextW(minha-chave, " + kProvider + ", 24, 0x60)",
          "CryptCreateHash(0xfa11, 0x800c, 0, 0)", "CryptSetHashParam(0x7001, 2, buffer, 0)",
          "CryptSignHashW(0x7001, 1, null, 0, null)",  // the property's key spec
          "CryptSignHashW(0x7001, 1, null, 0, buffer, 256)", "CryptDestroyHash(0x7001)",
          "CryptReleaseContext(0xfa11, 0)",
          "CryptReleaseContext(0xcab1, 0)",  // the key's own provider, last
      }));
  EXPECT_EQ(*cms, expected_cms());
  expect_all_released();
}

TEST_F(SigningTest, FallbackFlagsKeepOnlyTheMachineKeysetBitAndAddSilent) {
  struct Case {
    std::uint32_t property_flags;
    const char* passed;
  };
  // 0x20 is the only bit taken over and 0x40 is set in each case. For 0x41 the 0x01 is dropped and
  // the result is 0x40; with all bits set only 0x60 is left.
  const Case cases[] = {{0, "0x40"}, {0x20, "0x60"}, {0x41, "0x40"}, {0xFFFFFFFF, "0x60"}};
  for (const Case& c : cases) {
    fake::FakePlatform local;
    fake::FakeCertificate certificate;
    certificate.encoded = certificate_der;
    certificate.private_key = platform::AcquiredKey{kCapiProvider, 1, true};
    // A key without a container name must be passed on as a null pointer and not as an empty name.
    certificate.key_prov_info = {std::nullopt, c.property_flags, 2};
    const platform::CertHandle handle = local.certificates.add_certificate(kCurrentUser, certificate);
    local.ledger.acquired("cert", static_cast<std::uint64_t>(handle));
    local.keys.keys[kCapiProvider].fail_at = "CryptSignHashW(size)";
    platform::Platform platform = local.platform();

    EXPECT_TRUE(windows_cms(platform, certificate_der, handle).has_value());
    EXPECT_EQ(
        local.ledger.calls_named({"CryptAcquireContextW"}),
        std::vector<std::string>{"CryptAcquireContextW(null, " + kProvider + ", 24, " + c.passed + ")"});
  }
}

struct BothFailCase {
  const char* name;
  std::string key_fail_at;
  // Runs after the certificate has been added, because one case changes that certificate through
  // its handle.
  std::function<void(fake::FakePlatform&)> break_fallback;
  std::string message;
};

TEST_F(SigningTest, BothCryptoApiAttemptsFailingGiveOneMessageKeyProviderFirst) {
  // Ends with a semicolon and a space, so each case only appends what the fallback reports. The
  // caller gets both causes in one message, the key's own provider first.
  const std::string key_error =
      "assinatura CAPI falhou (provedor da chave: Algoritmo inválido. (0x80090008)); ";
  // An error is written as the system's text with the code in parentheses, or as the bare code
  // when the system has no text for it, as with 0x80092004 here.
  const BothFailCase cases[] = {
      {"fallback cannot open the container", "CryptCreateHash",
       [](auto& f) { f.keys.context_provider.reset(); },
       key_error + "fallback Enhanced-AES: O conjunto de chaves não existe (0x80090016)"},
      {"no key-provider property", "CryptSetHashParam",
       [](auto& f) { f.certificates.certificate(platform::CertHandle{0x1001}).key_prov_info_size.reset(); },
       key_error + "fallback Enhanced-AES: 0x80092004"},
      {"fallback's size query fails", "CryptSignHashW(size)",
       [](auto& f) {
         f.keys.keys[0xfa11] = {fake::scripted_signature, "CryptSignHashW(size)", 0x8009000D};
       },
       key_error + "fallback Enhanced-AES: 0x8009000D"},
      {"fallback's signing fails with a Win32 error", "CryptSignHashW",
       [](auto& f) {
         // A plain Win32 code is shown in its HRESULT form: 5 becomes 0x80070005, and that is also
         // the number its text is looked up by.
         f.keys.keys[0xfa11] = {fake::scripted_signature, "CryptSignHashW", 5};
       },
       key_error + "fallback Enhanced-AES: Acesso negado. (0x80070005)"},
      {"fallback fails without an error code", "CryptCreateHash",
       [](auto& f) {
         // A call that fails while the error code is 0 still counts as a failure, and the zero is
         // shown unchanged.
         f.keys.keys[0xfa11] = {fake::scripted_signature, "CryptCreateHash", 0};
       },
       key_error + "fallback Enhanced-AES: 0x00000000"},
  };
  for (const BothFailCase& c : cases) {
    fake::FakePlatform local;
    fake::FakeCertificate certificate;
    certificate.encoded = certificate_der;
    certificate.private_key = platform::AcquiredKey{kCapiProvider, 2, true};
    const platform::CertHandle handle = local.certificates.add_certificate(kCurrentUser, certificate);
    local.ledger.acquired("cert", static_cast<std::uint64_t>(handle));
    local.keys.keys[kCapiProvider].fail_at = c.key_fail_at;
    // System messages end with a line break, which must be cut off before the code is added. The
    // rest stays as it is, with or without a full stop.
    local.errors.system_messages[0x80090008] = u"Algoritmo inválido.\r\n";
    local.errors.system_messages[0x80090016] = u"O conjunto de chaves não existe\r\n";
    local.errors.system_messages[0x80070005] = u"Acesso negado.\r\n";
    c.break_fallback(local);
    platform::Platform platform = local.platform();

    const Result<Bytes> cms = windows_cms(platform, certificate_der, handle);

    ASSERT_FALSE(cms.has_value()) << c.name;
    EXPECT_EQ(cms.error(), (HostError{"SIGN_FAILED", c.message})) << c.name;
    local.ledger.released("cert", static_cast<std::uint64_t>(handle));
    EXPECT_EQ(local.ledger.unreleased(), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(local.ledger.faults(), std::vector<std::string>{}) << c.name;
    // The key's own provider is the last thing released, after the whole fallback.
    const auto releases = local.ledger.calls_named({"CryptReleaseContext"});
    ASSERT_FALSE(releases.empty()) << c.name;
    EXPECT_EQ(releases.back(), "CryptReleaseContext(0xcab1, 0)") << c.name;
  }
}

TEST_F(SigningTest, FirstHashObjectIsDestroyedBeforeTheFallbackStarts) {
  add_certificate(platform::AcquiredKey{kCapiProvider, 2, true});
  // Fails at the signing call itself, when a hash object already exists, so there is something to
  // clean up before the second attempt.
  fake.keys.keys[kCapiProvider].fail_at = "CryptSignHashW";
  ASSERT_TRUE(sign().has_value());
  // 0x7001 is destroyed before the fallback opens its provider, and the fallback then creates
  // 0x7002 for itself. The property's flags are 0 here, so only 0x40 is passed.
  EXPECT_EQ(fake.ledger.calls_named({"CryptCreateHash", "CryptDestroyHash", "CryptAcquireContextW"}),
            (std::vector<std::string>{"CryptCreateHash(0xcab1, 0x800c, 0, 0)", "CryptDestroyHash(0x7001)",
                                      "CryptAcquireContextW(minha-chave, " + kProvider + ", 24, 0x40)",
                                      "CryptCreateHash(0xfa11, 0x800c, 0, 0)", "CryptDestroyHash(0x7002)"}));
  expect_all_released();
}

TEST_F(SigningTest, KeyTheCallerMustNotFreeIsNeverReleased) {
  for (const std::uint32_t key_spec : {kNcryptKeySpec, 2u}) {
    fake::FakePlatform local;
    fake::FakeCertificate certificate;
    certificate.encoded = certificate_der;
    const platform::KeyHandle handle = key_spec == kNcryptKeySpec ? kCngKey : kCapiProvider;
    // The last value, false, says that the handle stays with Windows. Freeing it here would take
    // it away from its owner.
    certificate.private_key = platform::AcquiredKey{handle, key_spec, false};
    const platform::CertHandle cert_handle = local.certificates.add_certificate(kCurrentUser, certificate);
    local.ledger.acquired("cert", static_cast<std::uint64_t>(cert_handle));
    local.keys.keys[kCapiProvider].fail_at = "CryptCreateHash";  // the fallback runs too
    platform::Platform platform = local.platform();

    EXPECT_TRUE(windows_cms(platform, certificate_der, cert_handle).has_value());
    EXPECT_TRUE(local.ledger.calls_named({"NCryptFreeObject"}).empty());
    // The fallback's provider was opened by the signing code itself, so its release is still
    // expected, whatever applies to the acquired key.
    for (const std::string& call : local.ledger.calls_named({"CryptReleaseContext"})) {
      EXPECT_EQ(call, "CryptReleaseContext(0xfa11, 0)");
    }
    EXPECT_EQ(local.ledger.faults(), std::vector<std::string>{});
  }
}

TEST_F(SigningTest, CngFailuresHaveNoFallbackAndStillFreeTheKey) {
  struct Case {
    const char* fail_at;
    std::uintptr_t error_info;
    std::string message;
  };
  // The message names the step that failed, so the size query can be told from the signing. The
  // description comes from the pending error info where there is one; otherwise only the code is
  // shown.
  const Case cases[] = {
      {"NCryptSignHash(size)", 0, "NCryptSignHash(size): 0x80100017"},
      {"NCryptSignHash", 0, "NCryptSignHash: 0x80100017"},
      {"NCryptSignHash", 0xE1, "NCryptSignHash: O cartão foi removido. (0x80100017)"},
  };
  for (const Case& c : cases) {
    fake::FakePlatform local;
    fake::FakeCertificate certificate;
    certificate.encoded = certificate_der;
    certificate.private_key = platform::AcquiredKey{kCngKey, kNcryptKeySpec, true};
    const platform::CertHandle handle = local.certificates.add_certificate(kCurrentUser, certificate);
    local.keys.keys[kCngKey] = {fake::scripted_signature, c.fail_at, 0x80100017};
    local.errors.pending_error_info = c.error_info;
    local.errors.error_infos[0xE1] = {std::nullopt, u"O cartão foi removido.\r\n"};
    local.ledger.acquired("cert", static_cast<std::uint64_t>(handle));
    platform::Platform platform = local.platform();

    const Result<Bytes> cms = windows_cms(platform, certificate_der, handle);

    ASSERT_FALSE(cms.has_value()) << c.message;
    EXPECT_EQ(cms.error(), (HostError{"SIGN_FAILED", c.message}));
    // A CNG key gets no second try: no hash object, no other provider and not even a look at the
    // key-provider property.
    EXPECT_TRUE(
        local.ledger
            .calls_named({"CryptCreateHash", "CryptAcquireContextW", "CertGetCertificateContextProperty"})
            .empty());
    // The key is freed exactly once although the signing failed.
    EXPECT_EQ(local.ledger.calls_named({"NCryptFreeObject"}),
              std::vector<std::string>{"NCryptFreeObject(0xc0ffee)"});
    local.ledger.released("cert", static_cast<std::uint64_t>(handle));
    EXPECT_EQ(local.ledger.unreleased(), std::vector<std::string>{});
    EXPECT_EQ(local.ledger.faults(), std::vector<std::string>{});
  }
}

TEST_F(SigningTest, AcquisitionFailureEndsTheCall) {
  // With no key in the fake, the acquisition itself fails.
  add_certificate(std::nullopt);
  fake.errors.system_messages[0x8009200B] = u"Não é possível localizar o certificado e a chave privada.\r\n";

  const Result<Bytes> cms = sign();

  ASSERT_FALSE(cms.has_value());
  EXPECT_EQ(cms.error(), (HostError{"SIGN_FAILED",
                                    "aquisição da chave: Não é possível localizar o certificado e a "
                                    "chave privada. (0x8009200B)"}));
  // The code is read first and its text fetched afterwards. No key was handed over, so there is
  // nothing to free, and without a key the CryptoAPI fallback is not tried either.
  EXPECT_EQ(fake.ledger.calls(), (std::vector<std::string>{
                                     "CryptAcquireCertificatePrivateKey(0x1001, 0x10000, null)",
                                     "GetLastError()",
                                     "FormatMessageW(0x1300, 0x0, 0x8009200b, 0)",
                                 }));
  expect_all_released();
}

// With the browser's window known, both kinds of provider put their PIN dialogs in front of it.
TEST_F(SigningTest, PinDialogsBelongToTheBrowsersWindow) {
  const struct {
    platform::AcquiredKey key;
    // The window is set with provider handle 0 before the key is acquired, because the acquisition
    // may already show a dialog. A CNG key also gets the window as a property of its own before it
    // signs. For CryptoAPI the first setting is enough, and the next call already creates the hash
    // object.
    std::vector<std::string> first_calls;
  } cases[] = {
      {platform::AcquiredKey{kCngKey, kNcryptKeySpec, true},
       {"CryptSetProvParam(0, PP_CLIENT_HWND, 6620)",
        "CryptAcquireCertificatePrivateKey(0x1001, 0x10000, null)",
        "NCryptSetProperty(0xc0ffee, HWND Handle, 6620)"}},
      {platform::AcquiredKey{kCapiProvider, 2, true},
       {"CryptSetProvParam(0, PP_CLIENT_HWND, 6620)",
        "CryptAcquireCertificatePrivateKey(0x1001, 0x10000, null)", "CryptCreateHash(0xcab1, 0x800c, 0, 0)"}},
  };
  for (const auto& c : cases) {
    fake::FakePlatform local;
    fake::FakeCertificate certificate;
    certificate.encoded = certificate_der;
    certificate.private_key = c.key;
    const platform::CertHandle handle = local.certificates.add_certificate(kCurrentUser, certificate);
    local.ledger.acquired("cert", static_cast<std::uint64_t>(handle));
    platform::Platform platform = local.platform();

    // Acquires the key directly, since windows_cms has no parameter for a window.
    Result<veltrano::certsource::PrivateKey> key =
        veltrano::certsource::PrivateKey::acquire(platform, handle, 6620);
    ASSERT_TRUE(key.has_value());
    const Digest digest = document_digest();
    ASSERT_TRUE(key->sign_hash(veltrano::sign::HashAlgorithm::sha256, digest).has_value());

    const std::vector<std::string> calls = local.ledger.calls();
    ASSERT_GE(calls.size(), c.first_calls.size());
    // Only the start of the ledger is compared, as the signing calls that follow are covered by
    // the tests above. The size check before this keeps the slice within the list.
    EXPECT_EQ(std::vector<std::string>(calls.begin(),
                                       calls.begin() + static_cast<std::ptrdiff_t>(c.first_calls.size())),
              c.first_calls);
  }
}

// A PIN dialog the user closed, wherever the provider reports it, is the user's answer: CANCELLED,
// with no fallback provider asked to try again.
TEST_F(SigningTest, AUserWhoClosedThePinDialogCancelsTheSignature) {
  struct Case {
    const char* name;
    std::optional<platform::AcquiredKey> key;
    const char* fail_at;  // for a key that was acquired
    std::uint32_t error;
  };
  // The same answer arrives in three forms: 0x8010006E from a smart card, the Win32 code 1223, and
  // 0x800704C7, which is 1223 (0x4C7) as an HRESULT. All of them must lead to CANCELLED, at the
  // acquisition as well as at the size query or the signing.
  const Case cases[] = {
      {"acquisition, smart card", std::nullopt, "", 0x8010006E},
      {"acquisition, Win32", std::nullopt, "", 1223},
      {"CNG size query", platform::AcquiredKey{kCngKey, kNcryptKeySpec, true}, "NCryptSignHash(size)",
       0x8010006E},
      {"CNG signature", platform::AcquiredKey{kCngKey, kNcryptKeySpec, true}, "NCryptSignHash", 0x800704C7},
      {"CryptoAPI signature", platform::AcquiredKey{kCapiProvider, 2, true}, "CryptSignHashW", 1223},
  };
  for (const Case& c : cases) {
    fake::FakePlatform local;
    fake::FakeCertificate certificate;
    certificate.encoded = certificate_der;
    certificate.private_key = c.key;
    // Set in each case, but it matters only in those without a key, where the acquisition fails.
    certificate.acquire_error = c.error;
    const platform::CertHandle handle = local.certificates.add_certificate(kCurrentUser, certificate);
    if (c.key) local.keys.keys[c.key->handle] = {fake::scripted_signature, c.fail_at, c.error};
    local.ledger.acquired("cert", static_cast<std::uint64_t>(handle));
    platform::Platform platform = local.platform();

    const Result<Bytes> cms = windows_cms(platform, certificate_der, handle);

    ASSERT_FALSE(cms.has_value()) << c.name;
    EXPECT_EQ(cms.error(), (HostError{"CANCELLED", "assinatura cancelada pelo usuário"})) << c.name;
    // A failed CryptoAPI signature would normally lead to the fallback. After a cancellation that
    // would ask again for what the user has just declined.
    EXPECT_TRUE(local.ledger.calls_named({"CryptAcquireContextW"}).empty()) << c.name;
    local.ledger.released("cert", static_cast<std::uint64_t>(handle));
    EXPECT_EQ(local.ledger.unreleased(), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(local.ledger.faults(), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(SigningTest, UnreadableCertificateFailsBeforeAnyKeyAccess) {
  Bytes trailing = certificate_der;
  trailing.push_back(0x00);
  // In turn: no bytes at all, an empty SEQUENCE, a certificate cut short by one byte, and a
  // complete one with a byte too many.
  const Bytes cases[] = {
      {},
      {0x30, 0x00},
      Bytes(certificate_der.begin(), certificate_der.end() - 1),
      trailing,
  };
  for (const Bytes& der : cases) {
    fake::FakePlatform local;
    fake::FakeCertificate certificate;
    // The key would work, so the failure can come only from the certificate bytes handed to the
    // signing.
    certificate.private_key = platform::AcquiredKey{kCngKey, kNcryptKeySpec, true};
    const platform::CertHandle handle = local.certificates.add_certificate(kCurrentUser, certificate);
    platform::Platform platform = local.platform();

    const Result<Bytes> cms = windows_cms(platform, der, handle);

    ASSERT_FALSE(cms.has_value());
    const auto parsed = veltrano::sign::parse_signer_certificate(der);
    ASSERT_FALSE(parsed.has_value());
    // The expected text is built from the parser's own error for the same bytes, so this checks
    // that the error is passed on with its prefix and not how it is worded.
    EXPECT_EQ(cms.error(),
              (HostError{"SIGN_FAILED", "CMS: " + veltrano::sign::der_error_text(parsed.error())}));
    // An empty ledger means that the platform was not called at all, so no PIN dialog can appear
    // for a certificate that could not be used anyway.
    EXPECT_EQ(local.ledger.calls(), std::vector<std::string>{});
  }
}

}  // namespace

// A server's signed attributes are signed with the hash it chose: the CNG padding names it, and
// CryptoAPI (the key's own provider and the fallback alike) makes a hash object of it, whose value
// takes the whole digest.
TEST(SignHashTest, EachAlgorithmReachesCngCryptoApiAndTheFallback) {
  using veltrano::sign::HashAlgorithm;
  struct Case {
    HashAlgorithm algorithm;
    std::size_t size;
    const char* cng_id;
    const char* calg;
  };
  const Case cases[] = {{HashAlgorithm::sha256, 32, "SHA256", "0x800c"},
                        {HashAlgorithm::sha384, 48, "SHA384", "0x800d"},
                        {HashAlgorithm::sha512, 64, "SHA512", "0x800e"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cng_id);
    // The length has to fit the algorithm: 32, 48 or 64 bytes. CNG is told the length, while the
    // hash object of CryptoAPI takes as many bytes as its algorithm defines.
    const Bytes digest(c.size, 0x3C);
    const std::string size = std::to_string(c.size);
    for (const char* path : {"cng", "capi", "fallback"}) {
      SCOPED_TRACE(path);
      fake::FakePlatform fake;
      fake::FakeCertificate certificate;
      // The "capi" and "fallback" paths start with the same key. They differ only in the failure
      // set below, which sends the second one on to the other provider.
      certificate.private_key = std::string(path) == "cng"
                                    ? platform::AcquiredKey{kCngKey, kNcryptKeySpec, true}
                                    : platform::AcquiredKey{kCapiProvider, 2, true};
      const platform::CertHandle cert = fake.certificates.add_certificate(kCurrentUser, certificate);
      fake.ledger.acquired("cert", static_cast<std::uint64_t>(cert));
      if (std::string(path) == "fallback") fake.keys.keys[kCapiProvider].fail_at = "CryptSignHashW(size)";
      platform::Platform platform = fake.platform();

      const Result<Bytes> signature = veltrano::certsource::sign_hash(platform, cert, c.algorithm, digest);

      ASSERT_TRUE(signature.has_value()) << signature.error().message;
      // sign_hash returns the bare signature without a CMS around it, already in the byte order
      // that CMS uses, whichever path made it.
      EXPECT_EQ(*signature, fake.keys.last_signature);
      EXPECT_EQ(fake.keys.last_signed_hash, digest);
      if (std::string(path) == "cng") {
        // The digest length changes with the algorithm, but the signature keeps its 256 bytes,
        // since its size depends on the key.
        EXPECT_EQ(fake.ledger.calls_named({"NCryptSignHash"}),
                  (std::vector<std::string>{"NCryptSignHash(0xc0ffee, " + std::string(c.cng_id) + ", " +
                                                size + " bytes, null, 0, 0x2)",
                                            "NCryptSignHash(0xc0ffee, " + std::string(c.cng_id) + ", " +
                                                size + " bytes, buffer, 256, 0x2)"}));
      } else {
        const std::vector<std::string> created = fake.ledger.calls_named({"CryptCreateHash"});
        ASSERT_FALSE(created.empty());
        // The commas around the number make it match as a whole argument of the call.
        for (const std::string& call : created)
          EXPECT_NE(call.find(std::string(", ") + c.calg + ", "), std::string::npos) << call;
        // The fallback path fails only at the size query, when the first hash object already
        // exists. The second provider creates another one, so there are two, both with the same
        // algorithm.
        EXPECT_EQ(created.size(), std::string(path) == "fallback" ? 2u : 1u);
      }
      fake.ledger.released("cert", static_cast<std::uint64_t>(cert));
      EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
      EXPECT_EQ(fake.ledger.faults(), std::vector<std::string>{});
    }
  }
}
