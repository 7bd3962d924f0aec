// The signer's certificate on arbitrary bytes. Parsing either fails with an error or gives a
// certificate that encodes back to the input. The one liberty the parser takes is to accept the
// members of a relative distinguished name in any order and put them into DER order: for such
// input the result is the input with those members sorted, which encodes back to itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz_check.h"
#include "sign/der.h"
#include "sign/signer_certificate.h"

namespace {

using veltrano::ByteView;
using veltrano::sign::DerReader;
namespace tags = veltrano::sign::tags;

// Whether the members of every relative distinguished name in the Name that `reader` is at come
// in DER SET OF order.
bool name_in_der_order(DerReader& reader) {
  const auto name = reader.read(tags::sequence);
  FUZZ_CHECK(name.has_value());
  DerReader sets = DerReader::contents_of(*name);
  while (!sets.at_end()) {
    const auto set = sets.read(tags::set);
    FUZZ_CHECK(set.has_value());
    DerReader members = DerReader::contents_of(*set);
    std::vector<ByteView> encodings;
    while (!members.at_end()) {
      const auto member = members.read_any();
      FUZZ_CHECK(member.has_value());
      encodings.push_back(member->encoding);
    }
    if (!std::is_sorted(encodings.begin(), encodings.end(), veltrano::sign::der_set_of_less)) return false;
  }
  return true;
}

// Issuer and subject of a certificate that parsed: version, serial and signature come before the
// issuer, validity between the two.
bool names_in_der_order(ByteView der) {
  DerReader outer(der);
  const auto certificate = outer.read(tags::sequence);
  FUZZ_CHECK(certificate.has_value());
  DerReader parts = DerReader::contents_of(*certificate);
  const auto tbs = parts.read(tags::sequence);
  FUZZ_CHECK(tbs.has_value());
  DerReader fields = DerReader::contents_of(*tbs);
  if (fields.peek_tag() == veltrano::sign::context_tag(0, true)) FUZZ_CHECK(fields.read_any().has_value());
  FUZZ_CHECK(fields.read_any().has_value());  // serialNumber
  FUZZ_CHECK(fields.read_any().has_value());  // signature
  const bool issuer = name_in_der_order(fields);
  FUZZ_CHECK(fields.read_any().has_value());  // validity
  return name_in_der_order(fields) && issuer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView der(data, size);
  const auto certificate = veltrano::sign::parse_signer_certificate(der);
  if (!certificate) return 0;
  const auto encoded = veltrano::sign::encode_certificate(*certificate);
  FUZZ_CHECK(encoded.has_value());
  if (names_in_der_order(der)) {
    FUZZ_CHECK(std::equal(der.begin(), der.end(), encoded->begin(), encoded->end()));
    return 0;
  }
  // Sorting moves members within their sets: same length, same bytes, and a fixed point.
  FUZZ_CHECK(encoded->size() == size);
  std::vector<std::uint8_t> input_bytes(der.begin(), der.end());
  std::vector<std::uint8_t> output_bytes(encoded->begin(), encoded->end());
  std::sort(input_bytes.begin(), input_bytes.end());
  std::sort(output_bytes.begin(), output_bytes.end());
  FUZZ_CHECK(input_bytes == output_bytes);
  FUZZ_CHECK(names_in_der_order(*encoded));
  const auto again = veltrano::sign::parse_signer_certificate(*encoded);
  FUZZ_CHECK(again.has_value());
  const auto encoded_again = veltrano::sign::encode_certificate(*again);
  FUZZ_CHECK(encoded_again.has_value() && *encoded_again == *encoded);
  return 0;
}
