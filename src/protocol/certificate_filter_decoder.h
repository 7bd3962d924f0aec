#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host_error.h"

namespace veltrano {

// The certificates listCertificates keeps: those that match every member given (absent members
// match everything). The values are checked for their form only: cpf 11 digits, cnpj 14
// characters (12 digits or upper-case letters, 2 digits), cnpj_root the CNPJ's first 8.
struct CertificateFilter {
  std::optional<std::string> cpf{};
  std::optional<std::string> cnpj{};
  std::optional<std::string> cnpj_root{};
  std::optional<std::string> holder_kind{};                     // "person", "company", "application"
  std::optional<std::vector<std::string>> certificate_types{};  // "A1" ... "AE-H", at least one
  std::optional<bool> valid_now{};
  std::optional<bool> icp_brasil{};

  friend bool operator==(const CertificateFilter&, const CertificateFilter&) = default;
};

// Decodes the JSON text of a `filter` member, whose syntax the request decoder checked: an object
// whose members are each optional (null is absent). An unknown member, a repeated one, or a value
// of the wrong type or form is BAD_REQUEST with a Portuguese message naming the member.
Result<CertificateFilter> decode_certificate_filter(std::string_view json);

}  // namespace veltrano
