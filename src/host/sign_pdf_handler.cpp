#include "host/sign_pdf_handler.h"

#include <string>
#include <utility>

#include "host/document_signing.h"
#include "protocol/json_writer.h"
#include "protocol/response.h"

namespace veltrano {
namespace {

// The browser would drop an answer longer than kMaxResponseSize and the page would learn nothing:
// such a document is refused before its signature is made. The answer's length is exact but for
// signing_time, which is read after signing and counted at its longest.
Result<void> check_answer_size(const std::string& id, const json::Value& members_without_payload,
                               std::size_t payload_base64_size, std::size_t signed_size) {
  const std::size_t answer_size =
      json::json_text_size(success_response(id, members_without_payload)) + payload_base64_size;
  if (answer_size <= kMaxResponseSize) return {};
  return fail(kSignFailed,
              "documento grande demais para a resposta ao navegador: o documento assinado teria " +
                  std::to_string(signed_size) + " bytes, e a resposta passaria do limite de " +
                  std::to_string(kMaxResponseSize) + " bytes");
}

}  // namespace

Result<json::Value> handle_sign_pdf(Request request, platform::Platform& platform,
                                    certsource::CertificateSource& certificates) {
  return handle_sign_pdf(std::move(request), platform, certificates,
                         timestamp::system_timestamp_service(platform));
}

Result<json::Value> handle_sign_pdf(Request request, platform::Platform& platform,
                                    certsource::CertificateSource& certificates,
                                    const timestamp::TimestampService& timestamps) {
  if (!request.pdf_base64) return fail(kBadRequest, "pdf_base64 ausente");
  if (!request.thumbprint) return fail(kBadRequest, "thumbprint ausente");
  if (request.name) {
    if (Result<void> name = check_document_name(*request.name, "name"); !name)
      return std::unexpected(name.error());
  }
  // The policy, and a time-stamp nobody could give, are refused before anything is read or any
  // key is touched.
  Result<PolicyAndServer> policy =
      signature_policy_for(request.policy, request.timestamp, request.reason.has_value(), timestamps);
  if (!policy) return std::unexpected(std::move(policy.error()));
  // Decoded before the lookup, so that a request with bad Base64 never opens a store.
  RequestText text = std::move(*request.pdf_base64);
  request.pdf_base64.reset();
  Result<Bytes> document = decode_document(std::move(text));
  if (!document) return std::unexpected(std::move(document.error()));
  // Its errors, like the document's, come before any store is opened.
  std::optional<Appearance> appearance;
  if (request.appearance) {
    Result<Appearance>& decoded = request.appearance->decoded;
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    appearance = std::move(*decoded);
  }
  Result<pades::SignatureOptions> options =
      signature_options(std::move(request.field), std::move(request.reason), std::move(request.location),
                        std::move(request.contact_info));
  if (!options) return std::unexpected(std::move(options.error()));

  Result<std::unique_ptr<certsource::SigningCertificate>> found =
      certificates.find_by_thumbprint(*request.thumbprint);
  if (!found) return std::unexpected(std::move(found.error()));
  Result<DocumentSigner> signer = document_signer(**found, request.include_chain);
  if (!signer) return std::unexpected(std::move(signer.error()));
  if (policy->timestamp_server) stamp_signatures(*signer, timestamps, std::move(*policy->timestamp_server));
  if (policy->policy) {
    if (Result<void> applied = apply_signature_policy(*signer, *policy->policy, platform); !applied)
      return std::unexpected(std::move(applied.error()));
  }
  const AnswerSizeCheck fits = [&request](const json::Value& members, std::size_t payload_size,
                                          std::size_t signed_size) {
    return check_answer_size(request.id, members, payload_size, signed_size);
  };
  Result<PreparedDocument> prepared = prepare_document(
      platform, *signer, std::move(*document), std::move(appearance), request.update_only, fits, *options);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // Everything else is ready: the user is asked before the key is used, and never asked to
  // approve what would then be refused.
  if (Result<void> confirmed =
          (*found)->confirm_signing({request.origin, {{request.name, prepared->signature.page_count}}});
      !confirmed) {
    return std::unexpected(std::move(confirmed.error()));
  }
  // One signature: the key goes as soon as it has signed.
  DocumentOutcome outcome =
      finish_document(platform, *signer, std::move(*prepared), KeyAfterSigning::release);
  found->reset();
  return std::move(outcome.members);
}

}  // namespace veltrano
