#pragma once

// The signCmsAttributes exchange as a server-side signer makes it: the DER of CMS signed
// attributes as its signing library hands them over, the request, and the signature answered.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/base64.h"

namespace server_signing_test {

// Content type id-data, a signing time and a message digest of `digest_size` bytes (0xA0, 0xA1, ...).
inline std::vector<std::uint8_t> server_signed_attributes(std::size_t digest_size) {
  const std::vector<std::uint8_t> head{0x30, 0x18, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09,
                                       0x03, 0x31, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01,
                                       0x07, 0x01, 0x30, 0x1C, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                       0x01, 0x09, 0x05, 0x31, 0x0F, 0x17, 0x0D, '2',  '6',  '1',  '2',  '1',
                                       '6',  '1',  '2',  '0',  '0',  '0',  '0',  'Z'};
  const std::vector<std::uint8_t> digest_head{0x30, static_cast<std::uint8_t>(15 + digest_size),
                                              0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04,
                                              0x31, static_cast<std::uint8_t>(2 + digest_size),
                                              0x04, static_cast<std::uint8_t>(digest_size)};
  const std::size_t length = head.size() + digest_head.size() + digest_size;
  std::vector<std::uint8_t> out{0x31};
  if (length >= 0x80) out.push_back(0x81);
  out.push_back(static_cast<std::uint8_t>(length));
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), digest_head.begin(), digest_head.end());
  for (std::size_t i = 0; i < digest_size; ++i) out.push_back(static_cast<std::uint8_t>(0xA0 + i));
  return out;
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
