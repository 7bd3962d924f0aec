/*
 * Checks the table of signature policies against the policy files, the choice of a version for a
 * signing time, and the encoded attribute that names the chosen policy. The file checks parse each
 * policy with a small reader written here and recompute its hash, so the table is compared with
 * values taken from the files. They are skipped when the policy directory is absent; the other
 * tests need no files. The choice tests also run on a reordered table, and the attribute is
 * checked once octet by octet and once by structure for each entry.
 */
#include "sign/signature_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "sign/der.h"

namespace veltrano::sign {
namespace {

namespace fs = std::filesystem;

// Copies the parts into one owned buffer. The views may point at temporaries in the call, which
// live until the full expression ends.
Bytes concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (ByteView part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Dotted decimal of OBJECT IDENTIFIER content octets, written apart from the table's strings.
std::string dotted(ByteView content) {
  // Each arc is written in base 128, seven bits per octet, with the high bit set on all but its
  // last octet. 86 48 gives 6 * 128 + 72 = 840. An arc still unfinished at the end of the content
  // is dropped.
  std::vector<std::uint64_t> arcs;
  std::uint64_t value = 0;
  for (const std::uint8_t octet : content) {
    value = (value << 7) | (octet & 0x7F);
    if ((octet & 0x80) == 0) {
      arcs.push_back(value);
      value = 0;
    }
  }
  if (arcs.empty()) return {};
  // The first two arcs share one number, 40 * first + second. The second stays below 40 when the
  // first is 0 or 1, so 80 and above means 2: octet 60 is 96, which gives 2.16.
  const std::uint64_t first = arcs[0] < 80 ? arcs[0] / 40 : 2;
  std::string text = std::to_string(first) + "." + std::to_string(arcs[0] - first * 40);
  for (std::size_t i = 1; i < arcs.size(); ++i) text += "." + std::to_string(arcs[i]);
  return text;
}

// Without a slash rfind() returns npos, and npos + 1 wraps to 0, so the whole string comes back.
std::string file_name_of(std::string_view uri) { return std::string(uri.substr(uri.rfind('/') + 1)); }

const fs::path kPolicyDirectory{VELTRANO_ICP_BRASIL_POLICY_DIR};

// Binary mode keeps line-end translation from changing octets that are hashed later. Only a file
// that can't be opened gives nullopt; an empty one gives empty Bytes, which the parser then
// refuses.
std::optional<Bytes> read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Content octets only, without tag and length, as they are compared with an element's content:
// 2.16.840.1.101.3.4.2.1.
constexpr std::array<std::uint8_t, 9> kSha256Oid{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};

// What one of ITI's policy files says about itself.
struct PolicyFile {
  // Content octets without tag and length, the same form as oid_content in the table.
  Bytes policy_oid;
  platform::DateTime not_before;
  platform::DateTime not_after;
  Bytes stated_hash;    // signPolicyHash
  Bytes computed_hash;  // SHA-256 over signPolicyHashAlg and signPolicyInfo
};

// SignaturePolicy { signPolicyHashAlg, signPolicyInfo { signPolicyIdentifier, dateOfIssue,
// policyIssuerName, fieldOfApplication, signatureValidationPolicy { signingPeriod { notBefore,
// notAfter }, ... }, ... }, signPolicyHash }
DerResult<PolicyFile> parse_policy_file(ByteView der) {
  // Descends one level at a time with a reader for each SEQUENCE and returns the first error met.
  // The results are copied into vectors, so the returned value doesn't depend on `der` staying
  // alive.
  PolicyFile parsed;
  DerReader top(der);
  auto policy = top.read(tags::sequence);
  if (!policy) return std::unexpected(policy.error());
  if (auto end = top.expect_end(); !end) return std::unexpected(end.error());
  DerReader fields = DerReader::contents_of(*policy);
  auto algorithm = fields.read(tags::sequence);
  if (!algorithm) return std::unexpected(algorithm.error());
  auto info = fields.read(tags::sequence);
  if (!info) return std::unexpected(info.error());
  auto hash = fields.read(tags::octet_string);
  if (!hash) return std::unexpected(hash.error());
  // The outer SEQUENCE must hold exactly three fields. The readers for signPolicyInfo and
  // signatureValidationPolicy have no such check, because more fields follow those read here.
  if (auto end = fields.expect_end(); !end) return std::unexpected(end.error());

  DerReader algorithm_fields = DerReader::contents_of(*algorithm);
  auto algorithm_oid = algorithm_fields.read(tags::object_identifier);
  if (!algorithm_oid) return std::unexpected(algorithm_oid.error());
  // The digest below is fixed to SHA-256. Refusing another algorithm here gives an error at its
  // OID instead of a puzzling hash mismatch later.
  if (!std::ranges::equal(algorithm_oid->content, kSha256Oid)) {
    return std::unexpected(der_error(DerErrorKind::unsupported_oid, algorithm_oid->offset));
  }

  DerReader info_fields = DerReader::contents_of(*info);
  auto oid = info_fields.read(tags::object_identifier);
  if (!oid) return std::unexpected(oid.error());
  parsed.policy_oid.assign(oid->content.begin(), oid->content.end());
  // Steps over dateOfIssue, policyIssuerName and fieldOfApplication. They are read with read_any()
  // because only their extent matters, but their headers must still be valid.
  for (int skipped = 0; skipped < 3; ++skipped) {
    if (auto element = info_fields.read_any(); !element) return std::unexpected(element.error());
  }
  auto validation = info_fields.read(tags::sequence);
  if (!validation) return std::unexpected(validation.error());
  DerReader validation_fields = DerReader::contents_of(*validation);
  auto period = validation_fields.read(tags::sequence);
  if (!period) return std::unexpected(period.error());
  DerReader period_fields = DerReader::contents_of(*period);
  auto not_before = period_fields.read(tags::generalized_time);
  if (!not_before) return std::unexpected(not_before.error());
  // time_fields() has no way to report an error, so the form and the calendar date must be checked
  // before it is called.
  if (auto checked = check_time(*not_before); !checked) return std::unexpected(checked.error());
  auto not_after = period_fields.read(tags::generalized_time);
  if (!not_after) return std::unexpected(not_after.error());
  if (auto checked = check_time(*not_after); !checked) return std::unexpected(checked.error());
  parsed.not_before = time_fields(not_before->content, true);
  parsed.not_after = time_fields(not_after->content, true);

  parsed.stated_hash.assign(hash->content.begin(), hash->content.end());
  // The digest runs over both complete encodings, headers included, one straight after the other.
  // The header of the enclosing SEQUENCE and the stated hash stay out; hashing only the contents
  // would give another value.
  const platform::Sha256Digest computed =
      platform::Sha256::digest(concat({algorithm->encoding, info->encoding}));
  parsed.computed_hash.assign(computed.begin(), computed.end());
  return parsed;
}

// Dates are compared as text so that a failure shows them readably. With a four-digit year the
// text is 20 characters, well within the buffer.
std::string date_text(const platform::DateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

TEST(SignaturePolicyTable, EachEntryMatchesItsPolicyFile) {
  // A missing directory skips the test, while a missing file in a directory that exists fails it
  // below.
  if (!fs::is_directory(kPolicyDirectory)) {
    GTEST_SKIP() << "the policy files are not beside this clone: " << kPolicyDirectory.string();
  }
  for (const SignaturePolicy& policy : signature_policies()) {
    // Names the entry in failure messages, since the loop runs the same checks for each one. A
    // failed ASSERT ends the whole test, so entries after it are not checked in that run.
    SCOPED_TRACE(std::string(policy_name(policy.kind)) + " " + std::string(policy.version));
    EXPECT_TRUE(policy.uri.starts_with("http://politicas.icpbrasil.gov.br/PA_PAdES_"));
    const std::optional<Bytes> der = read_file(kPolicyDirectory / file_name_of(policy.uri));
    ASSERT_TRUE(der) << "no file " << file_name_of(policy.uri);
    auto parsed = parse_policy_file(*der);
    ASSERT_TRUE(parsed) << der_error_text(parsed.error());

    // Comes before the comparison with the table: it shows that the file agrees with itself and
    // that the right octets were hashed, so a failure on the next line points at the table.
    EXPECT_EQ(parsed->computed_hash, parsed->stated_hash);
    EXPECT_EQ(parsed->stated_hash, Bytes(policy.policy_hash.begin(), policy.policy_hash.end()));
    // The hash of the whole file is what verifiers refuse.
    const platform::Sha256Digest whole = platform::Sha256::digest(*der);
    EXPECT_FALSE(std::ranges::equal(whole, policy.policy_hash));

    // The table stores the OID twice, as octets and as dotted text. Both are compared with the
    // file's octets, so the two forms can't drift apart.
    EXPECT_EQ(parsed->policy_oid, Bytes(policy.oid_content.begin(), policy.oid_content.end()));
    EXPECT_EQ(dotted(parsed->policy_oid), policy.oid);
    EXPECT_EQ(date_text(parsed->not_before), date_text(policy.valid_from));
    EXPECT_EQ(date_text(parsed->not_after), date_text(policy.valid_until));

    // The file names the version: "_v1_3" for 1.3.
    std::string version(policy.version);
    std::ranges::replace(version, '.', '_');
    // Anything other than ad_rt is taken as AD_RB, so a further policy kind needs its own branch
    // here.
    const std::string kind = policy.kind == PolicyKind::ad_rt ? "AD_RT" : "AD_RB";
    EXPECT_EQ(file_name_of(policy.uri), "PA_PAdES_" + kind + "_v" + version + ".der");
  }
}

// Looks in the opposite direction to the test above: from the files to the table, so a newly added
// policy file without an entry is noticed.
TEST(SignaturePolicyTable, EveryAdRbAndAdRtFileHasAnEntry) {
  if (!fs::is_directory(kPolicyDirectory)) {
    GTEST_SKIP() << "the policy files are not beside this clone: " << kPolicyDirectory.string();
  }
  std::size_t files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(kPolicyDirectory)) {
    const std::string name = entry.path().filename().string();
    // Files of other kinds may lie in the same directory and are neither looked up nor counted.
    if (!name.starts_with("PA_PAdES_AD_RB_") && !name.starts_with("PA_PAdES_AD_RT_")) continue;
    ++files;
    EXPECT_TRUE(std::ranges::any_of(signature_policies(), [&](const SignaturePolicy& p) {
      return file_name_of(p.uri) == name;
    })) << name;
  }
  // Equal counts also catch what the lookup can't, such as two entries that share one file name.
  EXPECT_EQ(files, signature_policies().size());
}

struct ChoiceCase {
  PolicyKind kind;
  platform::DateTime at;
  std::optional<std::string_view> version;  // nullopt: none is valid
};

// Each period's first and last second and the seconds around them; from 2025-07-23 to
// 2029-03-02 three versions overlap and the newest wins.
const ChoiceCase kChoiceCases[] = {
    {PolicyKind::ad_rb, {2018, 5, 13, 23, 59, 59}, std::nullopt},
    {PolicyKind::ad_rb, {2018, 5, 14, 0, 0, 0}, "1.1"},
    {PolicyKind::ad_rb, {2021, 1, 1, 12, 0, 0}, "1.1"},
    {PolicyKind::ad_rb, {2025, 6, 11, 23, 59, 59}, "1.1"},
    {PolicyKind::ad_rb, {2025, 6, 12, 0, 0, 0}, "1.2"},
    {PolicyKind::ad_rb, {2025, 7, 22, 23, 59, 59}, "1.2"},
    {PolicyKind::ad_rb, {2025, 7, 23, 0, 0, 0}, "1.3"},
    {PolicyKind::ad_rb, {2026, 12, 31, 5, 0, 0}, "1.3"},
    {PolicyKind::ad_rb, {2029, 3, 2, 0, 0, 1}, "1.3"},
    {PolicyKind::ad_rb, {2037, 10, 22, 0, 0, 0}, "1.3"},
    {PolicyKind::ad_rb, {2037, 10, 22, 0, 0, 1}, std::nullopt},
    {PolicyKind::ad_rb, {1999, 1, 1, 0, 0, 0}, std::nullopt},
    {PolicyKind::ad_rt, {2018, 5, 13, 23, 59, 59}, std::nullopt},
    {PolicyKind::ad_rt, {2018, 5, 14, 0, 0, 0}, "1.1"},
    {PolicyKind::ad_rt, {2025, 6, 11, 23, 59, 59}, "1.1"},
    {PolicyKind::ad_rt, {2025, 6, 12, 0, 0, 0}, "1.2"},
    {PolicyKind::ad_rt, {2025, 7, 22, 23, 59, 59}, "1.2"},
    {PolicyKind::ad_rt, {2025, 7, 23, 0, 0, 0}, "1.3"},
    {PolicyKind::ad_rt, {2037, 10, 22, 0, 0, 0}, "1.3"},
    {PolicyKind::ad_rt, {2037, 10, 22, 0, 0, 1}, std::nullopt},
    {PolicyKind::ad_rt, {2100, 1, 1, 0, 0, 0}, std::nullopt},
};

// The last arc is the part of the version after the dot: "1.3" for AD-RB gives
// 2.16.76.1.7.1.11.1.3. The part before the dot is not used.
std::string expected_oid(PolicyKind kind, std::string_view version) {
  return std::string(kind == PolicyKind::ad_rt ? "2.16.76.1.7.1.12.1." : "2.16.76.1.7.1.11.1.") +
         std::string(version.substr(version.find('.') + 1));
}

TEST(SignaturePolicyChoice, NewestVersionValidAtTheSigningTime) {
  // The same choices from the table in another order.
  std::vector<SignaturePolicy> reversed(signature_policies().begin(), signature_policies().end());
  // When several versions are valid, picking simply the first or the last match would pass in one
  // order and fail in the other. On 2026-12-31 the answer must be 1.3 both ways.
  std::ranges::reverse(reversed);
  // Both ends of a period are inclusive: 1.3 still applies at 2037-10-22 00:00:00, and one second
  // later nothing does.
  for (const ChoiceCase& c : kChoiceCases) {
    SCOPED_TRACE(std::string(policy_name(c.kind)) + " at " + date_text(c.at));
    for (const std::span<const SignaturePolicy> table :
         {signature_policies(), std::span<const SignaturePolicy>(reversed)}) {
      auto chosen = choose_signature_policy(c.kind, c.at, table);
      if (!c.version) {
        // The streamed version is evaluated only if the assertion fails, which is exactly when
        // `chosen` holds a value.
        ASSERT_FALSE(chosen) << chosen->version;
        EXPECT_EQ(chosen.error().code, kSignFailed);
        EXPECT_EQ(chosen.error().message, "nenhuma versão da política " + std::string(policy_name(c.kind)) +
                                              " vale na data da assinatura");
        // Goes on to the other table order; the checks below need a chosen version.
        continue;
      }
      ASSERT_TRUE(chosen) << chosen.error().message;
      EXPECT_EQ(chosen->kind, c.kind);
      EXPECT_EQ(chosen->version, *c.version);
      EXPECT_EQ(chosen->oid, expected_oid(c.kind, *c.version));
    }
  }
}

TEST(SignaturePolicyChoice, FromAFileTime) {
  // A file time counts steps of 100 ns from 1601-01-01, so a second is 10^7 and a day 864 * 10^9.
  // 2025-07-23 is day 155,066, and 155,066 * 864 * 10^9 gives the constant below.
  constexpr platform::FileTime kSecond = 10'000'000;
  constexpr platform::FileTime k20250723 = 133'977'024'000'000'000ULL;  // 2025-07-23T00:00:00Z
  constexpr platform::FileTime k20180514 = 131'707'296'000'000'000ULL;  // 2018-05-14T00:00:00Z

  auto at_start = choose_signature_policy(PolicyKind::ad_rt, k20250723);
  ASSERT_TRUE(at_start) << at_start.error().message;
  EXPECT_EQ(at_start->oid, "2.16.76.1.7.1.12.1.3");
  // The last 100 ns before the version starts still choose the one before it.
  auto just_before = choose_signature_policy(PolicyKind::ad_rb, k20250723 - 1);
  ASSERT_TRUE(just_before) << just_before.error().message;
  EXPECT_EQ(just_before->oid, "2.16.76.1.7.1.11.1.2");

  auto first = choose_signature_policy(PolicyKind::ad_rb, k20180514);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->version, "1.1");
  // A whole second earlier is 23:59:59 on 13 May 2018, the same moment as the first row of the
  // table above.
  auto too_early = choose_signature_policy(PolicyKind::ad_rb, k20180514 - kSecond);
  ASSERT_FALSE(too_early);
  EXPECT_EQ(too_early.error().message, "nenhuma versão da política AD-RB vale na data da assinatura");

  // A value one past kLastFileTime must end in the ordinary "no version" error, with the same code
  // and text, and not in a choice.
  auto beyond = choose_signature_policy(PolicyKind::ad_rt, platform::kLastFileTime + 1);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(),
            (HostError{kSignFailed, "nenhuma versão da política AD-RT vale na data da assinatura"}));
}

TEST(SignaturePolicyChoice, EmptyTableHasNoVersion) {
  // The built-in table has version 1.3 for this date, so the error shows that an empty table
  // passed by the caller is used as given and not replaced by the default.
  auto chosen = choose_signature_policy(PolicyKind::ad_rb, platform::DateTime{2026, 1, 1, 0, 0, 0}, {});
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().message, "nenhuma versão da política AD-RB vale na data da assinatura");
}

TEST(SignaturePolicyNames, OnlyTheExactNames) {
  EXPECT_EQ(policy_kind_from_name("AD-RB"), PolicyKind::ad_rb);
  EXPECT_EQ(policy_kind_from_name("AD-RT"), PolicyKind::ad_rt);
  // Near misses in case, trailing space, separator or last letter give nullopt; names are neither
  // trimmed nor normalised.
  for (std::string_view other : {"", "ad-rb", "AD-RB ", "AD_RB", "AD-RA", "AD-RC", "PBAD.PAdES"}) {
    EXPECT_EQ(policy_kind_from_name(other), std::nullopt) << other;
  }
  EXPECT_EQ(policy_name(PolicyKind::ad_rb), "AD-RB");
  EXPECT_EQ(policy_name(PolicyKind::ad_rt), "AD-RT");
}

TEST(SignaturePolicyAttribute, GoldenBytesOfAdRbV13) {
  auto policy = choose_signature_policy(PolicyKind::ad_rb, platform::DateTime{2026, 1, 1, 0, 0, 0});
  ASSERT_TRUE(policy) << policy.error().message;
  // The octets below belong to 1.3. If a newer version is ever chosen for this date, the test
  // stops here instead of at a long octet mismatch.
  ASSERT_EQ(policy->version, "1.3");
  auto attribute = encode_signature_policy_attribute(*policy);
  ASSERT_TRUE(attribute) << der_error_text(attribute.error());

  const std::string uri = "http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RB_v1_3.der";
  // 57 is 0x39, the IA5String length written into the expected octets; an address of another
  // length would change that octet and the lengths of the structures around it.
  ASSERT_EQ(uri.size(), 57u);
  // The lengths add up from the inside. The address takes 2 + 57 = 59 bytes, and with its 13-byte
  // OID that is 72 (0x48), wrapped twice to 76. The policy OID (10), the hash (49) and the
  // qualifiers (76) make 135 (0x87). Three header bytes make that 138 (0x8A) in the SET, and 13 +
  // 141 is 154 (0x9A).
  const Bytes expected = concat({
      // Attribute, 154 bytes: id-aa-ets-sigPolicyId and the SET of one value (141 bytes).
      Bytes{0x30, 0x81, 0x9A, 0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x02, 0x0F,
            0x31, 0x81, 0x8A},
      // SignaturePolicyId (135 bytes): sigPolicyId 2.16.76.1.7.1.11.1.3.
      Bytes{0x30, 0x81, 0x87, 0x06, 0x08, 0x60, 0x4C, 0x01, 0x07, 0x01, 0x0B, 0x01, 0x03},
      // sigPolicyHash: SHA-256 without parameters, then the 32-byte OCTET STRING.
      Bytes{0x30, 0x2F, 0x30, 0x0B, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04,
            0x02, 0x01, 0x04, 0x20, 0x23, 0xE4, 0xBE, 0x4B, 0x9B, 0x36, 0x21, 0x72, 0xE4,
            0xEB, 0xB0, 0xE7, 0x2B, 0x86, 0xA1, 0x33, 0xEC, 0xE5, 0xAA, 0xD8, 0x43, 0xD8,
            0x65, 0x1C, 0x6E, 0x38, 0xA0, 0xBA, 0x3F, 0x08, 0xFC, 0x60},
      // sigPolicyQualifiers: one SigPolicyQualifierInfo, id-spq-ets-uri and the IA5String.
      Bytes{0x30, 0x4A, 0x30, 0x48, 0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x05,
            0x01, 0x16, 0x39},
      bytes_of(uri),
  });
  // Checks the hand-written octets first, 3 + 154 bytes, so a slip in them is told apart from an
  // encoder fault.
  ASSERT_EQ(expected.size(), 157u);
  EXPECT_EQ(*attribute, expected);
}

TEST(SignaturePolicyAttribute, EachVersionCarriesItsOwnOidHashAndAddress) {
  // Covers the entries that the fixed octets above don't, by walking the structure and comparing
  // the parts that differ between versions.
  for (const SignaturePolicy& policy : signature_policies()) {
    SCOPED_TRACE(policy.oid);
    auto attribute = encode_signature_policy_attribute(policy);
    ASSERT_TRUE(attribute) << der_error_text(attribute.error());
    DerReader reader(*attribute);
    auto outer = reader.read(tags::sequence);
    ASSERT_TRUE(outer);
    EXPECT_TRUE(reader.expect_end());
    DerReader fields = DerReader::contents_of(*outer);
    // The attribute type is only read past here; its octets are pinned by the test above.
    ASSERT_TRUE(fields.read(tags::object_identifier));
    auto values = fields.read(tags::set);
    ASSERT_TRUE(values);
    DerReader value = DerReader::contents_of(*values);
    auto policy_id = value.read(tags::sequence);
    ASSERT_TRUE(policy_id);
    // The SET must hold a single value, so nothing may follow the policy identifier.
    EXPECT_TRUE(value.expect_end());
    DerReader id = DerReader::contents_of(*policy_id);
    auto oid = id.read(tags::object_identifier);
    ASSERT_TRUE(oid);
    // Decodes the encoded octets back to text, so this compares the attribute with the table's
    // dotted form and not with the octets stored beside it.
    EXPECT_EQ(dotted(oid->content), policy.oid);
    auto hash = id.read(tags::sequence);
    ASSERT_TRUE(hash);
    DerReader hash_fields = DerReader::contents_of(*hash);
    // Steps over the hash algorithm to reach the digest.
    ASSERT_TRUE(hash_fields.read(tags::sequence));
    auto value_hash = hash_fields.read(tags::octet_string);
    ASSERT_TRUE(value_hash);
    EXPECT_TRUE(std::ranges::equal(value_hash->content, policy.policy_hash));
    auto qualifiers = id.read(tags::sequence);
    ASSERT_TRUE(qualifiers);
    // The qualifiers must be the last of the three fields.
    EXPECT_TRUE(id.expect_end());
    DerReader qualifier_list = DerReader::contents_of(*qualifiers);
    auto qualifier = qualifier_list.read(tags::sequence);
    ASSERT_TRUE(qualifier);
    EXPECT_TRUE(qualifier_list.expect_end());
    DerReader qualifier_fields = DerReader::contents_of(*qualifier);
    ASSERT_TRUE(qualifier_fields.read(tags::object_identifier));
    // Universal tag 22 in primitive form is IA5String, the octet 0x16 in the expected bytes above.
    auto uri = qualifier_fields.read(Tag{TagClass::universal, false, 22});
    ASSERT_TRUE(uri);
    EXPECT_TRUE(std::ranges::equal(uri->content, bytes_of(policy.uri)));
  }
}

}  // namespace
}  // namespace veltrano::sign
