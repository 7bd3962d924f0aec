/*
 * Builds the text shown in a visible signature by walking a template once and swapping known
 * placeholders for certificate and date values. The field builder gathers those values first,
 * adding tax numbers only when the certificate carries ICP-Brasil data. Name trimming, masking and
 * punctuation wait until the template is filled, so the fields keep the raw values. The signing
 * time is turned into text separately and passed in as the date.
 */
#include "host/stamp_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "certsource/icp_brasil.h"
#include "platform/file_time.h"

namespace veltrano {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool digit_or_capital(char c) { return digit(c) || (c >= 'A' && c <= 'Z'); }

// ***.456.789-**: the middle six digits only.
std::string masked_cpf(std::string_view cpf) {
  // An absent CPF is an empty string and stays empty here; the check also keeps the substr calls
  // within range.
  if (cpf.size() != 11) return {};
  return "***." + std::string(cpf.substr(3, 3)) + "." + std::string(cpf.substr(6, 3)) + "-**";
}

std::string formatted_cnpj(std::string_view cnpj) {
  if (cnpj.size() != 14) return {};
  return std::string(cnpj.substr(0, 2)) + "." + std::string(cnpj.substr(2, 3)) + "." +
         std::string(cnpj.substr(5, 3)) + "/" + std::string(cnpj.substr(8, 4)) + "-" +
         std::string(cnpj.substr(12));
}

}  // namespace

StampFields stamp_fields(ByteView certificate, std::string signer_cn, std::string issuer, std::string serial,
                         std::string date) {
  StampFields fields{std::move(signer_cn), std::move(issuer), std::move(serial), std::move(date)};
  if (const std::optional<certsource::IcpBrasil> icp = certsource::read_icp_brasil(certificate)) {
    fields.cpf = icp->cpf.value_or("");
    fields.cnpj = icp->cnpj.value_or("");
  }
  return fields;
}

std::string holder_name(std::string_view common_name) {
  // The last colon is the one tested, so a name with colons of its own loses only a trailing
  // number.
  const std::size_t colon = common_name.rfind(':');
  if (colon == std::string_view::npos) return std::string(common_name);
  const std::string_view number = common_name.substr(colon + 1);
  const bool cpf = number.size() == 11 && std::ranges::all_of(number, digit);
  // The first twelve characters may be capital letters, but the last two must be digits.
  const bool cnpj = number.size() == 14 && std::ranges::all_of(number.substr(0, 12), digit_or_capital) &&
                    std::ranges::all_of(number.substr(12), digit);
  if (!cpf && !cnpj) return std::string(common_name);
  return std::string(common_name.substr(0, colon));
}

std::string stamp_text(std::string_view text, const StampFields& fields) {
  const std::string signer = holder_name(fields.signer_cn);
  const std::string cpf = masked_cpf(fields.cpf);
  const std::string cnpj = formatted_cnpj(fields.cnpj);
  // The closing brace is part of each key, so {signer} cannot match the start of {signer_cn} and
  // the order is free.
  const std::array<std::pair<std::string_view, const std::string*>, 7> placeholders = {{
      {"{signer}", &signer},
      {"{signer_cn}", &fields.signer_cn},
      {"{cpf}", &cpf},
      {"{cnpj}", &cnpj},
      {"{issuer}", &fields.issuer},
      {"{serial}", &fields.serial},
      {"{date}", &fields.date},
  }};
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    bool replaced = false;
    if (text[at] == '{') {
      for (const auto& [placeholder, value] : placeholders) {
        if (text.substr(at, placeholder.size()) == placeholder) {
          // The value goes straight to the output and is not scanned again: a name containing
          // "{date}" is shown literally.
          out += *value;
          at += placeholder.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.push_back(text[at++]);
  }
  return out;
}

std::string local_date_text(platform::Clock& clock, platform::FileTime reading) {
  platform::FileTime local = reading;
  if (!clock.file_time_to_local_file_time(reading, local)) local = reading;
  const auto time = platform::civil_time_from_file_time(local);
  if (!time) return "";
  // File times count 100 ns ticks, 600,000,000 to a minute. Signed, because local time may be
  // behind: -108,000,000,000 ticks give -180, written "-03:00".
  const std::int64_t offset_minutes =
      (static_cast<std::int64_t>(local) - static_cast<std::int64_t>(reading)) / (60 * 10'000'000LL);
  const std::int64_t magnitude = std::llabs(offset_minutes);
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d %c%02lld:%02lld", time->day, time->month,
                time->year, time->hour, time->minute, time->second, offset_minutes < 0 ? '-' : '+',
                static_cast<long long>(magnitude / 60), static_cast<long long>(magnitude % 60));
  return text;
}

}  // namespace veltrano
