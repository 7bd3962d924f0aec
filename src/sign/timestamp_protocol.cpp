/*
 * Builds the DER of a time-stamp request and takes the reply apart until its token is shown to
 * answer that request. nonce_integer makes the nonce's content octets, encode_timestamp_request
 * writes them next to the imprint, and timestamp_token_from_reply must be given the same imprint
 * and nonce again, since nothing is kept between calls. Reading goes down the nested DER one level
 * at a time, a new reader opened over the content of the element above, and the first failed step
 * ends it. The reply check and timestamp_token_time share read_tst_info, but the second answers
 * nullopt where the first gives an error text.
 */
#include "sign/timestamp_protocol.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "common/utf.h"
#include "sign/der.h"

namespace veltrano::sign {
namespace {

// 1.2.840.113549.1.7.2. Content octets without tag and length, because they are compared with an
// element's content.
constexpr std::array<std::uint8_t, 9> kIdSignedData{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
// id-ct-TSTInfo, 1.2.840.113549.1.9.16.1.4.
constexpr std::array<std::uint8_t, 11> kIdTstInfo{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                                  0x01, 0x09, 0x10, 0x01, 0x04};
// 2.16.840.1.101.3.4.2.1, both written into the request and looked for in the reply's imprint.
constexpr std::array<std::uint8_t, 9> kIdSha256{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
// Unlike the identifiers above, this and the next two are whole elements (tag, length, value): the
// writer copies them as raw bytes and their size() is their full encoded length.
constexpr std::array<std::uint8_t, 3> kVersion1{0x02, 0x01, 0x01};
constexpr std::array<std::uint8_t, 3> kTrue{0x01, 0x01, 0xFF};
constexpr std::array<std::uint8_t, 2> kNull{0x05, 0x00};

// Ends in a space so that a verb can follow. It is a plain char pointer, so it has to become a
// std::string before anything is joined to it with +.
constexpr const char* kServer = "o servidor de carimbo do tempo ";
// Counted in UTF-16 units, not bytes; the ellipsis comes on top of it.
constexpr std::size_t kLongestFreeText = 300;

// For a reply whose DER cannot be read as expected; invalid_token is for one that reads well but
// holds the wrong thing.
std::unexpected<HostError> unreadable(const DerError& error) {
  return sign_failed("resposta do servidor de carimbo do tempo ilegível: " + der_error_text(error));
}

std::unexpected<HostError> invalid_token(const std::string& what) {
  return sign_failed(std::string(kServer) + "enviou um carimbo inválido: " + what);
}

// The value of a small non-negative INTEGER, or nullopt when it does not fit in an int.
std::optional<int> small_integer(const DerElement& element) {
  // Three octets with the first bit clear reach at most 0x7FFFFF (8388607), so the sum below
  // cannot overflow an int. A set first bit means a negative INTEGER.
  if (element.content.empty() || element.content.size() > 3 || (element.content[0] & 0x80) != 0)
    return std::nullopt;
  int value = 0;
  // Big-endian: 0x01 0x2C gives 1 * 256 + 44 = 300.
  for (std::uint8_t octet : element.content) value = value * 256 + octet;
  return value;
}

// The status words of RFC 3161. 0 and 1 have no case because refusal returns before asking for
// their name.
std::string status_name(int status) {
  switch (status) {
    case 2:
      return "rejection";
    case 3:
      return "waiting";
    case 4:
      return "revocationWarning";
    case 5:
      return "revocationNotification";
    default:
      return "desconhecido";
  }
}

// The texts of a PKIFreeText (SEQUENCE OF UTF8String), joined with "; "; what cannot be read is
// left out: the status alone says the request was refused.
std::string free_text(const DerElement& sequence) {
  std::string joined;
  DerReader texts = DerReader::contents_of(sequence);
  while (!texts.at_end()) {
    auto text = texts.read_any();
    // After an element that cannot be read the position of the next is unknown, so the loop ends
    // with the texts gathered so far; an element of another type is merely skipped.
    if (!text) break;
    if (text->tag != tags::utf8_string) continue;
    std::string part;
    for (std::uint8_t c : text->content) {
      // Control characters could break up the message, so they turn into '?'. Octets from 0x80 up
      // pass unchanged, since they may be parts of a UTF-8 sequence.
      part.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
    }
    if (!joined.empty()) joined += "; ";
    joined += part;
  }
  // The server's words, as valid UTF-8 (U+FFFD for what is not) and of a readable length.
  std::u16string text = utf8_to_utf16(joined);
  if (text.size() > kLongestFreeText) text = text.substr(0, kLongestFreeText) + u"…";
  return utf16_to_utf8(text);
}

// PKIStatusInfo { status, statusString OPTIONAL, failInfo OPTIONAL }: nothing when the request
// was granted, else the refusal.
std::optional<HostError> refusal(const DerElement& status_info) {
  DerReader fields = DerReader::contents_of(status_info);
  auto status = fields.read(tags::integer);
  // unreadable gives a std::unexpected; .error() takes the HostError out of it, because here an
  // error is the optional's value and nullopt means granted.
  if (!status) return unreadable(status.error()).error();
  if (auto checked = check_integer(*status); !checked) return unreadable(checked.error()).error();
  const std::optional<int> value = small_integer(*status);
  // A status too large or negative leaves `value` empty and so counts as a refusal, shown as
  // "inválido".
  if (value && (*value == 0 || *value == 1)) return std::nullopt;
  std::string message =
      std::string(kServer) + "recusou o pedido (status " +
      (value ? std::to_string(*value) + ", " + status_name(*value) : std::string("inválido")) + ")";
  // The text is optional, and failInfo, a BIT STRING, may stand in its place; the tag tells them
  // apart. A text that cannot be read does not hide the refusal itself.
  if (fields.peek_tag() == tags::sequence) {
    auto texts = fields.read(tags::sequence);
    if (texts) {
      std::string said = free_text(*texts);
      if (!said.empty()) message += ": " + said;
    }
  }
  return HostError{kSignFailed, std::move(message)};
}

// The views point into the encoding given to read_tst_info, so they may be used only while that
// buffer lives.
struct TstInfoFields {
  bool sha256 = false;
  ByteView imprint;
  std::optional<ByteView> nonce;
  ByteView gen_time;  // the GeneralizedTime's content, checked by the reader
};

// The fields up to genTime are mandatory and read in their fixed order. Version, policy and serial
// must be present with the right tag, but their values are not looked at.
DerResult<TstInfoFields> read_tst_info(ByteView encoding) {
  DerReader outer(encoding);
  auto info = outer.read(tags::sequence);
  if (!info) return std::unexpected(info.error());
  if (auto end = outer.expect_end(); !end) return std::unexpected(end.error());
  DerReader fields = DerReader::contents_of(*info);
  auto version = fields.read(tags::integer);
  if (!version) return std::unexpected(version.error());
  auto policy = fields.read(tags::object_identifier);
  if (!policy) return std::unexpected(policy.error());
  auto message_imprint = fields.read(tags::sequence);
  if (!message_imprint) return std::unexpected(message_imprint.error());
  auto serial = fields.read(tags::integer);
  if (!serial) return std::unexpected(serial.error());
  auto time = fields.read(tags::generalized_time);
  if (!time) return std::unexpected(time.error());

  TstInfoFields result;
  result.gen_time = time->content;
  DerReader imprint_fields = DerReader::contents_of(*message_imprint);
  auto algorithm = imprint_fields.read(tags::sequence);
  if (!algorithm) return std::unexpected(algorithm.error());
  auto hashed = imprint_fields.read(tags::octet_string);
  if (!hashed) return std::unexpected(hashed.error());
  if (auto end = imprint_fields.expect_end(); !end) return std::unexpected(end.error());
  DerReader algorithm_fields = DerReader::contents_of(*algorithm);
  auto oid = algorithm_fields.read(tags::object_identifier);
  if (!oid) return std::unexpected(oid.error());
  // Parameters absent or NULL.
  bool plain = algorithm_fields.at_end();
  if (!plain) {
    auto parameters = algorithm_fields.read_any();
    if (!parameters) return std::unexpected(parameters.error());
    // Compared as a whole encoding, 05 00, with nothing after it. Other parameters are not a read
    // error: they leave `sha256` false, and the reply is then turned down as having a different
    // imprint.
    plain = std::ranges::equal(parameters->encoding, kNull) && algorithm_fields.at_end();
  }
  result.sha256 = plain && std::ranges::equal(oid->content, kIdSha256);
  result.imprint = hashed->content;

  // accuracy, ordering, nonce, tsa [0], extensions [1]: only the nonce matters here.
  while (!fields.at_end()) {
    auto field = fields.read_any();
    if (!field) return std::unexpected(field.error());
    // At this level the nonce is the one optional field with the plain INTEGER tag: accuracy keeps
    // its numbers inside a SEQUENCE, ordering is a BOOLEAN, and tsa and extensions have context
    // tags.
    if (field->tag == tags::integer) {
      if (auto checked = check_integer(*field); !checked) return std::unexpected(checked.error());
      result.nonce = field->content;
    }
  }
  return result;
}

// The first element inside `outer`, read as `tag`.
DerResult<DerElement> inner(const DerElement& outer, Tag tag) {
  DerReader reader = DerReader::contents_of(outer);
  return reader.read(tag);
}

}  // namespace

// Goes down the same path as timestamp_token_from_reply but reads no further than the time needs:
// the outer content type is read without being compared, and what follows encapContentInfo is left
// alone.
std::optional<std::string> timestamp_token_time(ByteView token) {
  // ContentInfo { id-signedData, [0] SignedData { version, digestAlgorithms, encapContentInfo
  // { id-ct-TSTInfo, [0] OCTET STRING TSTInfo }, ... } }.
  DerReader outer(token);
  auto content_info = outer.read(tags::sequence);
  if (!content_info) return std::nullopt;
  DerReader content_fields = DerReader::contents_of(*content_info);
  if (!content_fields.read(tags::object_identifier)) return std::nullopt;
  // The explicit [0] is a wrapper with its own tag and length around the complete SignedData,
  // hence one more step down before its fields.
  auto explicit_content = content_fields.read(context_tag(0, true));
  if (!explicit_content) return std::nullopt;
  auto signed_data = inner(*explicit_content, tags::sequence);
  if (!signed_data) return std::nullopt;
  DerReader signed_fields = DerReader::contents_of(*signed_data);
  if (!signed_fields.read(tags::integer) || !signed_fields.read(tags::set)) return std::nullopt;
  auto encapsulated = signed_fields.read(tags::sequence);
  if (!encapsulated) return std::nullopt;
  DerReader encapsulated_fields = DerReader::contents_of(*encapsulated);
  auto type = encapsulated_fields.read(tags::object_identifier);
  if (!type || !std::ranges::equal(type->content, kIdTstInfo)) return std::nullopt;
  auto wrapper = encapsulated_fields.read(context_tag(0, true));
  if (!wrapper) return std::nullopt;
  auto econtent = inner(*wrapper, tags::octet_string);
  if (!econtent) return std::nullopt;
  auto info = read_tst_info(econtent->content);
  if (!info) return std::nullopt;
  // YYYYMMDDHHMMSS, then a fraction or not, then Z (DER's GeneralizedTime).
  const ByteView time = info->gen_time;
  // 15 is the fourteen digits plus the Z. The size test must come first, or begin() + 14 could run
  // past the end.
  if (time.size() < 15 ||
      !std::all_of(time.begin(), time.begin() + 14, [](std::uint8_t c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const auto digits = [&time](std::size_t from, std::size_t count) {
    return std::string(reinterpret_cast<const char*>(time.data()) + from, count);
  };
  // "20261231054012.5Z" is cut at offsets 0, 4, 6, 8, 10 and 12 into 2026, 12, 31, 05, 40 and 12;
  // the ".5" lies beyond offset 14 and is never copied.
  return digits(0, 4) + "-" + digits(4, 2) + "-" + digits(6, 2) + "T" + digits(8, 2) + ":" + digits(10, 2) +
         ":" + digits(12, 2) + "Z";
}

// 00 00 9C 41 gives first = 2, and as 9C has its top bit set the result is 00 9C 41; 00 1F gives
// just 1F. Dropping and adding zeros keeps the INTEGER minimal, as DER demands, and positive.
Bytes nonce_integer(ByteView random) {
  std::size_t first = 0;
  while (first < random.size() && random[first] == 0) ++first;
  Bytes content;
  // Must precede the next line, which reads random[first].
  if (first == random.size()) return Bytes{0x00};
  if ((random[first] & 0x80) != 0) content.push_back(0x00);
  content.insert(content.end(), random.begin() + static_cast<std::ptrdiff_t>(first), random.end());
  return content;
}

DerResult<Bytes> encode_timestamp_request(const MessageImprint& imprint, ByteView nonce) {
  // Lengths are worked out from the inside, since a DER header states its content's length before
  // the content. The identifier takes 2 + 9 = 11, the imprint SEQUENCE's content 13 + 34 = 47, and
  // with an 8-octet nonce the request's content is 3 + 49 + 10 + 3 = 65. A field added below must
  // be added here too.
  const std::size_t algorithm = der_element_length(kIdSha256.size());
  const std::size_t message_imprint = der_element_length(algorithm) + der_element_length(imprint.size());
  const std::size_t request = kVersion1.size() + der_element_length(message_imprint) +
                              der_element_length(nonce.size()) + kTrue.size();
  DerWriter writer(der_element_length(request));
  writer.header(tags::sequence, request);
  writer.bytes(kVersion1);
  writer.header(tags::sequence, message_imprint);
  writer.header(tags::sequence, algorithm);
  // The algorithm goes without parameters, and `algorithm` counts the identifier alone.
  writer.element(tags::object_identifier, kIdSha256);
  writer.element(tags::octet_string, imprint);
  // Written as given, so it must already be in the form nonce_integer returns.
  writer.element(tags::integer, nonce);
  writer.bytes(kTrue);  // certReq: the token carries the authority's certificate
  return std::move(writer).finish();
}

Result<Bytes> timestamp_token_from_reply(ByteView reply, const MessageImprint& imprint, ByteView nonce) {
  DerReader outer(reply);
  auto response = outer.read(tags::sequence);
  if (!response) return unreadable(response.error());
  if (auto end = outer.expect_end(); !end) return unreadable(end.error());

  DerReader fields = DerReader::contents_of(*response);
  auto status_info = fields.read(tags::sequence);
  if (!status_info) return unreadable(status_info.error());
  // Looked at before the token, because a refusal normally comes without one and should be
  // reported in the server's own words.
  if (auto refused = refusal(*status_info)) return std::unexpected(std::move(*refused));
  if (fields.at_end()) return sign_failed(std::string(kServer) + "concedeu o carimbo mas não o enviou");
  auto token = fields.read(tags::sequence);
  if (!token) return unreadable(token.error());
  if (auto end = fields.expect_end(); !end) return unreadable(end.error());

  // ContentInfo { id-signedData, [0] SignedData }.
  DerReader content_info = DerReader::contents_of(*token);
  auto content_type = content_info.read(tags::object_identifier);
  if (!content_type) return unreadable(content_type.error());
  if (!std::ranges::equal(content_type->content, kIdSignedData)) return invalid_token("não é um SignedData");
  auto explicit_content = content_info.read(context_tag(0, true));
  if (!explicit_content) return unreadable(explicit_content.error());
  if (auto end = content_info.expect_end(); !end) return unreadable(end.error());
  DerReader wrapper = DerReader::contents_of(*explicit_content);
  auto signed_data = wrapper.read(tags::sequence);
  if (!signed_data) return unreadable(signed_data.error());
  if (auto end = wrapper.expect_end(); !end) return unreadable(end.error());

  // SignedData { version, digestAlgorithms, encapContentInfo, [0] certificates, [1] crls,
  // signerInfos }.
  DerReader signed_fields = DerReader::contents_of(*signed_data);
  auto version = signed_fields.read(tags::integer);
  if (!version) return unreadable(version.error());
  auto digest_algorithms = signed_fields.read(tags::set);
  if (!digest_algorithms) return unreadable(digest_algorithms.error());
  auto encapsulated = signed_fields.read(tags::sequence);
  if (!encapsulated) return unreadable(encapsulated.error());
  // Both fields are optional and told apart by tag, in this order: with [1] before [0], the [0]
  // would be left where the SET is expected and the read would fail.
  if (signed_fields.peek_tag() == context_tag(0, true)) {
    if (auto certificates = signed_fields.read(context_tag(0, true)); !certificates)
      return unreadable(certificates.error());
  }
  if (signed_fields.peek_tag() == context_tag(1, true)) {
    if (auto crls = signed_fields.read(context_tag(1, true)); !crls) return unreadable(crls.error());
  }
  auto signer_infos = signed_fields.read(tags::set);
  if (!signer_infos) return unreadable(signer_infos.error());
  if (auto end = signed_fields.expect_end(); !end) return unreadable(end.error());
  // CMS allows a SignedData without signers, but a time-stamp token needs one.
  if (signer_infos->content.empty()) return invalid_token("sem assinante");

  // encapContentInfo { id-ct-TSTInfo, [0] OCTET STRING TSTInfo }.
  DerReader encapsulated_fields = DerReader::contents_of(*encapsulated);
  auto econtent_type = encapsulated_fields.read(tags::object_identifier);
  if (!econtent_type) return unreadable(econtent_type.error());
  if (!std::ranges::equal(econtent_type->content, kIdTstInfo))
    return invalid_token("o conteúdo não é um TSTInfo");
  auto econtent_wrapper = encapsulated_fields.read(context_tag(0, true));
  if (!econtent_wrapper) return unreadable(econtent_wrapper.error());
  if (auto end = encapsulated_fields.expect_end(); !end) return unreadable(end.error());
  DerReader econtent_reader = DerReader::contents_of(*econtent_wrapper);
  auto econtent = econtent_reader.read(tags::octet_string);
  if (!econtent) return unreadable(econtent.error());
  if (auto end = econtent_reader.expect_end(); !end) return unreadable(end.error());

  auto info = read_tst_info(econtent->content);
  if (!info) return unreadable(info.error());
  // The comparison covers length as well as octets, so a shorter or longer imprint fails too.
  if (!info->sha256 || !std::ranges::equal(info->imprint, imprint))
    return sign_failed("o carimbo do tempo recebido não é o da assinatura (resumo diferente do pedido)");
  // A reply without a nonce is refused like one with another nonce. It ties the token to this
  // request, as an earlier token for the same imprint would pass the test above.
  if (!info->nonce || !std::ranges::equal(*info->nonce, nonce))
    return sign_failed("o carimbo do tempo recebido não responde a este pedido (nonce diferente do pedido)");
  // The whole element, tag and length included, copied exactly as received rather than encoded
  // anew; the copy does not depend on `reply`.
  return Bytes(token->encoding.begin(), token->encoding.end());
}

}  // namespace veltrano::sign
