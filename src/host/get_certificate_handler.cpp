/*
 * Answers one thumbprint with the Base64 of the certificate's DER and of its chain, plus the
 * ICP-Brasil data read from that DER. The lookup and then the chain must both succeed before the
 * answer is built, so an error from either is returned unchanged and no partial answer goes out.
 */
#include "host/get_certificate_handler.h"

#include <utility>
#include <vector>

#include "host/certificate_listing.h"
#include "protocol/base64.h"

namespace veltrano {

Result<json::Value> handle_get_certificate(const Request& request,
                                           certsource::CertificateSource& certificates) {
  if (!request.thumbprint) return fail(kBadRequest, "thumbprint ausente");
  // Any certificate with the thumbprint, listed or not: this hands out no signature.
  Result<std::unique_ptr<certsource::Certificate>> found = certificates.find_certificate(*request.thumbprint);
  if (!found) return std::unexpected(std::move(found.error()));
  Result<std::vector<Bytes>> chain = (*found)->chain();
  if (!chain) return std::unexpected(std::move(chain.error()));

  json::Value chain_base64 = json::Value::array();
  for (const Bytes& issuer : *chain) chain_base64.push_back(base64_encode(issuer));
  json::Value result = json::Value::object();
  result.set("certificate_base64", base64_encode((*found)->der()));
  result.set("chain_base64", std::move(chain_base64));
  // Read from the same DER that is answered above; include_personal_data is handed on to
  // icp_brasil_value.
  result.set("icp_brasil",
             icp_brasil_value(certsource::read_icp_brasil((*found)->der()), request.include_personal_data));
  return result;
}

}  // namespace veltrano
