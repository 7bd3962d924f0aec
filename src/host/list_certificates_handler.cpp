/*
 * Turns the source's signing certificates into a JSON array, one object for each that passes the
 * optional filter. The filter is decoded first, then the certificates are listed, and a single
 * pass both filters them and fills the answer. An error in the filter or in the listing ends the
 * request without an array.
 */
#include "host/list_certificates_handler.h"

#include <utility>
#include <vector>

#include "certsource/time_text.h"
#include "host/certificate_listing.h"

namespace veltrano {

Result<json::Value> handle_list_certificates(const Request& request, platform::Platform& platform,
                                             certsource::CertificateSource& source) {
  // A bad filter is answered before any store is opened.
  std::optional<CertificateFilter> filter;
  if (request.filter) {
    Result<CertificateFilter> decoded = decode_certificate_filter(*request.filter);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    filter = std::move(*decoded);
  }
  Result<std::vector<certsource::CertificateSummary>> listed = source.signing_certificates();
  if (!listed) return std::unexpected(std::move(listed.error()));
  // One reading serves the whole list, so every certificate is judged at the same instant. Without
  // a filter the text stays empty and is not used.
  const std::string now =
      filter ? certsource::filetime_text(platform.clock.get_system_time_precise_as_file_time())
             : std::string();
  json::Value certificates = json::Value::array();
  for (certsource::CertificateSummary& summary : *listed) {
    // The match must come first: the lines below move the texts out of the summary.
    if (filter && !matches_filter(*filter, summary, now)) continue;
    json::Value certificate = json::Value::object();
    certificate.set("thumbprint", std::move(summary.thumbprint));
    certificate.set("subject_cn", std::move(summary.subject_cn));
    certificate.set("issuer_cn", std::move(summary.issuer_cn));
    certificate.set("serial_number", std::move(summary.serial_number));
    certificate.set("not_before", std::move(summary.not_before));
    certificate.set("not_after", std::move(summary.not_after));
    certificate.set("icp_brasil", icp_brasil_value(summary.icp_brasil, request.include_personal_data));
    certificates.push_back(std::move(certificate));
  }
  json::Value result = json::Value::object();
  result.set("certificates", std::move(certificates));
  return result;
}

}  // namespace veltrano
