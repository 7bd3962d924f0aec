/*
 * Looks certificates up by thumbprint and wraps the one found in an object that reads it, asks the
 * user and signs. That object keeps the context and its store open for its whole life, while the
 * private key is acquired by the first signature and reused by the next ones. The question and the
 * signature are separate calls, so asking first is up to the caller.
 */
#include "certsource/windows/windows_certificate_source.h"

#include <optional>
#include <utility>

#include "certsource/windows/certificate_chain.h"
#include "certsource/windows/certificate_fields.h"
#include "certsource/windows/certificate_lookup.h"
#include "certsource/windows/key_signing.h"
#include "certsource/windows/signing_certificates.h"
#include "certsource/windows/signing_dialog.h"

namespace veltrano::certsource {
namespace {

// The certificate context and its store, held until the signing has ended; the private key from
// the first signature until release_key or the end.
class WindowsSigningCertificate final : public SigningCertificate {
 public:
  WindowsSigningCertificate(platform::Platform& platform, certsource::FoundCertificate found,
                            platform::WindowHandle owner)
      : platform_(platform), found_(std::move(found)), owner_(owner) {}

  // Copies the encoding, so the result stays valid after the context is freed.
  Bytes der() override {
    const ByteView encoded = platform_.certificates.cert_encoded(found_.context());
    return Bytes(encoded.begin(), encoded.end());
  }
  std::string simple_name(certsource::NameOf which) override {
    return certsource::certificate_simple_name(platform_, found_.context(), which);
  }
  std::string serial_text() override {
    return certsource::certificate_serial_text(platform_, found_.context());
  }
  // The names and the encoding shown come from the held context, the same one whose key sign_hash
  // acquires.
  Result<void> confirm_signing(const SigningConfirmation& confirmation) override {
    return ask_signing_confirmation(
        platform_, owner_,
        confirmation_text(confirmation, simple_name(NameOf::subject), simple_name(NameOf::issuer), der()) +
            "\n\n" + kConfirmationQuestion);
  }
  Result<Bytes> sign_digest(const sign::Digest& digest) override {
    return sign_hash(sign::HashAlgorithm::sha256, digest);
  }
  Result<Bytes> sign_hash(sign::HashAlgorithm algorithm, ByteView digest) override {
    // A failed acquisition leaves the key empty, so the next call tries again. Once it is held,
    // further signatures use the same handle and whatever PIN its provider cached.
    if (!key_) {
      Result<certsource::PrivateKey> acquired =
          certsource::PrivateKey::acquire(platform_, found_.context(), owner_);
      if (!acquired) return std::unexpected(std::move(acquired.error()));
      key_.emplace(std::move(*acquired));
    }
    return key_->sign_hash(algorithm, digest);
  }
  // Does nothing when no key is held. A later signature acquires the key anew, and the provider
  // may then prompt again.
  void release_key() override { key_.reset(); }
  Result<std::vector<Bytes>> chain() override {
    return certsource::certificate_chain(platform_, found_.context());
  }

 private:
  platform::Platform& platform_;
  certsource::FoundCertificate found_;
  platform::WindowHandle owner_;
  // Declared after the certificate, so released before it.
  std::optional<certsource::PrivateKey> key_;
};

}  // namespace

Result<std::vector<certsource::CertificateSummary>> WindowsCertificateSource::signing_certificates() {
  return certsource::list_signing_certificates(platform_);
}

Result<std::unique_ptr<SigningCertificate>> WindowsCertificateSource::find_by_thumbprint(
    std::string_view thumbprint) {
  // Applies the listing's own rules, so a certificate that the listing leaves out is not found
  // here either.
  Result<certsource::FoundCertificate> found =
      certsource::find_certificate_by_thumbprint(platform_, thumbprint, Candidates::offered_for_signing);
  if (!found) return std::unexpected(std::move(found.error()));
  return std::make_unique<WindowsSigningCertificate>(platform_, std::move(*found), owner_);
}

Result<std::unique_ptr<Certificate>> WindowsCertificateSource::find_certificate(std::string_view thumbprint) {
  // Takes a certificate whether or not it fits signing, for example one without a private-key
  // link.
  Result<certsource::FoundCertificate> found =
      certsource::find_certificate_by_thumbprint(platform_, thumbprint, Candidates::any);
  if (!found) return std::unexpected(std::move(found.error()));
  return std::make_unique<WindowsSigningCertificate>(platform_, std::move(*found), owner_);
}

}  // namespace veltrano::certsource
