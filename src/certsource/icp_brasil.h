#pragma once

// What an ICP-Brasil certificate says about its holder, read from its DER: the holder's CPF or
// CNPJ, the responsible person of a company certificate, the OAB number, the certificate type of
// the policy, and the personal data (birth date, NIS, RG, voter registration) that a listing
// gives only when asked.
//
// Both profiles are read: the older one puts the data in subject-alternative-name otherNames
// under 2.16.76.1.3 and 2.16.76.1.4 (fixed-width ASCII values without separators, all zeros for
// "not available"); the 2024 one puts the CPF or CNPJ in the subject's serialNumber. An entry
// that cannot be read leaves its members empty and never the others.

#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace veltrano::certsource {

struct IcpBrasil {
  std::optional<std::string> holder_kind{};         // "person", "company" or "application"
  std::optional<std::string> certificate_type{};    // "A1" ... "AE-H"
  std::optional<std::string> certificate_policy{};  // the 2.16.76.1.2 policy, dotted
  std::optional<std::string> key_storage{};         // "software" or "hardware"
  std::optional<std::string> cpf{};                 // 11 digits, check digits verified
  std::optional<std::string> cnpj{};                // 14 characters, check digits verified
  std::optional<std::string> company_name{};
  std::optional<std::string> responsible_name{};
  std::optional<std::string> responsible_cpf{};
  std::optional<std::string> oab_number{};
  std::optional<std::string> oab_uf{};
  // Personal data of the holder (2.16.76.1.3.1 and 3.5).
  std::optional<std::string> birth_date{};  // YYYY-MM-DD
  std::optional<std::string> nis{};
  std::optional<std::string> rg{};  // without its padding zeros
  std::optional<std::string> rg_issuer{};
  std::optional<std::string> rg_uf{};
  std::optional<std::string> voter_id{};
  std::optional<std::string> voter_zone{};
  std::optional<std::string> voter_section{};
  std::optional<std::string> voter_city{};
  std::optional<std::string> voter_uf{};

  friend bool operator==(const IcpBrasil&, const IcpBrasil&) = default;
};

// nullopt unless the certificate has a certificate policy under 2.16.76.1.2 or an otherName under
// 2.16.76.1.3 or 2.16.76.1.4 (and when the DER is not one certificate).
std::optional<IcpBrasil> read_icp_brasil(ByteView der);

// Whether 11 digits are a CPF whose two check digits are right.
bool valid_cpf(std::string_view cpf);
// Whether 14 characters are a CNPJ whose two check digits are right: the first 12 digits or
// upper-case letters (each counted as its ASCII code minus 48), the last two digits.
bool valid_cnpj(std::string_view cnpj);

}  // namespace veltrano::certsource
