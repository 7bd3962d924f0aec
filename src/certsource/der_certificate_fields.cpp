#include "certsource/der_certificate_fields.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "certsource/signing_rules.h"
#include "certsource/time_text.h"
#include "common/utf.h"
#include "platform/sha256.h"
#include "sign/der.h"
#include "sign/signer_certificate.h"

namespace veltrano::certsource {
namespace {

using sign::DerElement;
using sign::DerReader;
using sign::Tag;
using sign::TagClass;

constexpr std::array<std::uint8_t, 3> kCommonName{0x55, 0x04, 0x03};
constexpr std::array<std::uint8_t, 3> kOrganizationalUnit{0x55, 0x04, 0x0B};
constexpr std::array<std::uint8_t, 3> kOrganization{0x55, 0x04, 0x0A};
constexpr std::array<std::uint8_t, 9> kEmailAddress{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01};
constexpr std::array<std::uint8_t, 3> kKeyUsage{0x55, 0x1D, 0x0F};
constexpr std::array<std::uint8_t, 3> kSubjectAltName{0x55, 0x1D, 0x11};
constexpr std::array<std::uint8_t, 3> kIssuerAltName{0x55, 0x1D, 0x12};
constexpr Tag kRfc822Name{TagClass::context_specific, false, 1};

bool same(ByteView a, ByteView b) { return std::ranges::equal(a, b); }

std::string latin1_to_utf8(ByteView bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) append_utf8(text, byte);
  return text;
}

std::string utf16be_to_utf8(ByteView bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]));
  }
  return utf16_to_utf8(text);
}

// An attribute value as text, the string types decoded as Windows decodes them: UTF-8 (a byte
// sequence that is not UTF-8 becomes U+FFFD), BMPString as UTF-16, and the other string types
// one character per byte. The DER reader refuses UniversalString.
std::string value_text(ByteView encoding) {
  DerReader reader(encoding);
  const sign::DerResult<DerElement> element = reader.read_any();
  if (!element || element->tag.tag_class != TagClass::universal || element->tag.constructed) return {};
  const ByteView content = element->content;
  switch (element->tag.number) {
    case 12:  // UTF8String
      return utf16_to_utf8(
          utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(content.data()), content.size())));
    case 30:  // BMPString
      return utf16be_to_utf8(content);
    default:
      return latin1_to_utf8(content);
  }
}

const sign::Extension* find_extension(const sign::SignerCertificate& certificate, ByteView id) {
  if (!certificate.extensions) return nullptr;
  for (const sign::Extension& extension : *certificate.extensions) {
    if (same(extension.id, id)) return &extension;
  }
  return nullptr;
}

// The first rfc822Name of a GeneralNames extension value.
std::optional<std::string> first_rfc822_name(const sign::Extension& extension) {
  DerReader outer(extension.value);
  const sign::DerResult<DerElement> names = outer.read(sign::tags::sequence);
  if (!names) return std::nullopt;
  DerReader reader = DerReader::contents_of(*names);
  while (!reader.at_end()) {
    const sign::DerResult<DerElement> name = reader.read_any();
    if (!name) return std::nullopt;
    if (name->tag == kRfc822Name) return latin1_to_utf8(name->content);
  }
  return std::nullopt;
}

// The simple display name: the first common name, organizational unit, organization or e-mail
// attribute, in that order of preference; else the first e-mail address of the alternative
// names; else the first attribute of the name.
std::string simple_name(const sign::SignerCertificate& certificate, NameOf which) {
  const sign::Name& name = which == NameOf::subject ? certificate.subject : certificate.issuer;
  for (const ByteView type : {ByteView(kCommonName), ByteView(kOrganizationalUnit), ByteView(kOrganization),
                              ByteView(kEmailAddress)}) {
    for (const sign::RelativeDistinguishedName& rdn : name) {
      for (const sign::AttributeTypeAndValue& attribute : rdn) {
        if (same(attribute.type, type)) return value_text(attribute.value);
      }
    }
  }
  const sign::Extension* alternative = find_extension(
      certificate, which == NameOf::subject ? ByteView(kSubjectAltName) : ByteView(kIssuerAltName));
  if (alternative) {
    if (std::optional<std::string> email = first_rfc822_name(*alternative)) return std::move(*email);
  }
  if (!name.empty() && !name.front().empty()) return value_text(name.front().front().value);
  return {};
}

std::optional<std::uint8_t> key_usage_byte(const sign::SignerCertificate& certificate) {
  const sign::Extension* extension = find_extension(certificate, kKeyUsage);
  if (!extension) return std::nullopt;
  DerReader reader(extension->value);
  const sign::DerResult<DerElement> bits = reader.read(sign::tags::bit_string);
  // An extension that holds no bits, or cannot be read, grants nothing.
  if (!bits || bits->content.size() < 2) return std::uint8_t{0};
  return bits->content[1];
}

std::string time_text(const sign::Time& time) {
  return date_time_text(sign::time_fields(time.text, time.generalized));
}

}  // namespace

std::optional<CertificateFields> read_certificate_fields(ByteView der) {
  const sign::DerResult<sign::SignerCertificate> certificate = sign::parse_signer_certificate(der);
  if (!certificate) return std::nullopt;
  CertificateFields fields;
  fields.summary.thumbprint = lower_hex(platform::Sha256::digest(der));
  fields.summary.subject_cn = simple_name(*certificate, NameOf::subject);
  fields.summary.issuer_cn = simple_name(*certificate, NameOf::issuer);
  // The INTEGER's content octets, most significant first, a leading 00 sign byte kept.
  fields.summary.serial_number = lower_hex(certificate->serial_number);
  fields.summary.not_before = time_text(certificate->not_before);
  fields.summary.not_after = time_text(certificate->not_after);
  fields.key_usage = key_usage_byte(*certificate);
  fields.summary.icp_brasil = read_icp_brasil(der);
  return fields;
}

bool fits_signing(const CertificateFields& fields) {
  return key_usage_fits_signing(fields.key_usage) &&
         !is_self_issued(fields.summary.subject_cn, fields.summary.issuer_cn);
}

}  // namespace veltrano::certsource
