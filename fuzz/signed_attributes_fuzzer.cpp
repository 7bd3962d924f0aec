// The check of a server's signed attributes on arbitrary bytes (the first byte picks the hash
// algorithm). What it accepts must be DER throughout, so that written again it gives the very
// bytes that the key would sign; the certificate match, run on whatever comes, must only ever
// answer yes or a reason, and yes only for the certificate whose hash the attributes name.

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "sign/der.h"
#include "sign/signed_attributes_check.h"

namespace {

using veltrano::ByteView;
using veltrano::sign::HashAlgorithm;

// The certificate of the seed corpus's attributes (their signing-certificate-v2 names it), and
// another one.
constexpr std::uint8_t kCertificate[] = {0x30, 0x03, 0x02, 0x01, 0x07};
constexpr std::uint8_t kOtherCertificate[] = {0x30, 0x03, 0x02, 0x01, 0x08};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr HashAlgorithm kAlgorithms[] = {HashAlgorithm::sha256, HashAlgorithm::sha384,
                                           HashAlgorithm::sha512};
  const HashAlgorithm algorithm = kAlgorithms[data[0] % 3];
  const ByteView attributes(data + 1, size - 1);

  const auto checked = veltrano::sign::check_signed_attributes(attributes, algorithm);
  if (!checked) FUZZ_CHECK(!checked.error().empty());
  const auto named = veltrano::sign::check_names_signing_certificate(attributes, kCertificate);
  if (!named) FUZZ_CHECK(!named.error().empty());
  if (!checked) return 0;

  veltrano::sign::DerReader reader(attributes);
  const auto set = reader.read(veltrano::sign::tags::set);
  FUZZ_CHECK(set.has_value() && reader.at_end());
  const auto again = veltrano::sign::reencode_der(*set);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(veltrano::Bytes(attributes.begin(), attributes.end()) == *again);
  // One certHash names one certificate.
  if (named) FUZZ_CHECK(!veltrano::sign::check_names_signing_certificate(attributes, kOtherCertificate));
  return 0;
}
