#include "host/dispatch.h"

#include <string_view>
#include <utility>

#include "host/get_certificate_handler.h"
#include "host/list_certificates_handler.h"
#include "host/list_signature_fields_handler.h"
#include "host/sign_cms_attributes_handler.h"
#include "host/sign_pdf_batch_handler.h"
#include "host/sign_pdf_handler.h"
#include "protocol/origin.h"

namespace veltrano {

namespace {

using Handler = Result<json::Value> (*)(Request request, platform::Platform& platform,
                                        certsource::CertificateSource& certificates);

// One action: its name as the request spells it, the members its handler reads, the handler.
struct Action {
  std::string_view name;
  Members members;
  Handler handler;
};

// A new action is a handler of its own and one line here.
constexpr Action kActions[] = {
    {"getStatus",
     {},
     [](Request r, platform::Platform&, certsource::CertificateSource&) {
       return Result<json::Value>(handle_get_status(r));
     }},
    {"listCertificates",
     {},
     [](Request r, platform::Platform& p, certsource::CertificateSource& c) {
       return handle_list_certificates(r, p, c);
     }},
    {"signPdf",
     Member::pdf_base64 | Member::thumbprint | Member::update_only | Member::appearance |
         Member::include_chain | Member::timestamp | Member::name | Member::field | Member::reason |
         Member::location | Member::contact_info,
     [](Request r, platform::Platform& p, certsource::CertificateSource& c) {
       return handle_sign_pdf(std::move(r), p, c);
     }},
    {"signPdfBatch",
     Member::documents | Member::thumbprint | Member::update_only | Member::include_chain | Member::timestamp,
     [](Request r, platform::Platform& p, certsource::CertificateSource& c) {
       return handle_sign_pdf_batch(std::move(r), p, c);
     }},
    {"listSignatureFields", Member::pdf_base64,
     [](Request r, platform::Platform&, certsource::CertificateSource&) {
       return handle_list_signature_fields(std::move(r));
     }},
    {"getCertificate", Member::thumbprint,
     [](Request r, platform::Platform&, certsource::CertificateSource& c) {
       return handle_get_certificate(r, c);
     }},
    {"signCmsAttributes", Member::signed_attributes_base64 | Member::hash_algorithm | Member::thumbprint,
     [](Request r, platform::Platform&, certsource::CertificateSource& c) {
       return handle_sign_cms_attributes(r, c);
     }},
};

}  // namespace

Result<json::Value> dispatch_request(Request request, platform::Platform& platform,
                                     certsource::CertificateSource& certificates) {
  // The site is checked whatever the action: a request that names it wrongly is no request.
  if (request.origin) {
    if (Result<void> origin = check_origin(*request.origin); !origin) return std::unexpected(origin.error());
  }
  for (const Action& action : kActions) {
    if (request.action != action.name) continue;
    keep_only(request, action.members);
    return action.handler(std::move(request), platform, certificates);
  }
  return fail(kBadRequest, "ação desconhecida: " + request.action);
}

json::Value handle_get_status(const Request&) {
  json::Value result = json::Value::object();
  result.set("version", kHostVersion);
  return result;
}

}  // namespace veltrano
