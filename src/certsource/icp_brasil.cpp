/*
 * Parses a certificate's DER once and gathers what it says under the ICP-Brasil arcs. The policy
 * OID gives type and key storage; the otherNames of the subject alternative name go into a map
 * keyed by dotted OID, whose texts are then cut by position into fields. The subject's
 * serialNumber only fills a CPF or CNPJ still missing after that, and the kind of holder comes
 * last because it depends on all the earlier results. A value that cannot be read leaves its own
 * fields unset and does not fail the rest.
 */
#include "certsource/icp_brasil.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "sign/der.h"
#include "sign/signer_certificate.h"

namespace veltrano::certsource {
namespace {

using sign::DerElement;
using sign::DerReader;
using sign::Tag;
using sign::TagClass;

constexpr std::array<std::uint8_t, 3> kCertificatePolicies{0x55, 0x1D, 0x20};
constexpr std::array<std::uint8_t, 3> kBasicConstraints{0x55, 0x1D, 0x13};
constexpr std::array<std::uint8_t, 3> kSubjectAltName{0x55, 0x1D, 0x11};
constexpr std::array<std::uint8_t, 3> kSerialNumber{0x55, 0x04, 0x05};
// The arcs are compared as encoded content octets, without tag and length. The first octet joins
// two arcs: 0x60 is 96, that is 2 * 40 + 16, and 0x4C is 76.
constexpr std::array<std::uint8_t, 4> kPolicyArc{0x60, 0x4C, 0x01, 0x02};  // 2.16.76.1.2
constexpr std::array<std::uint8_t, 4> kDataArc{0x60, 0x4C, 0x01, 0x03};    // 2.16.76.1.3
constexpr std::array<std::uint8_t, 4> kLawyerArc{0x60, 0x4C, 0x01, 0x04};  // 2.16.76.1.4
// The same tag serves at two levels: here it marks the otherName choice within GeneralNames, below
// it the explicit wrapper around the value inside that otherName.
constexpr Tag kOtherName{TagClass::context_specific, true, 0};
constexpr Tag kExplicitValue{TagClass::context_specific, true, 0};

bool same(ByteView a, ByteView b) { return std::ranges::equal(a, b); }
bool starts_with(ByteView bytes, ByteView prefix) {
  // Strictly longer than the prefix, so the bare arc itself does not match. The arcs passed here
  // end in an octet below 0x80, which closes an arc, so a match cannot stop in the middle of a
  // longer number.
  return bytes.size() > prefix.size() && same(bytes.first(prefix.size()), prefix);
}

// The arcs of an OBJECT IDENTIFIER's content; nullopt when it is not one, or an arc exceeds 2^28.
std::optional<std::vector<std::uint32_t>> oid_arcs(ByteView content) {
  std::vector<std::uint32_t> arcs;
  std::uint32_t value = 0;
  bool pending = false;
  for (const std::uint8_t byte : content) {
    if (!pending && byte == 0x80) return std::nullopt;  // a leading 0x80 is not the shortest form
    // Tested before the shift: a value below 2^21 stays below 2^28 after taking seven more bits,
    // so the 32-bit arithmetic cannot overflow.
    if (value >= (std::uint32_t{1} << 21)) return std::nullopt;
    // Seven bits per octet, most significant first, with the high bit set on all but the last:
    // 0x81 0x49 gives 1 * 128 + 73 = 201.
    value = (value << 7) | (byte & 0x7F);
    pending = (byte & 0x80) != 0;
    if (pending) continue;
    if (arcs.empty()) {
      // The first number encodes two arcs as first * 40 + second. The first arc is at most 2, so
      // everything from 80 up belongs to 2: 96 gives 2 and 16.
      const std::uint32_t first = value < 40 ? 0 : value < 80 ? 1 : 2;
      arcs.push_back(first);
      arcs.push_back(value - first * 40);
    } else {
      arcs.push_back(value);
    }
    value = 0;
  }
  // Content that ends while an octet still announces another is cut short, and empty content names
  // no arc.
  if (pending || arcs.empty()) return std::nullopt;
  return arcs;
}

std::string dotted(const std::vector<std::uint32_t>& arcs) {
  std::string text;
  for (const std::uint32_t arc : arcs) {
    if (!text.empty()) text.push_back('.');
    text += std::to_string(arc);
  }
  return text;
}

const sign::Extension* find_extension(const sign::SignerCertificate& certificate, ByteView id) {
  if (!certificate.extensions) return nullptr;
  for (const sign::Extension& extension : *certificate.extensions) {
    if (same(extension.id, id)) return &extension;
  }
  return nullptr;
}

bool printable_ascii(ByteView bytes) {
  return std::ranges::all_of(bytes, [](std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; });
}

// The text of a string value the layouts allow (OCTET STRING, PrintableString, UTF8String,
// IA5String) when it is one element of printable ASCII; nullopt for anything else.
std::optional<std::string> ascii_value(ByteView encoding) {
  DerReader reader(encoding);
  const sign::DerResult<DerElement> value = reader.read_any();
  // The encoding must be exactly one element: trailing bytes, a constructed string or a
  // context-specific tag make the value unreadable.
  if (!value || !reader.at_end() || value->tag.tag_class != TagClass::universal || value->tag.constructed)
    return std::nullopt;
  const std::uint8_t number = value->tag.number;
  if (number != 4 && number != 19 && number != 12 && number != 22) return std::nullopt;
  if (!printable_ascii(value->content)) return std::nullopt;
  return std::string(value->content.begin(), value->content.end());
}

// True for an empty text as well, so the CPF and CNPJ fields below refuse that before looking at
// check digits.
bool all_zeros(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c == '0'; });
}
bool all_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A member of a fixed-width layout: nullopt when empty, all zeros ("not available") or blank.
std::optional<std::string> text_field(std::string_view text) {
  // Trimmed before the test for zeros, so zeros padded with blanks also count as not available.
  text = trimmed(text);
  if (text.empty() || all_zeros(text)) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> digits_field(std::string_view text) {
  // Checked on the untrimmed text: a number padded with blanks is refused, not shortened. Leading
  // zeros are kept.
  if (!all_digits(text)) return std::nullopt;
  return text_field(text);
}

std::optional<std::string> cpf_field(std::string_view text) {
  // Eleven zeros would pass the check digits, since a sum of 0 gives check digit 0 both times, so
  // they are ruled out separately.
  if (all_zeros(text) || !valid_cpf(text)) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> cnpj_field(std::string_view text) {
  // Fourteen zeros satisfy the check digits too.
  if (all_zeros(text) || !valid_cnpj(text)) return std::nullopt;
  return std::string(text);
}

// DDMMAAAA as YYYY-MM-DD, for a day that exists.
std::optional<std::string> birth_date_field(std::string_view text) {
  // The length is settled first, because the fixed positions read below rely on eight characters
  // being there.
  if (text.size() != 8 || !all_digits(text) || all_zeros(text)) return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t size) {
    int value = 0;
    for (std::size_t i = at; i < at + size; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int day = number(0, 2);
  const int month = number(2, 2);
  const int year = number(4, 4);
  // February is given 29 days here; the leap-year test below takes the 29th away in other years.
  static constexpr std::array<int, 12> kDays{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[static_cast<std::size_t>(month - 1)])
    return std::nullopt;
  // 29022000 passes, as 2000 divides by 400, and becomes 2000-02-29; 29021900 is refused, as 1900
  // divides by 100 but not by 400.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  return std::string(text.substr(4, 4)) + "-" + std::string(text.substr(2, 2)) + "-" +
         std::string(text.substr(0, 2));
}

// A trailing "name and UF" member: empty, or a name of at least one character and the UF's two.
bool name_and_uf(std::string_view rest, std::size_t longest, std::optional<std::string>& name,
                 std::optional<std::string>& uf) {
  if (rest.empty()) return true;
  // The limit counts the UF too. One or two characters cannot hold both members, so such a tail is
  // an error and neither output is touched.
  if (rest.size() < 3 || rest.size() > longest) return false;
  // The UF is always the last two characters, whatever the length of the name: "SSPSP" gives "SSP"
  // and "SP". Either may still come out unset when it is blank or zeros.
  name = text_field(rest.substr(0, rest.size() - 2));
  uf = text_field(rest.substr(rest.size() - 2));
  return true;
}

// 2.16.76.1.3.1 and 3.4: birth date (8), CPF (11), NIS (11), RG (15), RG issuer and UF (up to 10).
struct PersonData {
  std::optional<std::string> birth_date, cpf, nis, rg, rg_issuer, rg_uf;
};

std::optional<PersonData> person_data(std::string_view text) {
  // The four fixed members take 8 + 11 + 11 + 15 = 45 characters; a text of exactly 45 has an
  // empty tail, which is allowed.
  if (text.size() < 45) return std::nullopt;
  PersonData data;
  // A tail of the wrong length rejects the whole text, since the positions of the other members
  // could then not be relied on.
  if (!name_and_uf(text.substr(45), 10, data.rg_issuer, data.rg_uf)) return std::nullopt;
  // From here each member stands alone: a birth date or CPF that does not hold up is left unset
  // and the others are kept.
  data.birth_date = birth_date_field(text.substr(0, 8));
  data.cpf = cpf_field(text.substr(8, 11));
  data.nis = digits_field(text.substr(19, 11));
  // The RG is padded with zeros on the left, which are dropped: "000000001234567" gives "1234567".
  // It need not be all digits, so letters in it survive.
  std::string_view rg = trimmed(text.substr(30, 15));
  while (!rg.empty() && rg.front() == '0') rg.remove_prefix(1);
  data.rg = text_field(rg);
  return data;
}

// The otherNames under 2.16.76.1.3 and 2.16.76.1.4, by OID (dotted): the value's text, or nullopt
// for an entry that cannot be read. A repeated OID is unreadable too.
using OtherNames = std::map<std::string, std::optional<std::string>>;

void add_other_name(OtherNames& names, const DerElement& other_name) {
  DerReader parts = DerReader::contents_of(other_name);
  const sign::DerResult<DerElement> type = parts.read(sign::tags::object_identifier);
  // Names outside the two arcs, or with an OID that cannot be read, are left out of the map
  // altogether; only what is entered can count as a sign of ICP-Brasil.
  if (!type || !(starts_with(type->content, kDataArc) || starts_with(type->content, kLawyerArc))) return;
  const std::optional<std::vector<std::uint32_t>> arcs = oid_arcs(type->content);
  if (!arcs) return;
  std::optional<std::string> text;
  const sign::DerResult<DerElement> value = parts.read(kExplicitValue);
  // Without a readable value the text stays nullopt but the entry is still made, because the mere
  // presence of an OID helps to decide the kind of holder.
  if (value && parts.at_end()) text = ascii_value(value->content);
  const auto [entry, inserted] = names.try_emplace(dotted(*arcs), std::move(text));
  // try_emplace keeps the first entry, and the reset empties it, so neither of two competing
  // values is used. A third occurrence finds the entry there and leaves it empty.
  if (!inserted) entry->second.reset();
}

OtherNames icp_other_names(const sign::SignerCertificate& certificate) {
  OtherNames names;
  const sign::Extension* extension = find_extension(certificate, kSubjectAltName);
  if (!extension) return names;
  DerReader outer(extension->value);
  const sign::DerResult<DerElement> general_names = outer.read(sign::tags::sequence);
  if (!general_names) return names;
  DerReader reader = DerReader::contents_of(*general_names);
  // A name that cannot be read ends the walk; the names before it are kept.
  while (!reader.at_end()) {
    const sign::DerResult<DerElement> name = reader.read_any();
    if (!name) break;
    if (name->tag == kOtherName) add_other_name(names, *name);
  }
  return names;
}

// The first certificate policy under 2.16.76.1.2.
std::optional<std::vector<std::uint32_t>> icp_policy(const sign::SignerCertificate& certificate) {
  const sign::Extension* extension = find_extension(certificate, kCertificatePolicies);
  if (!extension) return std::nullopt;
  DerReader outer(extension->value);
  const sign::DerResult<DerElement> policies = outer.read(sign::tags::sequence);
  if (!policies) return std::nullopt;
  DerReader reader = DerReader::contents_of(*policies);
  while (!reader.at_end()) {
    const sign::DerResult<DerElement> information = reader.read(sign::tags::sequence);
    // An item that is not a SEQUENCE ends the search without a policy, while a policy of another
    // arc is only passed over.
    if (!information) return std::nullopt;
    DerReader parts = DerReader::contents_of(*information);
    const sign::DerResult<DerElement> identifier = parts.read(sign::tags::object_identifier);
    if (!identifier || !starts_with(identifier->content, kPolicyArc)) continue;
    // A policy under the arc whose OID does not decode is passed over too, and a later one may
    // still be taken.
    if (std::optional<std::vector<std::uint32_t>> arcs = oid_arcs(identifier->content)) return arcs;
  }
  return std::nullopt;
}

bool is_ca(const sign::SignerCertificate& certificate) {
  const sign::Extension* extension = find_extension(certificate, kBasicConstraints);
  // A missing or unreadable extension counts as not a CA.
  if (!extension) return false;
  DerReader outer(extension->value);
  const sign::DerResult<DerElement> constraints = outer.read(sign::tags::sequence);
  if (!constraints) return false;
  DerReader reader = DerReader::contents_of(*constraints);
  // The flag defaults to FALSE and DER omits default values, so a sequence that does not start
  // with a BOOLEAN is not a CA's.
  if (reader.peek_tag() != sign::tags::boolean) return false;
  const sign::DerResult<DerElement> flag = reader.read(sign::tags::boolean);
  if (!flag) return false;
  const sign::DerResult<bool> value = sign::read_boolean_value(*flag);
  return value && *value;
}

// The type and key storage of policy arc T (2.16.76.1.2.T.N).
struct PolicyType {
  std::uint32_t arc;
  std::string_view type;
  std::string_view storage;
};
// An arc that is not listed leaves both type and storage unset.
constexpr std::array<PolicyType, 10> kPolicyTypes{{
    {1, "A1", "software"},
    {2, "A2", "hardware"},
    {3, "A3", "hardware"},
    {4, "A4", "hardware"},
    {201, "SE-S", "software"},
    {202, "SE-H", "hardware"},
    {303, "T3", "hardware"},
    {304, "T4", "hardware"},
    {401, "AE-S", "software"},
    {402, "AE-H", "hardware"},
}};

// The subject's first serialNumber attribute, when it is printable ASCII.
std::optional<std::string> subject_serial_number(const sign::SignerCertificate& certificate) {
  for (const sign::RelativeDistinguishedName& rdn : certificate.subject) {
    for (const sign::AttributeTypeAndValue& attribute : rdn) {
      // The first such attribute decides: when it is not readable, later ones are not tried.
      if (same(attribute.type, kSerialNumber)) return ascii_value(attribute.value);
    }
  }
  return std::nullopt;
}

// Tells two cases apart: a null pointer when the OID is absent, a pointer to nullopt when it is
// present but unreadable. Callers therefore test both before using the text. The pointer refers
// into the map, which must outlive it.
const std::optional<std::string>* entry(const OtherNames& names, const std::string& oid) {
  const auto found = names.find(oid);
  return found == names.end() ? nullptr : &found->second;
}

}  // namespace

bool valid_cpf(std::string_view cpf) {
  if (cpf.size() != 11 || !all_digits(cpf)) return false;
  // Two rounds, one for each check digit, the second including the first. The weights fall to 2,
  // from 10 and then from 11. For 12345678909 the first sum is 210, remainder 1, digit 0; the
  // second is 255, remainder 2, digit 9.
  for (std::size_t digits = 9; digits <= 10; ++digits) {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < digits; ++i) sum += static_cast<std::size_t>(cpf[i] - '0') * (digits + 1 - i);
    const std::size_t remainder = sum % 11;
    // For remainders 0 and 1 the subtraction would give 11 or 10, which is no single digit, so the
    // check digit is 0.
    const std::size_t check = remainder < 2 ? 0 : 11 - remainder;
    if (static_cast<std::size_t>(cpf[digits] - '0') != check) return false;
  }
  return true;
}

bool valid_cnpj(std::string_view cnpj) {
  // The length test comes first, as the cuts at position 12 depend on it. Only the two check
  // digits must be numeric.
  if (cnpj.size() != 14 || !all_digits(cnpj.substr(12))) return false;
  // Capital letters are allowed in the base and enter the sum by their distance from '0', so 'A'
  // counts as 17. Lower-case letters are refused.
  const bool base_ok = std::ranges::all_of(
      cnpj.substr(0, 12), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
  if (!base_ok) return false;
  static constexpr std::array<std::size_t, 13> kWeights{6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  for (std::size_t digits = 12; digits <= 13; ++digits) {
    // The first check digit takes the weights from 5, the second from 6.
    const std::size_t first_weight = kWeights.size() - digits;
    // For 11222333000181 the first sum is 102, remainder 3, digit 8; the second is 120, remainder
    // 10, digit 1.
    std::size_t sum = 0;
    for (std::size_t i = 0; i < digits; ++i)
      sum += static_cast<std::size_t>(cnpj[i] - '0') * kWeights[first_weight + i];
    const std::size_t remainder = sum % 11;
    const std::size_t check = remainder < 2 ? 0 : 11 - remainder;
    if (static_cast<std::size_t>(cnpj[digits] - '0') != check) return false;
  }
  return true;
}

std::optional<IcpBrasil> read_icp_brasil(ByteView der) {
  const sign::DerResult<sign::SignerCertificate> certificate = sign::parse_signer_certificate(der);
  if (!certificate) return std::nullopt;
  const std::optional<std::vector<std::uint32_t>> policy = icp_policy(*certificate);
  const OtherNames names = icp_other_names(*certificate);
  // Either sign is enough: a certificate with no ICP-Brasil policy but one otherName of these arcs
  // gives a result, even if that name's value is unreadable.
  if (!policy && names.empty()) return std::nullopt;

  IcpBrasil icp;
  if (policy) {
    icp.certificate_policy = dotted(*policy);
    // Index 5 is T: 2.16.76.1.2.3.10 has 3 there, hence A3 and hardware. A CA's certificate keeps
    // its policy text but gets neither type nor storage.
    if (policy->size() >= 6 && !is_ca(*certificate)) {
      for (const PolicyType& type : kPolicyTypes) {
        if (type.arc != (*policy)[5]) continue;
        icp.certificate_type = std::string(type.type);
        icp.key_storage = std::string(type.storage);
        break;
      }
    }
  }

  if (const auto* person = entry(names, "2.16.76.1.3.1"); person && *person) {
    if (std::optional<PersonData> data = person_data(**person)) {
      icp.birth_date = std::move(data->birth_date);
      icp.cpf = std::move(data->cpf);
      icp.nis = std::move(data->nis);
      icp.rg = std::move(data->rg);
      icp.rg_issuer = std::move(data->rg_issuer);
      icp.rg_uf = std::move(data->rg_uf);
    }
  }
  if (const auto* responsible = entry(names, "2.16.76.1.3.4"); responsible && *responsible) {
    // Only the CPF is taken from the responsible person's data; the remaining members are read and
    // dropped.
    if (std::optional<PersonData> data = person_data(**responsible))
      icp.responsible_cpf = std::move(data->cpf);
  }
  if (const auto* name = entry(names, "2.16.76.1.3.2"); name && *name)
    icp.responsible_name = text_field(**name);
  if (const auto* name = entry(names, "2.16.76.1.3.8"); name && *name) icp.company_name = text_field(**name);
  if (const auto* cnpj = entry(names, "2.16.76.1.3.3"); cnpj && *cnpj && (*cnpj)->size() == 14)
    icp.cnpj = cnpj_field(**cnpj);
  // Voter registration: number (12), zone (3), section (4), municipality and UF (up to 22).
  if (const auto* voter = entry(names, "2.16.76.1.3.5"); voter && *voter && (*voter)->size() >= 19) {
    // A view into the map's own string, which lives until the function returns.
    const std::string_view text = **voter;
    std::optional<std::string> city;
    std::optional<std::string> uf;
    // The fixed members end at 12 + 3 + 4 = 19. If the tail after them has a wrong length, none of
    // the voter fields is set.
    if (name_and_uf(text.substr(19), 22, city, uf)) {
      icp.voter_id = digits_field(text.substr(0, 12));
      icp.voter_zone = digits_field(text.substr(12, 3));
      icp.voter_section = digits_field(text.substr(15, 4));
      icp.voter_city = std::move(city);
      icp.voter_uf = std::move(uf);
    }
  }
  // OAB: number (7) and UF (2).
  if (const auto* oab = entry(names, "2.16.76.1.4.2.1.1"); oab && *oab && (*oab)->size() == 9) {
    // Not restricted to digits, so a registration number containing a letter is kept.
    icp.oab_number = text_field((*oab)->substr(0, 7));
    icp.oab_uf = text_field((*oab)->substr(7));
  }
  // The 2024 profile: the CPF of a person or the CNPJ of a seal in the serialNumber.
  if (std::optional<std::string> serial = subject_serial_number(*certificate)) {
    // The length tells which number it is. A value already taken from the otherNames wins, and a
    // serialNumber of any other length is ignored.
    if (!icp.cpf && serial->size() == 11) icp.cpf = cpf_field(*serial);
    if (!icp.cnpj && serial->size() == 14) icp.cnpj = cnpj_field(*serial);
  }

  // Asks only for presence, so an entry with an unreadable or repeated value still counts.
  const auto has = [&](const char* oid) { return names.contains(oid); };
  const std::string type = icp.certificate_type.value_or("");
  // The order decides when several signs are present: the application types come before any CNPJ,
  // and the company signs before a person's.
  if (type == "AE-S" || type == "AE-H") {
    icp.holder_kind = "application";
  } else if (type == "SE-S" || type == "SE-H" || icp.cnpj || has("2.16.76.1.3.3") || has("2.16.76.1.3.7") ||
             has("2.16.76.1.3.8")) {
    // An e-CNPJ carries its responsible person's CPF: it is still a company's.
    icp.holder_kind = "company";
  } else if (icp.cpf || has("2.16.76.1.3.1") || has("2.16.76.1.3.5") || has("2.16.76.1.3.6") ||
             has("2.16.76.1.4.2.1.1")) {
    // With none of these signs, as when there is only a policy of another type, the kind is not
    // assigned.
    icp.holder_kind = "person";
  }
  return icp;
}

}  // namespace veltrano::certsource
