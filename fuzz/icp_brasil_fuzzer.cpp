// The ICP-Brasil reader on arbitrary bytes: it never fails the caller, and whatever it gives
// keeps the members' forms: verified CPFs and CNPJs, the fixed-width members at their widths, a
// type only with its key storage, printable ASCII throughout (from a tag of the layouts only).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "certsource/icp_brasil.h"
#include "fuzz_check.h"

namespace {

using veltrano::certsource::IcpBrasil;

// An absent member passes, but one that is present must hold at least one character, so the reader
// has to leave a member out rather than give an empty string. Any byte of a multi-byte UTF-8
// character fails, whether char is signed (below 0x20) or not (above 0x7E).
bool printable(const std::optional<std::string>& text) {
  return !text ||
         (!text->empty() && std::ranges::all_of(*text, [](char c) { return c >= 0x20 && c <= 0x7E; }));
}

// A ceiling, not an exact size: a shorter value passes. Bytes equal characters here because
// check() runs printable() on the members first.
bool width(const std::optional<std::string>& text, std::size_t most) { return !text || text->size() <= most; }

// Compares whole strings by content and case: "Person" does not match "person".
bool one_of(const std::optional<std::string>& text, std::initializer_list<const char*> names) {
  return !text || std::ranges::any_of(names, [&](const char* name) { return *text == name; });
}

void check(const IcpBrasil& icp) {
  // The list is written out by hand, so a member missing from it goes without the printable check.
  for (const auto* member : {&icp.holder_kind,
                             &icp.certificate_type,
                             &icp.certificate_policy,
                             &icp.key_storage,
                             &icp.cpf,
                             &icp.cnpj,
                             &icp.company_name,
                             &icp.responsible_name,
                             &icp.responsible_cpf,
                             &icp.oab_number,
                             &icp.oab_uf,
                             &icp.birth_date,
                             &icp.nis,
                             &icp.rg,
                             &icp.rg_issuer,
                             &icp.rg_uf,
                             &icp.voter_id,
                             &icp.voter_zone,
                             &icp.voter_section,
                             &icp.voter_city,
                             &icp.voter_uf}) {
    FUZZ_CHECK(printable(*member));
  }
  FUZZ_CHECK(!icp.cpf || veltrano::certsource::valid_cpf(*icp.cpf));
  FUZZ_CHECK(!icp.responsible_cpf || veltrano::certsource::valid_cpf(*icp.responsible_cpf));
  FUZZ_CHECK(!icp.cnpj || veltrano::certsource::valid_cnpj(*icp.cnpj));
  FUZZ_CHECK(one_of(icp.holder_kind, {"person", "company", "application"}));
  FUZZ_CHECK(one_of(icp.key_storage, {"software", "hardware"}));
  // Both or neither. With the next check, a type implies a policy too, while a policy may come
  // without a type.
  FUZZ_CHECK(icp.certificate_type.has_value() == icp.key_storage.has_value());
  FUZZ_CHECK(!icp.certificate_type || icp.certificate_policy);
  // The final dot matters: "2.16.76.1.2.3.5" passes, "2.16.76.1.20" does not.
  FUZZ_CHECK(!icp.certificate_policy || icp.certificate_policy->starts_with("2.16.76.1.2."));
  // The length is tested first, which keeps index 4 in range; "1980-01-31" passes.
  FUZZ_CHECK(!icp.birth_date || (icp.birth_date->size() == 10 && (*icp.birth_date)[4] == '-'));
  FUZZ_CHECK(width(icp.nis, 11) && width(icp.rg, 15) && width(icp.rg_issuer, 8) && width(icp.rg_uf, 2));
  FUZZ_CHECK(width(icp.voter_id, 12) && width(icp.voter_zone, 3) && width(icp.voter_section, 4));
  FUZZ_CHECK(width(icp.voter_city, 20) && width(icp.voter_uf, 2));
  FUZZ_CHECK(width(icp.oab_number, 7) && width(icp.oab_uf, 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty result is a valid outcome for any input, so only a returned value is checked.
  const std::optional<IcpBrasil> icp = veltrano::certsource::read_icp_brasil(veltrano::ByteView(data, size));
  if (icp) check(*icp);
  return 0;
}
