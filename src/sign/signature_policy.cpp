/*
 * Keeps the built-in policy versions in a constant table, picks one by kind and signing time, and
 * encodes the chosen one as a CMS attribute. A caller first turns a request's name into a kind,
 * then chooses a version, then passes that version to the encoder, which reads its OID content,
 * hash and address and none of its dates. Both ways of choosing end in the same search and report
 * failure with the same error. Nothing here changes after start-up, so the functions share no
 * mutable state.
 */
#include "sign/signature_policy.h"

#include <string>
#include <tuple>
#include <utility>

#include "sign/der.h"

namespace veltrano::sign {
namespace {

// OBJECT IDENTIFIER content octets: id-aa-ets-sigPolicyId and id-spq-ets-uri.
constexpr std::array<std::uint8_t, 11> kIdSignaturePolicyIdentifier{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                                                    0x01, 0x09, 0x10, 0x02, 0x0F};
constexpr std::array<std::uint8_t, 11> kIdSpqUri{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                                 0x01, 0x09, 0x10, 0x05, 0x01};
// AlgorithmIdentifier of SHA-256 without parameters, as the policies ask.
constexpr std::array<std::uint8_t, 13> kSha256Algorithm{0x30, 0x0B, 0x06, 0x09, 0x60, 0x86, 0x48,
                                                        0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
// Declared here because the shared `tags` list has no IA5String. The uri is written under this tag
// without conversion, so the text of a new table entry must stay within 7-bit ASCII.
constexpr Tag kIa5String{TagClass::universal, false, 22};

// From ITI's policy files. The addresses of v1.1 and v1.2 are those of ITI's list of PAdES
// policies (LPA_PAdES); v1.3 is not in the published list yet and follows the same pattern.
// clang-format off
constexpr std::array<SignaturePolicy, 6> kPolicies{{
    {PolicyKind::ad_rb, "1.1", "2.16.76.1.7.1.11.1.1",
     {0x60, 0x4C, 0x01, 0x07, 0x01, 0x0B, 0x01, 0x01},
     {2018, 5, 14}, {2029, 3, 2},
     {0x44, 0xFC, 0x58, 0x16, 0xEB, 0x2D, 0x70, 0x5D, 0x8C, 0x8F, 0x02, 0x2A, 0x7F, 0x93, 0xB3, 0xFB,
      0x49, 0xED, 0xFA, 0xE1, 0xA7, 0xB9, 0x14, 0x9E, 0xF6, 0xFA, 0xB8, 0x33, 0xE9, 0xBB, 0x63, 0xF8},
     "http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RB_v1_1.der"},
    {PolicyKind::ad_rb, "1.2", "2.16.76.1.7.1.11.1.2",
     {0x60, 0x4C, 0x01, 0x07, 0x01, 0x0B, 0x01, 0x02},
     {2025, 6, 12}, {2037, 10, 22},
     {0xBF, 0x22, 0x35, 0x8C, 0x96, 0x3B, 0x52, 0x97, 0x1F, 0x18, 0xC8, 0x22, 0xD8, 0x52, 0x9C, 0x51,
      0x63, 0xFE, 0x55, 0xFA, 0x8E, 0xED, 0x10, 0x68, 0xD3, 0x27, 0xAD, 0xC6, 0xBC, 0x08, 0x2E, 0xE2},
     "http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RB_v1_2.der"},
    {PolicyKind::ad_rb, "1.3", "2.16.76.1.7.1.11.1.3",
     {0x60, 0x4C, 0x01, 0x07, 0x01, 0x0B, 0x01, 0x03},
     {2025, 7, 23}, {2037, 10, 22},
     {0x23, 0xE4, 0xBE, 0x4B, 0x9B, 0x36, 0x21, 0x72, 0xE4, 0xEB, 0xB0, 0xE7, 0x2B, 0x86, 0xA1, 0x33,
      0xEC, 0xE5, 0xAA, 0xD8, 0x43, 0xD8, 0x65, 0x1C, 0x6E, 0x38, 0xA0, 0xBA, 0x3F, 0x08, 0xFC, 0x60},
     "http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RB_v1_3.der"},
    {PolicyKind::ad_rt, "1.1", "2.16.76.1.7.1.12.1.1",
     {0x60, 0x4C, 0x01, 0x07, 0x01, 0x0C, 0x01, 0x01},
     {2018, 5, 14}, {2029, 3, 2},
     {0xFA, 0x1D, 0x44, 0xE7, 0x6A, 0xD9, 0x1E, 0x2F, 0x6C, 0xD4, 0x71, 0xB6, 0x98, 0x7E, 0x9C, 0x0F,
      0x1C, 0x70, 0xD4, 0xB7, 0x0D, 0xA0, 0x95, 0x6E, 0x7B, 0xEC, 0xF4, 0xDC, 0x79, 0x2C, 0x0C, 0x1F},
     "http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RT_v1_1.der"},
    {PolicyKind::ad_rt, "1.2", "2.16.76.1.7.1.12.1.2",
     {0x60, 0x4C, 0x01, 0x07, 0x01, 0x0C, 0x01, 0x02},
     {2025, 6, 12}, {2037, 10, 22},
     {0x19, 0xE0, 0xBE, 0x31, 0xD9, 0x1A, 0x6F, 0xFA, 0x69, 0x4B, 0xBE, 0x0E, 0x9B, 0x35, 0xE4, 0xBC,
      0x2F, 0x87, 0x7F, 0x62, 0xDC, 0x6A, 0xC7, 0xA7, 0x83, 0x3A, 0xDA, 0x63, 0x45, 0xE1, 0x5A, 0xF8},
     "http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RT_v1_2.der"},
    {PolicyKind::ad_rt, "1.3", "2.16.76.1.7.1.12.1.3",
     {0x60, 0x4C, 0x01, 0x07, 0x01, 0x0C, 0x01, 0x03},
     {2025, 7, 23}, {2037, 10, 22},
     {0x21, 0xD6, 0xE8, 0xD9, 0xF8, 0x5E, 0x56, 0x26, 0xDC, 0x71, 0x30, 0x73, 0x37, 0xA7, 0xCA, 0xBD,
      0x6F, 0xFE, 0xF8, 0xD0, 0x85, 0x03, 0x87, 0x46, 0x77, 0x5C, 0xF0, 0xCE, 0x6B, 0xA4, 0xD3, 0xB5},
     "http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RT_v1_3.der"},
}};
// clang-format on

auto ordered(const platform::DateTime& t) {
  // A tuple compares its members from left to right, so the year decides first and the second
  // last; reordering them would break each comparison below. It holds references into `t`, so use
  // it only while `t` is alive.
  return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Both ends count as inside. With the time fields at zero, a `valid_until` of 2029-03-02 holds at
// 00:00:00 on that day and no longer one second later.
bool holds(const SignaturePolicy& policy, const platform::DateTime& time) {
  return ordered(policy.valid_from) <= ordered(time) && ordered(time) <= ordered(policy.valid_until);
}

// The bare `std::unexpected` converts to the Result of either overload, so both give the same
// message.
std::unexpected<HostError> no_valid_version(PolicyKind kind) {
  return sign_failed("nenhuma versão da política " + std::string(policy_name(kind)) +
                     " vale na data da assinatura");
}

}  // namespace

// A value other than `ad_rt` yields "AD-RB", so a new kind needs its own branch here as well as in
// policy_kind_from_name.
std::string_view policy_name(PolicyKind kind) { return kind == PolicyKind::ad_rt ? "AD-RT" : "AD-RB"; }

std::optional<PolicyKind> policy_kind_from_name(std::string_view name) {
  if (name == "AD-RB") return PolicyKind::ad_rb;
  if (name == "AD-RT") return PolicyKind::ad_rt;
  return std::nullopt;
}

// The span points at the constant table, which lives as long as the program, so callers may keep
// it.
std::span<const SignaturePolicy> signature_policies() { return kPolicies; }

// For AD-RB on 2025-08-01 the built-in versions 1.1, 1.2 and 1.3 all hold, and 1.3 wins because
// its period starts last, on 2025-07-23. On 2025-07-01 versions 1.1 and 1.2 hold and 1.2 wins; on
// a date in 2017 none does and the error is returned. An empty table ends in that error too.
Result<SignaturePolicy> choose_signature_policy(PolicyKind kind, const platform::DateTime& signing_time,
                                                std::span<const SignaturePolicy> table) {
  // Newest by valid_from rather than by position, so that the table's order cannot change it.
  const SignaturePolicy* chosen = nullptr;
  for (const SignaturePolicy& policy : table) {
    if (policy.kind != kind || !holds(policy, signing_time)) continue;
    // With `<=`, the later entry in the table wins when two periods start at the same moment.
    if (chosen == nullptr || ordered(chosen->valid_from) <= ordered(policy.valid_from)) chosen = &policy;
  }
  if (chosen == nullptr) return no_valid_version(kind);
  // Returns a copy of the entry, but its version, oid and uri are still views of the text that the
  // table's entry refers to.
  return *chosen;
}

Result<SignaturePolicy> choose_signature_policy(PolicyKind kind, platform::FileTime signing_time,
                                                std::span<const SignaturePolicy> table) {
  const std::optional<platform::CivilTime> civil = platform::civil_time_from_file_time(signing_time);
  // A file time that has no civil time cannot fall within a period, so it gets the same answer as
  // a date that no version covers.
  if (!civil) return no_valid_version(kind);
  return choose_signature_policy(kind, static_cast<const platform::DateTime&>(*civil), table);
}

DerResult<Bytes> encode_signature_policy_attribute(const SignaturePolicy& policy) {
  // Attribute { attrType, attrValues SET { SignaturePolicyId { sigPolicyId, sigPolicyHash
  // OtherHashAlgAndValue { hashAlgorithm, hashValue }, sigPolicyQualifiers SEQUENCE {
  // SigPolicyQualifierInfo { id-spq-ets-uri, SPuri IA5String } } } } }
  const ByteView uri(reinterpret_cast<const std::uint8_t*>(policy.uri.data()), policy.uri.size());
  // A DER header states the length of what follows it, so the lengths are worked out from the
  // innermost element outwards before anything is written. Each variable is the content length of
  // one constructed element, without its own header. For AD-RB 1.3 the uri has 57 octets, giving
  // qualifier 13 + 59 = 72, qualifiers 74, hash 13 + 34 = 47 and policy_id 10 + 49 + 76 = 135.
  const std::size_t qualifier = der_element_length(kIdSpqUri.size()) + der_element_length(uri.size());
  const std::size_t qualifiers = der_element_length(qualifier);
  // The algorithm constant already includes its SEQUENCE header, so its plain size is added,
  // unlike the bare hash, which still needs a header.
  const std::size_t hash = kSha256Algorithm.size() + der_element_length(policy.policy_hash.size());
  const std::size_t policy_id = der_element_length(policy.oid_content.size()) + der_element_length(hash) +
                                der_element_length(qualifiers);
  // A content of 128 octets or more needs a second length octet: 135 becomes 138 here, `attribute`
  // is then 13 + 141 = 154, and the whole encoding takes 157 octets.
  const std::size_t values = der_element_length(policy_id);
  const std::size_t attribute =
      der_element_length(kIdSignaturePolicyIdentifier.size()) + der_element_length(values);

  DerWriter writer(der_element_length(attribute));
  // The calls from here on must follow the same nesting as the sums above. An element added,
  // dropped or resized in one place only would leave the enclosing headers with wrong lengths.
  writer.header(tags::sequence, attribute);
  writer.element(tags::object_identifier, kIdSignaturePolicyIdentifier);
  // The SET has a single value, so there is no DER ordering of members to take care of.
  writer.header(tags::set, values);
  writer.header(tags::sequence, policy_id);
  writer.element(tags::object_identifier, policy.oid_content);
  writer.header(tags::sequence, hash);
  writer.bytes(kSha256Algorithm);
  writer.element(tags::octet_string, policy.policy_hash);
  writer.header(tags::sequence, qualifiers);
  writer.header(tags::sequence, qualifier);
  writer.element(tags::object_identifier, kIdSpqUri);
  writer.element(kIa5String, uri);
  return std::move(writer).finish();
}

}  // namespace veltrano::sign
