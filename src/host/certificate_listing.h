#pragma once

// What listCertificates and getCertificate say of an ICP-Brasil certificate's holder, and the
// filter listCertificates applies.

#include <optional>
#include <string_view>

#include "certsource/certificate_summary.h"
#include "certsource/icp_brasil.h"
#include "protocol/certificate_filter_decoder.h"
#include "protocol/json_value.h"

namespace veltrano {

// The `icp_brasil` member: null for a certificate that is not ICP-Brasil's, else an object with
// every member (null when the certificate does not carry it); the birth date, NIS, RG and voter
// registration only with `include_personal_data`.
json::Value icp_brasil_value(const std::optional<certsource::IcpBrasil>& icp, bool include_personal_data);

// Whether the certificate matches every member the filter gives. `now` is the clock's reading in
// the validity texts' form (YYYY-MM-DDTHH:MM:SSZ), which orders as text.
bool matches_filter(const CertificateFilter& filter, const certsource::CertificateSummary& certificate,
                    std::string_view now);

}  // namespace veltrano
