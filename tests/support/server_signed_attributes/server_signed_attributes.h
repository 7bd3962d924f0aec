#pragma once

// The signCmsAttributes exchange as a server-side signer makes it: the DER of CMS signed
// attributes as its signing library hands them over, the request, and the signature answered.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "protocol/base64.h"

namespace server_signing_test {

namespace detail {

inline void append_length(std::vector<std::uint8_t>& out, std::size_t length) {
  if (length >= 0x100) {
    out.push_back(0x82);
    out.push_back(static_cast<std::uint8_t>(length >> 8));
  } else if (length >= 0x80) {
    out.push_back(0x81);
  }
  out.push_back(static_cast<std::uint8_t>(length));
}

inline std::vector<std::uint8_t> tlv(std::uint8_t tag, const std::vector<std::uint8_t>& content) {
  std::vector<std::uint8_t> out{tag};
  append_length(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

inline std::vector<std::uint8_t> attribute(std::vector<std::uint8_t> type,
                                           const std::vector<std::uint8_t>& value) {
  type.insert(type.begin(), {0x06, static_cast<std::uint8_t>(type.size())});
  const std::vector<std::uint8_t> values = tlv(0x31, value);
  type.insert(type.end(), values.begin(), values.end());
  return tlv(0x30, type);
}

}  // namespace detail

// What a PAdES signer's library hands over, in DER (members sorted by their encoding): content
// type id-data, a signing time, a message digest of `digest_size` bytes (0xA0, 0xA1, ...) and the
// signing-certificate-v2 that names `certificate` (the DER of the signing certificate) by its
// SHA-256 hash, the default algorithm, left out as DER leaves defaults out.
inline std::vector<std::uint8_t> server_signed_attributes(std::size_t digest_size,
                                                          const std::vector<std::uint8_t>& certificate) {
  using detail::attribute;
  using detail::tlv;
  const std::vector<std::uint8_t> pkcs9{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09};
  const auto pkcs9_type = [&](std::initializer_list<std::uint8_t> arcs) {
    std::vector<std::uint8_t> type = pkcs9;
    type.insert(type.end(), arcs);
    return type;
  };
  std::vector<std::uint8_t> digest(digest_size);
  for (std::size_t i = 0; i < digest_size; ++i) digest[i] = static_cast<std::uint8_t>(0xA0 + i);
  const std::string time = "261216120000Z";
  const ::platform::Sha256Digest certificate_hash = ::platform::Sha256::digest(certificate);
  // SigningCertificateV2 { certs SEQUENCE OF ESSCertIDv2 { certHash } }
  const std::vector<std::uint8_t> signing_certificate =
      tlv(0x30, tlv(0x30, tlv(0x30, tlv(0x04, std::vector<std::uint8_t>(certificate_hash.begin(),
                                                                        certificate_hash.end())))));

  std::vector<std::vector<std::uint8_t>> members{
      attribute(pkcs9_type({0x03}), {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01}),
      attribute(pkcs9_type({0x05}), tlv(0x17, std::vector<std::uint8_t>(time.begin(), time.end()))),
      attribute(pkcs9_type({0x04}), tlv(0x04, digest)),
      attribute(pkcs9_type({0x10, 0x02, 0x2F}), signing_certificate),
  };
  std::sort(members.begin(), members.end());
  std::vector<std::uint8_t> content;
  for (const auto& member : members) content.insert(content.end(), member.begin(), member.end());
  return tlv(0x31, content);
}

// A signCmsAttributes request (id "a") for the certificate `thumbprint`.
inline std::string sign_cms_attributes_request(const std::string& thumbprint, const std::string& algorithm,
                                               const std::vector<std::uint8_t>& attributes) {
  return R"({"id":"a","action":"signCmsAttributes","thumbprint":")" + thumbprint + R"(","hash_algorithm":")" +
         algorithm + R"(","signed_attributes_base64":")" + veltrano::base64_encode(attributes) + R"("})";
}

// The signature of a successful answer to that request, exactly as the host writes it; nullopt
// for any other answer.
inline std::optional<std::vector<std::uint8_t>> signature_in_answer(const std::string& body,
                                                                    const std::string& algorithm) {
  const std::string head = R"({"hash_algorithm":")" + algorithm +
                           R"(","id":"a","ok":true,"signature_algorithm":"RSASSA-PKCS1-v1_5","signature_base64":")";
  if (!body.starts_with(head) || !body.ends_with("\"}")) return std::nullopt;
  auto signature = veltrano::base64_decode(body.substr(head.size(), body.size() - 2 - head.size()));
  if (!signature) return std::nullopt;
  return std::vector<std::uint8_t>(signature->begin(), signature->end());
}

}  // namespace server_signing_test
