#include "host/list_certificates_handler.h"

#include <utility>
#include <vector>

namespace veltrano {

Result<json::Value> handle_list_certificates(const Request&, certsource::CertificateSource& source) {
  Result<std::vector<certsource::CertificateSummary>> listed = source.signing_certificates();
  if (!listed) return std::unexpected(std::move(listed.error()));
  json::Value certificates = json::Value::array();
  for (certsource::CertificateSummary& summary : *listed) {
    json::Value certificate = json::Value::object();
    certificate.set("thumbprint", std::move(summary.thumbprint));
    certificate.set("subject_cn", std::move(summary.subject_cn));
    certificate.set("issuer_cn", std::move(summary.issuer_cn));
    certificate.set("serial_number", std::move(summary.serial_number));
    certificate.set("not_before", std::move(summary.not_before));
    certificate.set("not_after", std::move(summary.not_after));
    certificates.push_back(std::move(certificate));
  }
  json::Value result = json::Value::object();
  result.set("certificates", std::move(certificates));
  return result;
}

}  // namespace veltrano
