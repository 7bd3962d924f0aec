#pragma once

// The text a visible signature shows: the request's text (or the default) with its placeholders
// replaced.

#include <string>
#include <string_view>

#include "common/bytes.h"
#include "platform/platform.h"

namespace veltrano {

inline constexpr std::string_view kDefaultStampText = "Assinado digitalmente por\n{signer}\nData: {date}";

struct StampFields {
  std::string signer_cn;  // the subject's simple name
  std::string issuer;     // the issuer's simple name
  std::string serial;     // the serial number text
  std::string date;       // local_date_text of the signing time
  std::string cpf{};      // the ICP-Brasil holder's CPF (11 digits), empty when it has none
  std::string cnpj{};     // the ICP-Brasil holder's CNPJ (14 characters), empty when it has none
};

// The fields of a signature with the certificate whose DER is `certificate`: the holder's CPF and
// CNPJ as its ICP-Brasil data gives them (check digits verified).
StampFields stamp_fields(ByteView certificate, std::string signer_cn, std::string issuer, std::string serial,
                         std::string date);

// The holder's name in an ICP-Brasil common name "NOME DO TITULAR:12345678909": the name without
// a trailing ":" and CPF (11 digits) or CNPJ (14 characters); any other name as it is.
std::string holder_name(std::string_view common_name);

// `text` with each placeholder replaced; other braces stay as they are. {signer} is the holder's
// name (holder_name of the common name), {signer_cn} the common name as it is, {cpf} the CPF
// masked as the federal government publishes it (***.456.789-**), {cnpj} the CNPJ in full
// (12.345.678/0001-90); both empty for a certificate without one. {issuer}, {serial}, {date}.
std::string stamp_text(std::string_view text, const StampFields& fields);

// The instant `reading` in the computer's time zone, "dd/mm/aaaa hh:mm:ss ±hh:mm"
// (16/12/2026 11:24:40 -03:00); in UTC, "+00:00", when the zone cannot be read.
std::string local_date_text(platform::Clock& clock, platform::FileTime reading);

}  // namespace veltrano
