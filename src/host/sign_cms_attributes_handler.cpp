/*
 * Signs a server's CMS signed attributes with the key of the certificate that the thumbprint
 * names. The request's members, the Base64 and the attributes themselves are checked first, then
 * the certificate is found and compared with the one the attributes name. Only after that is the
 * user asked and the key used, so a failure at any step leaves the later ones undone.
 */
#include "host/sign_cms_attributes_handler.h"

#include <string>
#include <utility>

#include "platform/crypto.h"
#include "protocol/base64.h"
#include "sign/hash_algorithm.h"
#include "sign/signed_attributes_check.h"

namespace veltrano {

Result<json::Value> handle_sign_cms_attributes(const Request& request,
                                               certsource::CertificateSource& certificates) {
  if (!request.signed_attributes_base64) return fail(kBadRequest, "signed_attributes_base64 ausente");
  if (!request.hash_algorithm) return fail(kBadRequest, "hash_algorithm ausente");
  if (!request.thumbprint) return fail(kBadRequest, "thumbprint ausente");
  // An unknown name gives no algorithm and is refused here; the value found then serves the
  // attribute check, the digest and the signature alike.
  const std::optional<sign::HashAlgorithm> algorithm = sign::hash_algorithm_named(*request.hash_algorithm);
  if (!algorithm) {
    return fail(kBadRequest, "hash_algorithm desconhecido: " + *request.hash_algorithm +
                                 " (aceitos: SHA-256, SHA-384, SHA-512)");
  }
  std::expected<Bytes, std::string> attributes = base64_decode(*request.signed_attributes_base64);
  if (!attributes)
    return fail(kBadRequest, "signed_attributes_base64: base64 inválido: " + attributes.error());
  if (auto checked = sign::check_signed_attributes(*attributes, *algorithm); !checked) {
    return fail(kBadRequest, "atributos assinados inválidos: " + checked.error());
  }
  // Computed from the very bytes that were just checked, so the digest that gets signed cannot
  // differ from the attributes examined.
  const Bytes digest = platform::digest(sign::platform_digest(*algorithm), *attributes);

  Result<std::unique_ptr<certsource::SigningCertificate>> found =
      certificates.find_by_thumbprint(*request.thumbprint);
  if (!found) return std::unexpected(std::move(found.error()));
  // This second check needs the certificate's DER, so it has to wait for the lookup. It comes
  // before the confirmation, so the user is not asked about attributes that would be refused.
  if (auto named = sign::check_names_signing_certificate(*attributes, (*found)->der()); !named) {
    return fail(kBadRequest, "atributos assinados inválidos: " + named.error());
  }
  // The user is asked before the key is used; a server prepared what is signed.
  if (Result<void> confirmed = (*found)->confirm_signing({request.origin, {}}); !confirmed)
    return std::unexpected(std::move(confirmed.error()));
  // Takes the digest, not the attributes, so the algorithm passed here must be the one that made
  // it.
  Result<Bytes> signature = (*found)->sign_hash(*algorithm, digest);
  if (!signature) return std::unexpected(std::move(signature.error()));

  json::Value result = json::Value::object();
  result.set("signature_base64", base64_encode(*signature));
  result.set("signature_algorithm", "RSASSA-PKCS1-v1_5");
  result.set("hash_algorithm", std::string(sign::hash_algorithm_name(*algorithm)));
  return result;
}

}  // namespace veltrano
