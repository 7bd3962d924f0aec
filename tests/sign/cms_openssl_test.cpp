/*
 * Has the openssl command line judge what the CMS encoders write, so that an encoder and its test
 * cannot share one misreading. The fixture turns content into a detached signature: digest of the
 * content, signed attributes, RSA signature over the digest of the attribute set, SignedData. The
 * tests write the result to a scratch directory, run openssl through the shell, and compare its
 * exit status or the parsed lines of its asn1parse dump. The openssl program must be found on the
 * PATH.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "openssl_signer.h"
#include "platform/sha256.h"
#include "scratch_directory.h"
#include "sign/cms.h"
#include "sign/signature_policy.h"

namespace veltrano::sign {
namespace {

namespace fs = std::filesystem;

class CmsWithSoftwareKey : public ::testing::Test {
 protected:
  // Gives back the path for use in a command line. The stream is closed when the function returns,
  // so the bytes are on file before openssl opens it. A second call with the same name replaces
  // the file.
  std::string write(const std::string& name, ByteView data) {
    const fs::path path = directory_ / name;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path.string();
  }

  // A complete CMS over the content's digest, signed with the software key, with
  // `extra_attribute` among the signed attributes when it is not empty.
  Bytes signed_cms(ByteView content, ByteView extra_attribute = {}) {
    // An ASSERT macro cannot be used here because the function returns a value. Each failed step
    // therefore records its failure and the result is empty bytes, which callers must check before
    // they go on.
    const Bytes certificate_der = openssl_signer::signer_certificate_der();
    auto certificate = parse_signer_certificate(certificate_der);
    EXPECT_TRUE(certificate);
    if (!certificate) return {};
    auto encoded = encode_certificate(*certificate);
    EXPECT_TRUE(encoded);
    // The certificate hash below is taken over the re-encoded certificate, so it matches the
    // signer's real certificate only if encoding gives back exactly the parsed bytes.
    EXPECT_EQ(*encoded, certificate_der);
    auto attributes = encode_signed_attributes(platform::Sha256::digest(content),
                                               platform::Sha256::digest(*encoded), extra_attribute);
    EXPECT_TRUE(attributes);
    if (!attributes) return {};
    // The signature covers the digest of the whole attribute set, not the content. The content is
    // bound only through its digest inside that set.
    const Bytes signature =
        openssl_signer::rsa_sign_sha256_digest(platform::Sha256::digest(attributes->to_be_signed));
    // 256 bytes is the signature length of a 2048-bit RSA key; a software key of another size
    // would need another number here.
    EXPECT_EQ(signature.size(), 256u);
    auto cms = encode_signed_data(*certificate, *attributes, signature);
    EXPECT_TRUE(cms);
    return cms.value_or(Bytes{});
  }

  scratch::ScratchDirectory directory_{"veltrano-cms"};
};

// Gives the raw status of the shell: 0 only when the command succeeded. Nonzero also covers a
// command that could not start, so a test expecting failure needs a matching run that succeeds.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Collects standard output only. The result is empty when the pipe cannot be opened, and text
// after the last newline is not returned.
std::vector<std::string> output_lines(const std::string& command) {
  std::vector<std::string> lines;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return lines;
  std::string line;
  // The character is held as an int because EOF must stay distinct from the byte 0xFF.
  for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  ::pclose(pipe);
  return lines;
}

Bytes content_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// One line of `openssl asn1parse`: "  0:d=0  hl=4 l=1483 cons: SEQUENCE" gives depth 0 and "SEQUENCE".
struct Asn1Line {
  // Stays -1 when a line could not be parsed; depths printed by openssl start at 0, so callers
  // test for a negative value.
  int depth = -1;
  std::string item;  // type and value, white space runs made single
};

// Example: "    4:d=1  hl=2 l=   9 prim: OBJECT            :pkcs7-signedData" gives depth 1 and
// "OBJECT :pkcs7-signedData". Collapsing the column padding lets the tests compare with plain
// strings.
Asn1Line parse_asn1_line(const std::string& line) {
  Asn1Line parsed;
  const auto d = line.find(":d=");
  // The colon and space after "cons" or "prim" end the columns. The search starts behind ":d=", or
  // at the beginning when that is absent, and the next line then rejects the input.
  const auto kind = line.find(": ", d == std::string::npos ? 0 : d + 3);
  if (d == std::string::npos || kind == std::string::npos) return parsed;
  // The conversion stops at the first character that is no digit, so the rest of the line after
  // the depth does no harm.
  parsed.depth = std::stoi(line.substr(d + 3));
  for (char c : line.substr(kind + 2)) {
    // Drops a space at the start or after another space, which leaves at most one trailing space
    // for the loop below.
    if (c == ' ' && (parsed.item.empty() || parsed.item.back() == ' ')) continue;
    parsed.item.push_back(c);
  }
  while (!parsed.item.empty() && parsed.item.back() == ' ') parsed.item.pop_back();
  return parsed;
}

TEST_F(CmsWithSoftwareKey, OpensslVerifiesTheSignatureAndTheDigest) {
  const Bytes content = content_bytes("%PDF-1.7 the two ranges of a signed document");
  const Bytes cms = signed_cms(content);
  ASSERT_FALSE(cms.empty());
  const std::string cms_path = write("signature.der", cms);
  // -noverify skips the check of the signer's certificate chain, so the outcome depends on the
  // signature and the digest. -binary keeps openssl from converting line endings in the content.
  const std::string verify =
      "openssl cms -verify -binary -inform DER -noverify -out /dev/null -in " + cms_path;
  EXPECT_EQ(run(verify + " -content " + write("content.bin", content)), 0);

  // Differs from the signed content in the case of its last letter, enough to make its digest
  // differ from the messageDigest attribute.
  const Bytes other = content_bytes("%PDF-1.7 the two ranges of a signed documenT");
  EXPECT_NE(run(verify + " -content " + write("other.bin", other)), 0);
}

TEST_F(CmsWithSoftwareKey, Asn1parseShowsTheStructure) {
  const Bytes cms = signed_cms(content_bytes("content"));
  ASSERT_FALSE(cms.empty());
  std::vector<Asn1Line> lines;
  for (const auto& line : output_lines("openssl asn1parse -inform DER -in " + write("signature.der", cms))) {
    lines.push_back(parse_asn1_line(line));
    ASSERT_GE(lines.back().depth, 0) << line;
  }

  // ContentInfo and SignedData: no eContent inside the encapsulated content info, no crls
  // between the certificates and the signerInfos.
  std::vector<std::string> outer;
  // Ends as the index of the last line at depth 3 or less. The signerInfos SET is the last such
  // element, so the lines after it belong to the SignerInfo.
  std::size_t signer_infos = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].depth <= 3) {
      outer.push_back(std::to_string(lines[i].depth) + " " + lines[i].item);
      signer_infos = i;
    }
  }
  const std::vector<std::string> expected_outer{
      "0 SEQUENCE",    "1 OBJECT :pkcs7-signedData",
      "1 cont [ 0 ]",  "2 SEQUENCE",
      "3 INTEGER :01", "3 SET",
      "3 SEQUENCE",    "3 cont [ 0 ]",
      "3 SET",
  };
  EXPECT_EQ(outer, expected_outer);
  // The first match is the encapsulated content type. The same OID appears again further down, as
  // the value of the contentType attribute.
  const auto encapsulated =
      std::ranges::find_if(lines, [](const Asn1Line& l) { return l.item == "OBJECT :pkcs7-data"; });
  ASSERT_NE(encapsulated, lines.end());
  EXPECT_EQ(encapsulated->depth, 4);
  EXPECT_EQ((encapsulated + 1)->item, "cont [ 0 ]");  // the certificates follow at once

  // SignerInfo: version, sid, digestAlgorithm, signedAttrs, signatureAlgorithm, signature, and
  // no unsignedAttrs.
  std::vector<std::string> signer_info;
  std::vector<std::string> objects;
  std::size_t nulls = 0;
  for (std::size_t i = signer_infos + 1; i < lines.size(); ++i) {
    const std::string& item = lines[i].item;
    // The signerInfos SET is at depth 3 and the SignerInfo SEQUENCE at depth 4, so its direct
    // fields are at 5. Cutting the hex dump leaves the type alone, since the signature's bytes are
    // not what is compared.
    if (lines[i].depth == 5) signer_info.push_back(item.substr(0, item.find(" [HEX DUMP]")));
    // 8 is the length of "OBJECT :", so the OID's name or dotted number remains.
    if (item.starts_with("OBJECT :")) objects.push_back(item.substr(8));
    if (item == "NULL") ++nulls;
  }
  const std::vector<std::string> expected_signer_info{"INTEGER :01", "SEQUENCE", "SEQUENCE",
                                                      "cont [ 0 ]",  "SEQUENCE", "OCTET STRING"};
  EXPECT_EQ(signer_info, expected_signer_info);
  const std::vector<std::string> expected_objects{
      "countryName",   "organizationName",
      "commonName",  // sid: the issuer
      "sha256",      // digestAlgorithm, no parameters
      "contentType",   "pkcs7-data",
      "messageDigest", "id-smime-aa-signingCertificateV2",  // no signingTime
      "rsaEncryption",
  };
  EXPECT_EQ(objects, expected_objects);
  EXPECT_EQ(nulls, 1u);  // rsaEncryption's parameters only
}

// Upper case without separators, as asn1parse prints its hex dumps; 0x5A gives "5A".
std::string hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

// A line that cannot be parsed is kept as text with a prefix, so the comparison in the caller
// fails and shows what openssl printed.
std::vector<std::string> asn1parse_items(const std::string& path) {
  std::vector<std::string> items;
  for (const auto& line : output_lines("openssl asn1parse -inform DER -in " + path)) {
    const Asn1Line parsed = parse_asn1_line(line);
    items.push_back(parsed.depth < 0 ? "unparsed: " + line
                                     : std::to_string(parsed.depth) + " " + parsed.item);
  }
  return items;
}

TEST_F(CmsWithSoftwareKey, Asn1parseReadsEachPolicyAttribute) {
  // This directory is optional: without it the encoded attribute is still checked, and the
  // comparison with the policy file is skipped.
  const std::filesystem::path policy_files{VELTRANO_ICP_BRASIL_POLICY_DIR};
  for (const SignaturePolicy& policy : signature_policies()) {
    SCOPED_TRACE(policy.oid);
    auto attribute = encode_signature_policy_attribute(policy);
    ASSERT_TRUE(attribute);
    const std::string hash = hex(policy.policy_hash);
    const std::vector<std::string> expected{
        "0 SEQUENCE",
        "1 OBJECT :id-smime-aa-ets-sigPolicyId",
        "1 SET",
        "2 SEQUENCE",
        "3 OBJECT :" + std::string(policy.oid),
        "3 SEQUENCE",
        "4 SEQUENCE",
        "5 OBJECT :sha256",  // and no NULL parameters after it
        "4 OCTET STRING [HEX DUMP]:" + hash,
        "3 SEQUENCE",
        "4 SEQUENCE",
        "5 OBJECT :id-smime-spq-ets-sqt-uri",
        "5 IA5STRING :" + std::string(policy.uri),
    };
    EXPECT_EQ(asn1parse_items(write("policy.der", *attribute)), expected);

    // The same OID and hash as openssl reads them from ITI's file: the first OBJECT inside
    // signPolicyInfo and the last element, signPolicyHash.
    if (!fs::is_directory(policy_files)) continue;
    // The local file has the name that ends the URI: everything after the last slash, such as
    // PA_PAdES_AD_RT_v1_3.der.
    const std::string file =
        (policy_files / std::string(policy.uri.substr(policy.uri.rfind('/') + 1))).string();
    const std::vector<std::string> items = asn1parse_items(file);
    // Stops the test before element 4 is read from a list that is too short, as when the file is
    // absent and openssl prints no structure.
    ASSERT_GE(items.size(), 5u);
    EXPECT_EQ(items[4], "2 OBJECT :" + std::string(policy.oid));
    EXPECT_EQ(items.back(), "1 OCTET STRING [HEX DUMP]:" + hash);
  }
}

TEST_F(CmsWithSoftwareKey, OpensslVerifiesASignatureWithAPolicy) {
  // A fixed date keeps the choice of policy independent of the clock. The OID and URI expected
  // below belong to the policy chosen for this date, so they change together.
  auto policy = choose_signature_policy(PolicyKind::ad_rt, platform::DateTime{2026, 12, 31, 5, 0, 0});
  ASSERT_TRUE(policy) << policy.error().message;
  auto attribute = encode_signature_policy_attribute(*policy);
  ASSERT_TRUE(attribute);
  const Bytes content = content_bytes("%PDF-1.7 the two ranges of a document signed under AD-RT");
  const Bytes cms = signed_cms(content, *attribute);
  ASSERT_FALSE(cms.empty());
  const std::string cms_path = write("signature.der", cms);
  const std::string verify =
      "openssl cms -verify -binary -inform DER -noverify -out /dev/null -in " + cms_path;
  EXPECT_EQ(run(verify + " -content " + write("content.bin", content)), 0);
  Bytes other = content;
  // Flips the lowest bit of the last byte: 'T' (0x54) becomes 'U' (0x55), with the length
  // unchanged.
  other.back() ^= 0x01;
  EXPECT_NE(run(verify + " -content " + write("other.bin", other)), 0);

  // In the SignerInfo (after the last element of depth 3, the signerInfos SET): the four signed
  // attributes in SET OF order, the policy's last; still no signing time.
  std::vector<Asn1Line> lines;
  for (const auto& line : output_lines("openssl asn1parse -inform DER -in " + cms_path)) {
    lines.push_back(parse_asn1_line(line));
    ASSERT_GE(lines.back().depth, 0) << line;
  }
  const auto signer_infos =
      std::ranges::find_if(lines.rbegin(), lines.rend(), [](const Asn1Line& l) { return l.depth <= 3; });
  ASSERT_NE(signer_infos, lines.rend());
  std::vector<std::string> objects;
  bool hash_seen = false;
  bool uri_seen = false;
  // The base of a reverse iterator points one element past the one found, so the loop begins with
  // the first line inside the signerInfos SET.
  for (auto line = signer_infos.base(); line != lines.end(); ++line) {
    const std::string& value = line->item;
    if (value.starts_with("OBJECT :")) objects.push_back(value.substr(8));
    hash_seen = hash_seen || value == "OCTET STRING [HEX DUMP]:" + hex(policy->policy_hash);
    uri_seen = uri_seen || value == "IA5STRING :http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RT_v1_3.der";
  }
  // sha256 is listed twice: first as the SignerInfo's digest algorithm, then as the hash algorithm
  // inside the policy attribute.
  const std::vector<std::string> expected_objects{
      "countryName",
      "organizationName",
      "commonName",
      "sha256",
      "contentType",
      "pkcs7-data",
      "messageDigest",
      "id-smime-aa-signingCertificateV2",
      "id-smime-aa-ets-sigPolicyId",
      "2.16.76.1.7.1.12.1.3",
      "sha256",
      "id-smime-spq-ets-sqt-uri",
      "rsaEncryption",
  };
  EXPECT_EQ(objects, expected_objects);
  EXPECT_TRUE(hash_seen);
  EXPECT_TRUE(uri_seen);
}

}  // namespace
}  // namespace veltrano::sign
