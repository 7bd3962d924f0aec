/*
 * Decodes the request's PDF, lists its signature fields and turns each into a JSON entry. The
 * document's bytes are handed from step to step by move, and an error from decoding or listing is
 * returned unchanged. The finished list is measured inside the full success response, id included,
 * before it is returned.
 */
#include "host/list_signature_fields_handler.h"

#include <string>
#include <utility>

#include "host/document_signing.h"
#include "pades/signature_field.h"
#include "protocol/json_writer.h"
#include "protocol/response.h"
#include "sign/cms.h"

namespace veltrano {

Result<json::Value> handle_list_signature_fields(Request request) {
  if (!request.pdf_base64) return fail(kBadRequest, "pdf_base64 ausente");
  // Only this member is taken out of the request, as request.id is still needed for the size check
  // at the end. The reset leaves the request without a moved-from text.
  RequestText text = std::move(*request.pdf_base64);
  request.pdf_base64.reset();
  Result<Bytes> document = decode_document(std::move(text));
  if (!document) return std::unexpected(std::move(document.error()));
  Result<std::vector<pades::ListedSignatureField>> listed =
      pades::list_signature_fields(std::move(*document));
  if (!listed) return std::unexpected(std::move(listed.error()));

  json::Value fields = json::Value::array();
  for (const pades::ListedSignatureField& field : *listed) {
    json::Value entry = json::Value::object();
    entry.set("name", field.name);
    entry.set("page", field.page ? json::Value::unsigned_integer(*field.page) : json::Value());
    // Stays a default value unless the field has a box, so the member is present in every entry.
    json::Value rect;
    if (field.rect) {
      rect = json::Value::array();
      for (const double value : {field.rect->x, field.rect->y, field.rect->width, field.rect->height})
        rect.push_back(json::Value::number(value));
    }
    entry.set("rect", std::move(rect));
    entry.set("signed", field.is_signed);
    std::optional<std::string> signer;
    // The CMS is read only for a signed field, so signer_cn is empty of a name in two cases: an
    // unsigned field, or a signature whose signer cannot be read. The signed member tells them
    // apart.
    if (field.is_signed) signer = sign::cms_signer_common_name(field.contents);
    entry.set("signer_cn", signer ? json::Value(std::move(*signer)) : json::Value());
    fields.push_back(std::move(entry));
  }
  json::Value result = json::Value::object();
  result.set("fields", std::move(fields));
  // A form of very many fields would not fit the browser's limit: said so, instead of the
  // generic error the response writer would give.
  if (json::json_text_size(success_response(request.id, result)) > kMaxResponseSize)
    return fail(kBadRequest, "o documento tem campos de assinatura demais para a resposta ao navegador");
  return result;
}

}  // namespace veltrano
