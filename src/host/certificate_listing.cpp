/*
 * Turns a certificate's ICP-Brasil data into JSON and tests a certificate against a filter. The
 * two functions are independent and keep no state: each works only on the values passed in.
 * Missing ICP-Brasil data becomes null in the JSON, while in the filter it fails every condition
 * on the holder or the certificate type.
 */
#include "host/certificate_listing.h"

#include <algorithm>
#include <string>

namespace veltrano {
namespace {

// Only an absent text becomes null; a present but empty one stays an empty string.
json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

}  // namespace

json::Value icp_brasil_value(const std::optional<certsource::IcpBrasil>& icp, bool include_personal_data) {
  if (!icp) return json::Value();
  json::Value value = json::Value::object();
  value.set("holder_kind", text_or_null(icp->holder_kind));
  value.set("certificate_type", text_or_null(icp->certificate_type));
  value.set("certificate_policy", text_or_null(icp->certificate_policy));
  value.set("key_storage", text_or_null(icp->key_storage));
  value.set("cpf", text_or_null(icp->cpf));
  value.set("cnpj", text_or_null(icp->cnpj));
  value.set("company_name", text_or_null(icp->company_name));
  value.set("responsible_name", text_or_null(icp->responsible_name));
  value.set("responsible_cpf", text_or_null(icp->responsible_cpf));
  value.set("oab_number", text_or_null(icp->oab_number));
  value.set("oab_uf", text_or_null(icp->oab_uf));
  // Any site may list certificates: the holder's other personal data only when asked for.
  if (include_personal_data) {
    value.set("birth_date", text_or_null(icp->birth_date));
    value.set("nis", text_or_null(icp->nis));
    value.set("rg", text_or_null(icp->rg));
    value.set("rg_issuer", text_or_null(icp->rg_issuer));
    value.set("rg_uf", text_or_null(icp->rg_uf));
    value.set("voter_id", text_or_null(icp->voter_id));
    value.set("voter_zone", text_or_null(icp->voter_zone));
    value.set("voter_section", text_or_null(icp->voter_section));
    value.set("voter_city", text_or_null(icp->voter_city));
    value.set("voter_uf", text_or_null(icp->voter_uf));
  }
  return value;
}

// The conditions are joined by AND and the first mismatch ends the test, so a filter with nothing
// set matches every certificate.
bool matches_filter(const CertificateFilter& filter, const certsource::CertificateSummary& certificate,
                    std::string_view now) {
  const std::optional<certsource::IcpBrasil>& icp = certificate.icp_brasil;
  const auto member_is = [&](std::optional<std::string> certsource::IcpBrasil::*member,
                             const std::optional<std::string>& wanted) {
    // A certificate whose own member is absent compares as nullopt, which never equals a wanted
    // text.
    return !wanted || (icp && (*icp).*member == wanted);
  };
  if (!member_is(&certsource::IcpBrasil::cpf, filter.cpf)) return false;
  if (!member_is(&certsource::IcpBrasil::cnpj, filter.cnpj)) return false;
  if (!member_is(&certsource::IcpBrasil::holder_kind, filter.holder_kind)) return false;
  // A prefix test: root "12345678" matches CNPJ "12345678000195". An empty root still requires a
  // CNPJ to be present.
  if (filter.cnpj_root && !(icp && icp->cnpj && icp->cnpj->starts_with(*filter.cnpj_root))) return false;
  // One listed type is enough; a list that is given but empty matches no certificate.
  if (filter.certificate_types && !(icp && icp->certificate_type &&
                                    std::ranges::find(*filter.certificate_types, *icp->certificate_type) !=
                                        filter.certificate_types->end()))
    return false;
  // False selects the certificates without ICP-Brasil data, so it cannot be treated like an unset
  // member.
  if (filter.icp_brasil && *filter.icp_brasil != icp.has_value()) return false;
  if (filter.valid_now) {
    // A validity text that could not be written (empty) is never valid now.
    const bool valid = !certificate.not_before.empty() && !certificate.not_after.empty() &&
                       certificate.not_before <= now && now <= certificate.not_after;
    // Both limits are inclusive. Asking for false selects expired and not yet valid certificates,
    // and also those with an empty validity text.
    if (*filter.valid_now != valid) return false;
  }
  return true;
}

}  // namespace veltrano
