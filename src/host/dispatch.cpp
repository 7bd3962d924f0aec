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
#include "protocol/request_decoder.h"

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
         Member::location | Member::contact_info | Member::policy,
     [](Request r, platform::Platform& p, certsource::CertificateSource& c) {
       return handle_sign_pdf(std::move(r), p, c);
     }},
    {"signPdfBatch",
     Member::documents | Member::thumbprint | Member::update_only | Member::include_chain |
         Member::timestamp | Member::policy,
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

// What getStatus names in `capabilities` after the actions: the features a page may rely on.
// A feature is listed here when the host serves it, one line each.
constexpr std::string_view kFeatures[] = {
    "appearance",             // signPdf's and each batch document's stamp
    "timestamp",              // time-stamped signatures (signPdf, signPdfBatch)
    "update_only",            // the signed update alone, for documents whose whole answer is too large
    "include_chain",          // the certificate's chain in the CMS
    "origin",                 // the site's origin in the signing confirmation
    "cancelled",              // CANCELLED when the user refuses the confirmation
    "document_name",          // documents named in the confirmation
    "icp_brasil",             // icp_brasil on each certificate
    "certificate_filter",     // listCertificates' filter
    "include_personal_data",  // the ICP-Brasil holder's personal data when asked
    "field",                  // signing into an existing empty signature field
    "signature_texts",        // reason, location and contact_info in the signature dictionary
    "damaged_documents",      // documents whose cross-reference table is rebuilt by a scan
    "policy",                 // the ICP-Brasil signature policies AD-RB and AD-RT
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
  json::Value capabilities = json::Value::array();
  for (const Action& action : kActions) capabilities.push_back(std::string(action.name));
  for (const std::string_view feature : kFeatures) capabilities.push_back(std::string(feature));
  json::Value result = json::Value::object();
  result.set("version", kHostVersion);
  result.set("protocol", json::Value::unsigned_integer(kProtocolVersion));
  result.set("capabilities", std::move(capabilities));
  return result;
}

}  // namespace veltrano
