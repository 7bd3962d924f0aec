/*
 * Builds a CertificateFilter from the text of a JSON object and stops with an error at the first
 * member that does not fit. One loop takes each key and the raw text of its value; the name then
 * selects how that text is read: as a boolean, as a list of type names or as a string with a fixed
 * form. Unknown and repeated names are errors, while null leaves its field unset. Punctuation is
 * stepped over untested, so the text must already be well-formed JSON. The forms cover length and
 * kinds of characters only; no check digits are computed.
 */
#include "protocol/certificate_filter_decoder.h"

#include <algorithm>
#include <array>
#include <utility>

#include "protocol/json_reader.h"

namespace veltrano {
namespace {

// Values are quoted in messages at most this long.
constexpr std::size_t kQuotedValueLimit = 60;

constexpr std::array<std::string_view, 3> kHolderKinds{"person", "company", "application"};
// The error text for certificate_types spells these names out again, so a change here must be made
// there too.
constexpr std::array<std::string_view, 10> kCertificateTypes{"A1",   "A2", "A3", "A4",   "SE-S",
                                                             "SE-H", "T3", "T4", "AE-S", "AE-H"};

ByteView bytes_of(std::string_view text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string quoted(std::string_view raw) {
  if (raw.size() <= kQuotedValueLimit) return std::string(raw);
  return std::string(raw.substr(0, kQuotedValueLimit)) + "…";
}

std::unexpected<HostError> wrong_value(std::string_view member, std::string_view expected,
                                       std::string_view raw) {
  return fail(kBadRequest, "filter." + std::string(member) + " deve ser " + std::string(expected) +
                               ": recebido " + quoted(raw));
}

// The string that is the whole of `raw`, escapes resolved, or nullopt for anything else.
std::optional<std::string> whole_string(std::string_view raw) {
  json::Reader reader(bytes_of(raw));
  if (reader.peek_or_null() != '"') return std::nullopt;
  reader.eat();
  auto text = reader.parse_string();
  if (!text || reader.peek()) return std::nullopt;
  return std::move(*text);
}

// A plain comparison is enough because the slice starts and ends with the value, without white
// space. The string "true", quotes included, is not a boolean.
std::optional<bool> whole_boolean(std::string_view raw) {
  if (raw == "true") return true;
  if (raw == "false") return false;
  return std::nullopt;
}

// The strings of `raw` when it is an array of strings only.
std::optional<std::vector<std::string>> strings(std::string_view raw) {
  json::Reader reader(bytes_of(raw));
  if (reader.peek_or_null() != '[') return std::nullopt;
  reader.eat();
  std::vector<std::string> texts;
  for (;;) {
    const auto next = reader.skip_whitespace();
    if (!next) return std::nullopt;
    if (*next == ']') break;
    if (*next == ',') {
      reader.eat();
      reader.skip_whitespace();
    }
    const std::size_t start = reader.offset();
    if (!reader.skip_value()) return std::nullopt;
    std::optional<std::string> text = whole_string(raw.substr(start, reader.offset() - start));
    // One element that is not a string refuses the whole list, as in ["A1", null].
    if (!text) return std::nullopt;
    texts.push_back(std::move(*text));
  }
  // An empty array comes back as an empty list, not as nullopt; the caller decides whether that is
  // allowed.
  return texts;
}

// Compares ASCII ranges, so no byte of an accented letter matches. That is why the forms below can
// count bytes as characters.
bool digit(char c) { return c >= '0' && c <= '9'; }
bool digit_or_capital(char c) { return digit(c) || (c >= 'A' && c <= 'Z'); }

bool cpf_form(std::string_view text) { return text.size() == 11 && std::ranges::all_of(text, digit); }
bool cnpj_root_form(std::string_view text) {
  return text.size() == 8 && std::ranges::all_of(text, digit_or_capital);
}
// "AB12CD34000156" passes and "AB12CD3400015X" does not, since the last two must be digits. The
// size is tested first because substr(12) throws on a text shorter than 12.
bool cnpj_form(std::string_view text) {
  return text.size() == 14 && std::ranges::all_of(text.substr(0, 12), digit_or_capital) &&
         std::ranges::all_of(text.substr(12), digit);
}

// The match is exact, case included: "a1" is not "A1".
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view text) {
  return std::ranges::find(names, text) != names.end();
}

}  // namespace

Result<CertificateFilter> decode_certificate_filter(std::string_view json) {
  json::Reader reader(bytes_of(json));
  if (reader.peek_or_null() != '{')
    return fail(kBadRequest, "filter deve ser um objeto ou null: recebido " + quoted(json));
  reader.eat();
  CertificateFilter filter;
  // Stays short, because an unknown name ends the decoding; a linear search is enough.
  std::vector<std::string> seen;
  for (;;) {
    auto next = reader.skip_whitespace();
    if (!next || *next == '}') break;
    if (*next == ',') {
      reader.eat();
      reader.skip_whitespace();
    }
    reader.eat();  // the key's quotation mark
    auto key = reader.parse_string();
    if (!key) return fail(kBadRequest, "filter: " + key.error().message);
    reader.skip_whitespace();
    reader.eat();  // the colon
    reader.skip_whitespace();
    const std::size_t start = reader.offset();
    if (auto skipped = reader.skip_value(); !skipped)
      return fail(kBadRequest, "filter: " + skipped.error().message);
    const std::string_view raw = json.substr(start, reader.offset() - start);
    const std::string& name = *key;

    // Comes before the null test, so a member given once as null and once with a value is refused
    // too.
    if (std::ranges::find(seen, name) != seen.end()) return fail(kBadRequest, "filter." + name + " repetido");
    seen.push_back(name);
    const bool known = name == "cpf" || name == "cnpj" || name == "cnpj_root" || name == "holder_kind" ||
                       name == "certificate_types" || name == "valid_now" || name == "icp_brasil";
    if (!known) {
      return fail(kBadRequest, "filter." + name +
                                   " desconhecido: os membros são cpf, cnpj, cnpj_root, holder_kind, "
                                   "certificate_types, valid_now e icp_brasil");
    }
    // The name has already been checked here, so an unknown member is refused even when its value
    // is null.
    if (raw == "null") continue;

    if (name == "valid_now" || name == "icp_brasil") {
      const std::optional<bool> value = whole_boolean(raw);
      if (!value) return wrong_value(name, "true, false ou null", raw);
      (name == "valid_now" ? filter.valid_now : filter.icp_brasil) = *value;
    } else if (name == "certificate_types") {
      std::optional<std::vector<std::string>> types = strings(raw);
      // The test for an empty list is needed: all_of is true for no elements and would let []
      // through. Repeated types are kept as given.
      if (!types || types->empty() || !std::ranges::all_of(*types, [](const std::string& type) {
            return one_of(kCertificateTypes, type);
          }))
        return wrong_value(
            name, "uma lista não vazia de tipos entre A1, A2, A3, A4, SE-S, SE-H, T3, T4, AE-S e AE-H", raw);
      filter.certificate_types = std::move(*types);
    } else {
      // A value that is not a string gives nullopt here, and each branch below tests for that
      // before it looks at the text.
      std::optional<std::string> text = whole_string(raw);
      if (name == "cpf") {
        if (!text || !cpf_form(*text)) return wrong_value(name, "um CPF de 11 dígitos, sem pontuação", raw);
        filter.cpf = std::move(*text);
      } else if (name == "cnpj") {
        if (!text || !cnpj_form(*text))
          return wrong_value(
              name, "um CNPJ de 14 caracteres, sem pontuação (12 dígitos ou letras maiúsculas e 2 dígitos)",
              raw);
        filter.cnpj = std::move(*text);
      } else if (name == "cnpj_root") {
        if (!text || !cnpj_root_form(*text))
          return wrong_value(name, "os 8 primeiros caracteres de um CNPJ (dígitos ou letras maiúsculas)",
                             raw);
        filter.cnpj_root = std::move(*text);
      } else {
        // Only holder_kind is left at this point. A new name in `known` needs a branch of its own,
        // or it would be checked and stored as a holder kind.
        if (!text || !one_of(kHolderKinds, *text))
          return wrong_value(name, "\"person\", \"company\" ou \"application\"", raw);
        filter.holder_kind = std::move(*text);
      }
    }
  }
  // Members are not checked against each other: cpf and cnpj may both be set, and {} gives a
  // filter with nothing set.
  return filter;
}

}  // namespace veltrano
