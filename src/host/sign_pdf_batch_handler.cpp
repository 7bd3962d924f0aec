#include "host/sign_pdf_batch_handler.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host/document_signing.h"
#include "protocol/json_writer.h"
#include "protocol/response.h"

namespace veltrano {
namespace {

json::Value ok_result(json::Value members) {
  members.set("ok", true);
  return members;
}

json::Value error_result(const HostError& error) {
  json::Value result = json::Value::object();
  result.set("ok", false);
  result.set("error", error.code);
  result.set("message", error.message);
  return result;
}

// The error of a document whose result would not fit in the answer.
HostError no_room(std::size_t result_size) {
  return {kSignFailed, "documento não assinado: seu resultado teria " + std::to_string(result_size) +
                           " bytes, e a resposta ao navegador passaria do limite de " +
                           std::to_string(kMaxResponseSize) +
                           " bytes; envie este documento de novo em outra requisição"};
}

// The room left in the answer, which the browser takes up to kMaxResponseSize. Every document
// not yet answered keeps the room of a no-room error, so that each one can always be told that
// its result did not fit; what is left beyond those is what a document's result may take.
class AnswerBudget {
 public:
  AnswerBudget(const std::string& id, std::size_t documents)
      : used_(json::json_text_size(success_response(id, results_object({})))), unanswered_(documents) {}

  // Whether the answer holds the no-room error of every document at the least.
  bool holds_every_document() const { return used_ + unanswered_ * kReserved <= kMaxResponseSize; }

  // Whether a result of `size` bytes fits as the next document's.
  bool fits(std::size_t size) const {
    return used_ + separator() + size + (unanswered_ - 1) * kReserved <= kMaxResponseSize;
  }

  // Adds the next document's result, or its no-room error when the result does not fit.
  void add(json::Value result) {
    const std::size_t size = json::json_text_size(result);
    if (!fits(size)) result = error_result(no_room(size));
    used_ += separator() + json::json_text_size(result);
    --unanswered_;
    results_.push_back(std::move(result));
  }

  // Holds the next document's place for a result of at most `size` bytes (one that fits), to be
  // filled in by `place` once it is signed; returns the place.
  std::size_t reserve(std::size_t size) {
    used_ += separator() + size;
    --unanswered_;
    results_.emplace_back();
    return results_.size() - 1;
  }
  // The result at a reserved place: no longer than the room held for it.
  void place(std::size_t at, json::Value result) { results_[at] = std::move(result); }

  json::Value answer() && { return results_object(std::move(results_)); }

 private:
  static json::Value results_object(json::Value::Array results) {
    json::Value object = json::Value::object();
    object.set("results", std::move(results));
    return object;
  }
  std::size_t separator() const { return results_.empty() ? 0 : 1; }

  // A no-room error at its longest, and the comma before it.
  inline static const std::size_t kReserved =
      json::json_text_size(error_result(no_room(std::numeric_limits<std::size_t>::max()))) + 1;

  std::size_t used_;
  std::size_t unanswered_;
  json::Value::Array results_;
};

// One document decoded, its appearance read and its update prepared, its result's room held in
// the answer; its Base64 goes as soon as it is decoded.
Result<PreparedDocument> prepare_batch_document(platform::Platform& platform, DocumentSigner& signer,
                                                BatchDocument& document, bool update_only,
                                                const AnswerBudget& budget, std::size_t& result_size) {
  if (!document.pdf_base64) return fail(kBadRequest, "pdf_base64 ausente");
  if (document.name) {
    if (Result<void> name = check_document_name(*document.name, "name"); !name)
      return std::unexpected(name.error());
  }
  Result<Bytes> decoded = decode_document(std::move(*document.pdf_base64));
  document.pdf_base64.reset();
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  std::optional<Appearance> appearance;
  if (document.appearance) {
    Result<Appearance>& read = document.appearance->decoded;
    if (!read) return std::unexpected(std::move(read.error()));
    appearance = std::move(*read);
    document.appearance.reset();
  }
  Result<pades::SignatureOptions> options =
      signature_options(std::move(document.field), std::move(document.reason), std::move(document.location),
                        std::move(document.contact_info));
  if (!options) return std::unexpected(std::move(options.error()));
  // Checked before the key is used: a result that would not fit is never signed.
  const AnswerSizeCheck fits = [&budget, &result_size](const json::Value& members, std::size_t payload_size,
                                                       std::size_t) {
    result_size = json::json_text_size(ok_result(members)) + payload_size;
    if (budget.fits(result_size)) return Result<void>{};
    return Result<void>(std::unexpected(no_room(result_size)));
  };
  return prepare_document(platform, signer, std::move(*decoded), std::move(appearance), update_only, fits,
                          *options);
}

}  // namespace

Result<json::Value> handle_sign_pdf_batch(Request request, platform::Platform& platform,
                                          certsource::CertificateSource& certificates) {
  return handle_sign_pdf_batch(std::move(request), platform, certificates,
                               timestamp::system_timestamp_service(platform));
}

Result<json::Value> handle_sign_pdf_batch(Request request, platform::Platform& platform,
                                          certsource::CertificateSource& certificates,
                                          const timestamp::TimestampService& timestamps) {
  if (!request.documents) return fail(kBadRequest, "documents ausente");
  if (request.documents->empty()) return fail(kBadRequest, "documents vazio");
  if (!request.thumbprint) return fail(kBadRequest, "thumbprint ausente");
  // The policy, and a time-stamp nobody could give, are refused before anything is read or any
  // key is touched.
  Result<PolicyAndServer> policy = signature_policy_for(
      request.policy, request.timestamp,
      std::ranges::any_of(*request.documents, [](const BatchDocument& d) { return d.reason.has_value(); }),
      timestamps);
  if (!policy) return std::unexpected(std::move(policy.error()));
  std::vector<BatchDocument> documents = std::move(*request.documents);
  request.documents.reset();
  AnswerBudget budget(request.id, documents.size());
  if (!budget.holds_every_document()) {
    return fail(kBadRequest,
                "documentos demais: a resposta ao navegador não comporta um resultado para cada um dos " +
                    std::to_string(documents.size()) + " documentos; divida-os em mais requisições");
  }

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

  // Every document prepared first, so that the user is asked once, about the documents that
  // will really be signed.
  struct Prepared {
    std::size_t place;
    PreparedDocument document;
  };
  std::vector<Prepared> prepared;
  std::vector<certsource::ConfirmedDocument> confirmed_documents;
  for (BatchDocument& document : documents) {
    std::size_t result_size = 0;
    Result<PreparedDocument> ready =
        prepare_batch_document(platform, *signer, document, request.update_only, budget, result_size);
    if (!ready) {
      budget.add(error_result(ready.error()));
      continue;
    }
    confirmed_documents.push_back({document.name, ready->signature.page_count});
    prepared.push_back({budget.reserve(result_size), std::move(*ready)});
  }
  if (!prepared.empty()) {
    if (Result<void> confirmed = (*found)->confirm_signing({request.origin, std::move(confirmed_documents)});
        !confirmed) {
      found->reset();
      return std::unexpected(std::move(confirmed.error()));
    }
  }

  bool signed_any = false;
  // Once the key has failed (a token pulled out), the documents after it carry its error.
  std::optional<HostError> key_error;
  for (Prepared& document : prepared) {
    if (key_error) {
      budget.place(document.place, error_result(*key_error));
      continue;
    }
    DocumentOutcome outcome =
        finish_document(platform, *signer, std::move(document.document), KeyAfterSigning::keep_open);
    if (outcome.members) {
      signed_any = true;
      budget.place(document.place, ok_result(std::move(*outcome.members)));
      continue;
    }
    // A PIN cancelled or wrong, or a key that cannot sign, before anything was signed: the
    // whole batch's error.
    if (outcome.key_failed && !signed_any) {
      found->reset();
      return std::unexpected(std::move(outcome.members.error()));
    }
    if (outcome.key_failed) key_error = outcome.members.error();
    budget.place(document.place, error_result(outcome.members.error()));
  }
  // The key, the certificate and its store, released once.
  found->reset();
  return std::move(budget).answer();
}

}  // namespace veltrano
