#include "main/sign_pdf_handler.h"

#include <string>
#include <utility>

#include "certstore/certificate_summary.h"
#include "certstore/time_text.h"
#include "main/base64.h"
#include "pades/pades_sign.h"
#include "sign/cms_signature.h"

namespace veltrano {

Result<json::Value> handle_sign_pdf(Request request, platform::Platform& platform,
                                    certsource::CertificateSource& certificates) {
  if (!request.pdf_base64) return fail(kBadRequest, "pdf_base64 ausente");
  if (!request.thumbprint) return fail(kBadRequest, "thumbprint ausente");
  // Decoded before the lookup, so that a request with bad Base64 never opens a store.
  // With room after the bytes, the signature's update is appended in place, without a copy.
  std::expected<Bytes, std::string> document =
      base64_decode(request.pdf_base64->view(), pades::kSpareCapacityForSigning);
  if (!document) return fail(kBadRequest, "base64 inválido: " + document.error());
  // From here on only the document is held, not its Base64 nor the frame it came in.
  request.pdf_base64.reset();

  Result<std::unique_ptr<certsource::SigningCertificate>> found =
      certificates.find_by_thumbprint(*request.thumbprint);
  if (!found) return std::unexpected(std::move(found.error()));
  certsource::SigningCertificate& certificate = **found;
  const Bytes certificate_der = certificate.der();
  std::string signer_cn = certificate.simple_name(certstore::NameOf::subject);
  std::string issuer_cn = certificate.simple_name(certstore::NameOf::issuer);
  std::string serial_number = certificate.serial_text();

  const pades::CmsSigner signer = [&certificate](ByteView der, const pades::DocumentDigest& digest) {
    return sign::create_cms_signature(
        der, digest, [&certificate](const sign::Digest& d) { return certificate.sign_digest(d); });
  };
  const platform::FileTime claimed_signing_time = platform.clock.get_system_time_precise_as_file_time();
  Result<Bytes> signed_pdf =
      pades::pades_sign(std::move(*document), claimed_signing_time, certificate_der, signer);
  if (!signed_pdf) {
    found->reset();
    return std::unexpected(std::move(signed_pdf.error()));
  }
  // A reading of its own, after the signature was made.
  std::string signing_time = certstore::current_time_text(platform);
  found->reset();

  json::Value signature_info = json::Value::object();
  signature_info.set("signer_cn", std::move(signer_cn));
  signature_info.set("issuer_cn", std::move(issuer_cn));
  signature_info.set("serial_number", std::move(serial_number));
  signature_info.set("signing_time", std::move(signing_time));
  signature_info.set("hash_algorithm", "SHA-256");

  json::Value result = json::Value::object();
  result.set("signed_pdf_base64", base64_encode(*signed_pdf));
  result.set("signature_info", std::move(signature_info));
  return result;
}

}  // namespace veltrano
