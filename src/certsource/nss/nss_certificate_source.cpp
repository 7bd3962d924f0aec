#include "certsource/nss/nss_certificate_source.h"

#include <cert.h>
#include <cryptohi.h>
#include <keyhi.h>
#include <pk11pub.h>
#include <secoid.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "certsource/der_certificate_fields.h"
#include "certsource/nss/nss_database.h"
#include "certsource/nss/pinentry.h"
#include "certsource/nss/token_lock.h"
#include "certsource/nss/token_login.h"
#include "certsource/thumbprint.h"
#include "platform/sha256.h"

namespace veltrano::certsource {
namespace {

struct CertificateRelease {
  void operator()(CERTCertificate* certificate) const { CERT_DestroyCertificate(certificate); }
};
using CertificateReference = std::unique_ptr<CERTCertificate, CertificateRelease>;

struct CertificateListRelease {
  void operator()(CERTCertList* list) const { CERT_DestroyCertList(list); }
};
using CertificateList = std::unique_ptr<CERTCertList, CertificateListRelease>;

struct PrivateKeyRelease {
  void operator()(SECKEYPrivateKey* key) const { SECKEY_DestroyPrivateKey(key); }
};
using PrivateKeyReference = std::unique_ptr<SECKEYPrivateKey, PrivateKeyRelease>;

SECOidTag hash_oid(sign::HashAlgorithm algorithm) {
  switch (algorithm) {
    case sign::HashAlgorithm::sha384:
      return SEC_OID_SHA384;
    case sign::HashAlgorithm::sha512:
      return SEC_OID_SHA512;
    case sign::HashAlgorithm::sha256:
      break;
  }
  return SEC_OID_SHA256;
}

ByteView der_of(const CERTCertificate* certificate) {
  return ByteView(certificate->derCert.data, certificate->derCert.len);
}

// The token's lock, held from before the PIN prompt to the end of the signature; none for NSS's
// own database, which takes concurrent users.
std::unique_ptr<AdvisoryLock> lock_token(PK11SlotInfo* slot) {
  if (PK11_IsInternal(slot)) return nullptr;
  return std::make_unique<AdvisoryLock>(token_lock_file_name(PK11_GetTokenName(slot)), LockMode::exclusive);
}

// Calls `visit(slot, certificate)` for every certificate of every slot, in the database's order,
// until it returns true. Returns what went wrong in the tokens whose certificates could not be
// read (an empty token reads as an empty list), so that a failing token is not taken for one
// without the certificate.
template <typename Visit>
std::vector<std::string> for_each_certificate(const NssDatabases& database, Visit visit) {
  std::vector<std::string> unreadable;
  // Reading a token's objects may read its file again: not while a login rewrites it. Only for
  // that moment: a PIN prompt open for another request does not hold a listing up.
  const AdvisoryLock reading_token_files(kTokenFilesLockName, LockMode::shared);
  for (const SlotReference& slot : database.slots_in_order()) {
    const CertificateList certificates(PK11_ListCertsInSlot(slot.get()));
    if (!certificates) {
      unreadable.push_back("não foi possível ler os certificados do token \u201C" +
                           std::string(PK11_GetTokenName(slot.get())) + "\u201D: " + nss_error_text());
      continue;
    }
    for (CERTCertListNode* node = CERT_LIST_HEAD(certificates.get());
         !CERT_LIST_END(node, certificates.get()); node = CERT_LIST_NEXT(node)) {
      if (visit(slot.get(), node->cert)) return unreadable;
    }
  }
  return unreadable;
}

// The listing's rules, the one place of them: a user certificate (one whose private key NSS has
// found, in the database or a token) whose DER the reader takes and whose fields fit signing.
// Its fields, or nullopt when the listing leaves it out.
std::optional<certsource::CertificateFields> offered_for_signing(CERTCertificate* certificate) {
  if (!CERT_IsUserCert(certificate)) return std::nullopt;
  std::optional<certsource::CertificateFields> fields =
      certsource::read_certificate_fields(der_of(certificate));
  if (!fields || !certsource::fits_signing(*fields)) return std::nullopt;
  return fields;
}

class NssSigningCertificate final : public SigningCertificate {
 public:
  NssSigningCertificate(std::shared_ptr<NssDatabases> database, SlotReference slot,
                        CertificateReference certificate, certsource::CertificateFields fields)
      : database_(std::move(database)),
        slot_(std::move(slot)),
        certificate_(std::move(certificate)),
        fields_(std::move(fields)) {}

  Bytes der() override {
    const ByteView der = der_of(certificate_.get());
    return Bytes(der.begin(), der.end());
  }
  std::string simple_name(certsource::NameOf which) override {
    return which == certsource::NameOf::subject ? fields_.summary.subject_cn : fields_.summary.issuer_cn;
  }
  std::string serial_text() override { return fields_.summary.serial_number; }

  Result<void> confirm_signing(const SigningConfirmation& confirmation) override {
    std::string question =
        confirmation_text(confirmation, fields_.summary.subject_cn, fields_.summary.issuer_cn, der());
    // A key behind a PIN: its prompt, which asks before the key is used, carries the question.
    if (needs_login(slot_.get())) {
      question_ = std::move(question);
      return {};
    }
    const auto answered = ask_confirmation(ConfirmPrompt{
        kConfirmationTitle, question + "\n\n" + kConfirmationQuestion, kConfirmButton, kCancelButton});
    if (answered) return {};
    switch (answered.error().failure) {
      case PinFailure::cancelled:
        return fail(kCancelled, kCancelledByUser);
      case PinFailure::timed_out:
        return fail(kCancelled, kConfirmationTimedOut);
      case PinFailure::unavailable:
        break;
    }
    return sign_failed("não foi possível pedir a confirmação da assinatura (pinentry indisponível): " +
                       answered.error().detail);
  }

  Result<Bytes> sign_digest(const sign::Digest& digest) override {
    return sign_hash(sign::HashAlgorithm::sha256, digest);
  }

  Result<Bytes> sign_hash(sign::HashAlgorithm algorithm, ByteView digest) override {
    // Told from the certificate, before any login or key access.
    if (CERT_GetCertKeyType(&certificate_->subjectPublicKeyInfo) != rsaKey) {
      return sign_failed("a chave do certificado não é RSA; só chaves RSA podem assinar");
    }
    if (!key_) {
      if (Result<void> opened = open_key(); !opened) return std::unexpected(std::move(opened.error()));
    }
    SECItem digest_item{siBuffer, const_cast<unsigned char*>(digest.data()),
                        static_cast<unsigned>(digest.size())};
    SECItem signature{siBuffer, nullptr, 0};
    // SGN_Digest adds the algorithm's DigestInfo and signs it with PKCS#1 v1.5 padding.
    if (SGN_Digest(key_.get(), hash_oid(algorithm), &signature, &digest_item) != SECSuccess) {
      return sign_failed("assinatura NSS: " + nss_error_text());
    }
    Bytes value(signature.data, signature.data + signature.len);
    SECITEM_FreeItem(&signature, PR_FALSE);
    return value;
  }

  void release_key() override {
    key_.reset();
    lock_.reset();
  }

  Result<std::vector<Bytes>> chain() override {
    // NSS follows issuers through the database and the tokens, stopping at a root or where an
    // issuer is missing; it never fetches one.
    const CertificateList chain(CERT_GetCertChainFromCert(certificate_.get(), PR_Now(), certUsageAnyCA));
    if (!chain) return fail(kInternal, "cadeia do certificado: " + nss_error_text());
    std::vector<Bytes> issuers;
    CERTCertListNode* node = CERT_LIST_HEAD(chain.get());
    // The first is the certificate itself.
    if (!CERT_LIST_END(node, chain.get())) node = CERT_LIST_NEXT(node);
    for (; !CERT_LIST_END(node, chain.get()); node = CERT_LIST_NEXT(node)) {
      const ByteView der = der_of(node->cert);
      issuers.emplace_back(der.begin(), der.end());
    }
    return issuers;
  }

 private:
  // The token's lock, its login (the PIN asked when it needs one) and the private key, kept for
  // the signatures that follow: another request for this token waits meanwhile.
  Result<void> open_key() {
    const std::optional<std::string> holder = database_->database_holder(slot_.get());
    // The PIN is asked before the token's lock is taken: a prompt waiting for the user holds up
    // no other signing with this token.
    Result<std::unique_ptr<SecretText>> pin =
        ask_login_pin(slot_.get(), fields_.summary.subject_cn, holder, question_);
    if (!pin) return std::unexpected(std::move(pin.error()));
    std::unique_ptr<AdvisoryLock> lock = lock_token(slot_.get());
    if (Result<void> login = log_in_with_pin(slot_.get(), std::move(*pin), holder); !login) {
      return std::unexpected(std::move(login.error()));
    }
    PrivateKeyReference key(PK11_FindPrivateKeyFromCert(slot_.get(), certificate_.get(), nullptr));
    // NSS sets no error of its own when there is simply no key.
    if (!key) return sign_failed("chave privada do certificado não encontrada no banco NSS nem nos tokens");
    lock_ = std::move(lock);
    key_ = std::move(key);
    return {};
  }

  // Declared first, so destroyed last: the slot and the certificate are released before the
  // database they belong to.
  std::shared_ptr<NssDatabases> database_;
  SlotReference slot_;
  CertificateReference certificate_;
  certsource::CertificateFields fields_;
  // The signing confirmation that the PIN prompt asks, when the key is behind a PIN.
  std::optional<std::string> question_;
  // Declared last, so released first: the key, then the token's lock.
  std::unique_ptr<AdvisoryLock> lock_;
  PrivateKeyReference key_;
};

}  // namespace

NssCertificateSource::~NssCertificateSource() = default;

Result<std::shared_ptr<NssDatabases>> NssCertificateSource::databases() {
  if (!databases_) {
    Result<std::shared_ptr<NssDatabases>> opened = NssDatabases::open(locations_);
    if (!opened) return opened;
    databases_ = std::move(*opened);
  }
  return databases_;
}

Result<std::vector<certsource::CertificateSummary>> NssCertificateSource::signing_certificates() {
  Result<std::shared_ptr<NssDatabases>> database = databases();
  if (!database) return std::unexpected(std::move(database.error()));
  std::vector<certsource::CertificateSummary> listed;
  if (!*database) return listed;
  std::set<std::string> thumbprints;
  // A token that cannot be read lists nothing; the others are still listed.
  for_each_certificate(**database, [&](PK11SlotInfo*, CERTCertificate* certificate) {
    std::optional<certsource::CertificateFields> fields = offered_for_signing(certificate);
    if (!fields) return false;
    if (thumbprints.insert(fields->summary.thumbprint).second) listed.push_back(std::move(fields->summary));
    return false;
  });
  return listed;
}

Result<std::unique_ptr<SigningCertificate>> NssCertificateSource::find_by_thumbprint(
    std::string_view thumbprint) {
  return find(thumbprint, true);
}

Result<std::unique_ptr<Certificate>> NssCertificateSource::find_certificate(std::string_view thumbprint) {
  Result<std::unique_ptr<SigningCertificate>> found = find(thumbprint, false);
  if (!found) return std::unexpected(std::move(found.error()));
  return std::move(*found);
}

Result<std::unique_ptr<SigningCertificate>> NssCertificateSource::find(std::string_view thumbprint,
                                                                       bool offered_only) {
  Result<std::shared_ptr<NssDatabases>> database = databases();
  if (!database) return std::unexpected(std::move(database.error()));
  std::unique_ptr<SigningCertificate> found;
  std::vector<std::string> unreadable;
  if (*database) {
    const std::string wanted = certsource::lower_case_thumbprint(thumbprint);
    unreadable = for_each_certificate(**database, [&](PK11SlotInfo* slot, CERTCertificate* certificate) {
      const std::string candidate = certsource::lower_hex(platform::Sha256::digest(der_of(certificate)));
      if (!certsource::equal_ignoring_ascii_case(candidate, wanted)) return false;
      std::optional<certsource::CertificateFields> fields = offered_for_signing(certificate);
      // A copy the listing leaves out is passed over: a later copy (another token's) may be offered.
      if (offered_only && !fields) return false;
      // Outside the listing a certificate the DER reader refuses is still handed out.
      if (!fields) fields = certsource::read_certificate_fields(der_of(certificate));
      found = std::make_unique<NssSigningCertificate>(*database, SlotReference(PK11_ReferenceSlot(slot)),
                                                      CertificateReference(CERT_DupCertificate(certificate)),
                                                      fields.value_or(certsource::CertificateFields{}));
      return true;
    });
  }
  if (!found && !unreadable.empty()) return sign_failed(unreadable.front());
  if (!found) return certsource::certificate_not_found();
  return found;
}

}  // namespace veltrano::certsource
