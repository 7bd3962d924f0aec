#pragma once

// The ICP-Brasil PAdES signature policies built into the host (a new version is a new release),
// the choice of the version valid at the signing time, and the signature-policy-identifier
// signed attribute that declares it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/bytes.h"
#include "common/host_error.h"
#include "platform/file_time.h"
#include "platform/platform.h"
#include "sign/der_error.h"

namespace veltrano::sign {

enum class PolicyKind { ad_rb, ad_rt };

// One version of a policy as ITI publishes it in its policy file.
struct SignaturePolicy {
  PolicyKind kind = PolicyKind::ad_rb;
  std::string_view version;                   // "1.3"
  std::string_view oid;                       // dotted decimal, as ITI lists it
  std::array<std::uint8_t, 8> oid_content{};  // the same OBJECT IDENTIFIER's content octets
  platform::DateTime valid_from;              // the policy file's notBefore, inclusive
  platform::DateTime valid_until;             // its notAfter, inclusive
  // The file's internal signPolicyHash (SHA-256 over its signPolicyHashAlg and signPolicyInfo),
  // not the hash of the file: verifiers compare the attribute with the former.
  std::array<std::uint8_t, 32> policy_hash{};
  std::string_view uri;  // where ITI publishes the file, the SPuri qualifier
};

// "AD-RB" or "AD-RT".
std::string_view policy_name(PolicyKind kind);
// The kind a request names with "AD-RB" or "AD-RT" (exactly); nullopt for anything else.
std::optional<PolicyKind> policy_kind_from_name(std::string_view name);

// Every built-in version, each policy's versions oldest first.
std::span<const SignaturePolicy> signature_policies();

// The newest version of `kind` in `table` whose validity period holds `signing_time`; SIGN_FAILED
// "nenhuma versão da política AD-RB vale na data da assinatura" (or AD-RT) when there is none.
Result<SignaturePolicy> choose_signature_policy(
    PolicyKind kind, const platform::DateTime& signing_time,
    std::span<const SignaturePolicy> table = signature_policies());
Result<SignaturePolicy> choose_signature_policy(
    PolicyKind kind, platform::FileTime signing_time,
    std::span<const SignaturePolicy> table = signature_policies());

// The complete encoding of the signature-policy-identifier attribute for `policy`: its OID, its
// hash under SHA-256 (the algorithm identifier without parameters) and one SPuri qualifier.
DerResult<Bytes> encode_signature_policy_attribute(const SignaturePolicy& policy);

}  // namespace veltrano::sign
