#include "host/dispatch.h"

#include <utility>

#include "host/get_certificate_handler.h"
#include "host/list_certificates_handler.h"
#include "host/sign_cms_attributes_handler.h"
#include "host/sign_pdf_batch_handler.h"
#include "host/sign_pdf_handler.h"

namespace veltrano {

Result<json::Value> dispatch_request(Request request, platform::Platform& platform,
                                     certsource::CertificateSource& certificates) {
  if (request.action == "getStatus") return handle_get_status(request);
  if (request.action == "listCertificates") return handle_list_certificates(request, platform, certificates);
  if (request.action == "signPdf") return handle_sign_pdf(std::move(request), platform, certificates);
  if (request.action == "signPdfBatch") return handle_sign_pdf_batch(std::move(request), platform, certificates);
  if (request.action == "getCertificate") return handle_get_certificate(request, certificates);
  if (request.action == "signCmsAttributes") return handle_sign_cms_attributes(request, certificates);
  return fail(kBadRequest, "ação desconhecida: " + request.action);
}

json::Value handle_get_status(const Request&) {
  json::Value result = json::Value::object();
  result.set("version", kHostVersion);
  return result;
}

}  // namespace veltrano
