#pragma once

// Where the host's signing certificates come from, as the handlers need it: the certificates
// offered for signing, in order; the certificate with a given thumbprint; a signature over a
// digest with its key. The build links one implementation into the host: windows/ (the "MY"
// stores and the key providers, over the platform port) or nss/ (the user's NSS databases and
// the PKCS#11 tokens registered in them or with p11-kit). The listing rules, the certificate texts and the
// CMS are shared by both (src/certsource, src/sign).

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "certsource/certificate_summary.h"
#include "certsource/signing_confirmation.h"
#include "common/bytes.h"
#include "common/host_error.h"
#include "platform/platform.h"
#include "sign/cms_signature.h"
#include "sign/hash_algorithm.h"

namespace veltrano::certsource {

// A certificate found by thumbprint, as getCertificate hands it out: its DER and the chain
// above it, never its key.
class Certificate {
 public:
  virtual ~Certificate() = default;

  // The certificate's DER.
  virtual Bytes der() = 0;
  // The DER of the certificates above this one, from its issuer up to the root, as far as the
  // computer's own stores (or NSS database and tokens) build the chain; the network is never
  // asked. Empty when the issuer is in none of them.
  virtual Result<std::vector<Bytes>> chain() = 0;
};

// A certificate offered for signing, found by thumbprint, with the way to its private key. The
// key is opened at the first signature and kept open for the signatures that follow (one CNG
// key handle or CryptoAPI context, one token login and its lock), so that a provider or token
// asks for its PIN at most once; release_key lets go of it. Whatever it holds open (key, store,
// token session) is released when it is dropped.
class SigningCertificate : public Certificate {
 public:
  // The texts of the signature's summary.
  virtual std::string simple_name(certsource::NameOf which) = 0;
  virtual std::string serial_text() = 0;
  // Asks the user whether this certificate may sign what `confirmation` describes, before its key
  // is used: {} for yes; CANCELLED when the user refuses or lets the time run out; SIGN_FAILED
  // when nobody could be asked. A source whose key asks for a PIN may let that prompt, saying the
  // same, be the question.
  virtual Result<void> confirm_signing(const SigningConfirmation& confirmation) = 0;
  // The big-endian RSASSA-PKCS1-v1_5 signature of a SHA-256 digest by the certificate's key,
  // which never leaves its keeper; the keeper may ask the user for a PIN. Fails with SIGN_FAILED.
  virtual Result<Bytes> sign_digest(const sign::Digest& digest) = 0;
  // The same for a hash of `algorithm` (`digest` as long as that hash), with its DigestInfo.
  virtual Result<Bytes> sign_hash(sign::HashAlgorithm algorithm, ByteView digest) = 0;
  // Releases the key the signatures kept open, if any; a later signature opens it again.
  virtual void release_key() = 0;
};

class CertificateSource {
 public:
  virtual ~CertificateSource() = default;

  // The certificates offered for signing, in the source's order, each thumbprint once.
  virtual Result<std::vector<certsource::CertificateSummary>> signing_certificates() = 0;
  // The first certificate offered for signing, by the very rules of signing_certificates, whose
  // SHA-256 thumbprint equals `thumbprint` ignoring letter case; NO_CERTIFICATE when there is
  // none. A key signs only for a certificate the listing offers: not a CA's, not one for
  // encipherment alone, not a self-issued one, not one without a private key.
  virtual Result<std::unique_ptr<SigningCertificate>> find_by_thumbprint(std::string_view thumbprint) = 0;
  // The first certificate of any kind whose thumbprint equals `thumbprint` (as above, listed or
  // not), for handing out the certificate and its chain; NO_CERTIFICATE when there is none.
  virtual Result<std::unique_ptr<Certificate>> find_certificate(std::string_view thumbprint) = 0;
};

// The running system's source, chosen by the build; `arguments` are the host's command-line
// arguments, which tell which browser started it. Dropped before the process exits: NSS and
// the PKCS#11 modules it loaded must be shut down while the modules' own globals still live.
std::unique_ptr<CertificateSource> make_system_certificate_source(platform::Platform& platform,
                                                                  std::span<const std::string> arguments);

}  // namespace veltrano::certsource
