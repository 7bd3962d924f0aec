#include "host/document_signing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "certsource/certificate_summary.h"
#include "certsource/time_text.h"
#include "host/stamp_text.h"
#include "pades/pades_sign.h"
#include "platform/memory_hints.h"
#include "protocol/base64.h"
#include "sign/cms.h"
#include "sign/cms_signature.h"
#include "sign/timestamp_protocol.h"

namespace veltrano {
namespace {

// signing_time at its longest: the clock counts 100 ns, so a fraction has at most seven digits.
constexpr const char* kLongestSigningTime = "2000-01-01T00:00:00.0000001Z";
// A time-stamp's time is always this long (timestamp_token_time).
constexpr const char* kTimestampTimeOfFixedLength = "2000-01-01T00:00:00Z";

// What one signature applied, beyond the signer: the time-stamp's time (when it has one) and the
// stamp's page (when it is visible).
struct Applied {
  bool timestamped = false;
  std::optional<std::string> timestamp_time;
  std::optional<std::int64_t> stamp_page;
};

json::Value optional_text(std::optional<std::string> text) {
  return text ? json::Value(std::move(*text)) : json::Value();
}

json::Value signature_info(const DocumentSigner& signer, std::string signing_time, Applied applied) {
  json::Value info = json::Value::object();
  info.set("signer_cn", signer.signer_cn);
  info.set("issuer_cn", signer.issuer_cn);
  info.set("serial_number", signer.serial_number);
  info.set("signing_time", std::move(signing_time));
  info.set("hash_algorithm", "SHA-256");
  info.set("timestamped", applied.timestamped);
  info.set("timestamp_time", optional_text(std::move(applied.timestamp_time)));
  info.set("chain_included", !signer.chain.empty());
  info.set("stamp_page", applied.stamp_page
                             ? json::Value::unsigned_integer(static_cast<std::uint64_t>(*applied.stamp_page))
                             : json::Value());
  return info;
}

// The member's text checked: at most kMaxSignatureTextLength code points, none a control
// character (C0, DEL or C1), which a reader's signature panel would show as nothing or garbage.
Result<void> check_signature_text(std::string_view member, const std::string& text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (point < 0x20 || (point >= 0x7F && point < 0xA0)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(point));
      return fail(kBadRequest, std::string(member) + " contém um caractere de controle (" + code + ")");
    }
    ++characters;
    i += length;
  }
  if (characters > kMaxSignatureTextLength) {
    return fail(kBadRequest, std::string(member) + " tem " + std::to_string(characters) +
                                 " caracteres; o máximo é " + std::to_string(kMaxSignatureTextLength));
  }
  return {};
}

json::Value signed_members(bool update_only, std::string payload_base64, std::size_t signed_size,
                           json::Value info) {
  json::Value members = json::Value::object();
  if (update_only) {
    members.set("signed_update_base64", std::move(payload_base64));
    members.set("signed_pdf_size", json::Value::unsigned_integer(signed_size));
  } else {
    members.set("signed_pdf_base64", std::move(payload_base64));
  }
  members.set("signature_info", std::move(info));
  return members;
}

}  // namespace

Result<DocumentSigner> document_signer(certsource::SigningCertificate& certificate, bool include_chain) {
  DocumentSigner signer{certificate,
                        certificate.der(),
                        certificate.simple_name(certsource::NameOf::subject),
                        certificate.simple_name(certsource::NameOf::issuer),
                        certificate.serial_text(),
                        {},
                        {},
                        pades::kSigSize};
  // The chain lets a validator without network access build the path; the signed attributes
  // stay the same.
  if (include_chain) {
    Result<std::vector<Bytes>> built = certificate.chain();
    if (!built) return std::unexpected(std::move(built.error()));
    signer.chain = std::move(*built);
  }
  return signer;
}

Result<pades::SignatureOptions> signature_options(std::optional<std::string> field,
                                                  std::optional<std::string> reason,
                                                  std::optional<std::string> location,
                                                  std::optional<std::string> contact_info) {
  if (field && field->empty())
    return fail(kBadRequest, "field vazio: indique o nome completo de um campo de assinatura");
  for (const auto& [member, text] : {std::pair{"reason", &reason}, std::pair{"location", &location},
                                     std::pair{"contact_info", &contact_info}}) {
    if (!*text) continue;
    if (Result<void> checked = check_signature_text(member, **text); !checked)
      return std::unexpected(std::move(checked.error()));
  }
  return pades::SignatureOptions{std::move(field), std::move(reason), std::move(location),
                                 std::move(contact_info)};
}

Result<std::optional<std::string>> timestamp_server_for(bool timestamp_requested,
                                                        const timestamp::TimestampService& timestamps) {
  if (!timestamp_requested) return std::optional<std::string>();
  std::optional<std::string> server = timestamps.configured_server();
  if (!server) return std::unexpected(timestamp::no_server_configured());
  return server;
}

void stamp_signatures(DocumentSigner& signer, const timestamp::TimestampService& timestamps,
                      std::string server) {
  signer.stamp = [&timestamps, server = std::move(server)](ByteView signature_value) {
    return timestamp::fetch_signature_timestamp(timestamps, server, signature_value);
  };
  signer.signature_room = pades::kSigSize + pades::kTimestampTokenRoom;
}

Result<Bytes> decode_document(RequestText text) {
  if (std::optional<DecodedTextStart> start = text.take_decoded_start()) {
    // Its start was decoded as the frame arrived, into a buffer with the room signing needs;
    // the frame holds the few symbols after it.
    Bytes document = std::move(start->bytes);
    std::expected<void, std::string> rest = base64_decode_rest(text.view(), start->symbols, document,
                                                               pades::kSpareCapacityForSigning);
    if (!rest) return fail(kBadRequest, "base64 inválido: " + rest.error());
    return document;
  }
  if (text.holds_frame_alone()) {
    // Decoded over its own Base64, in the frame's buffer, and the signature's update is then
    // appended in the room after it: one large buffer for the whole request.
    RequestText::Buffer buffer = std::move(text).take_buffer();
    std::expected<Bytes, std::string> document = base64_decode_in_place(
        std::move(buffer.bytes), buffer.offset, buffer.size, pades::kSpareCapacityForSigning);
    if (!document) return fail(kBadRequest, "base64 inválido: " + document.error());
    // The rest of the text's room, beyond what the update needs, goes back to the system:
    // signing then needs no more memory than the frame did.
    const std::size_t needed = document->size() + pades::kSpareCapacityForSigning;
    if (document->capacity() > needed)
      platform::discard_pages(document->data() + needed, document->capacity() - needed);
    return std::move(*document);
  }
  // The frame holds other texts still (the documents after this one): the document gets a
  // buffer of its own, and the pages of its text in the frame go back to the system.
  const std::string_view base64 = text.view();
  std::expected<Bytes, std::string> document = base64_decode(base64, pades::kSpareCapacityForSigning);
  // The body is the request's own buffer, and no other text lies in these bytes.
  if (text.in_frame()) platform::discard_pages(const_cast<char*>(base64.data()), base64.size());
  if (!document) return fail(kBadRequest, "base64 inválido: " + document.error());
  return std::move(*document);
}

Result<void> check_signed_document(ByteView signed_pdf, const pades::SignedUpdateLayout& layout,
                                   const pades::DocumentDigest& digest) {
  Result<Bytes> contents = pades::check_signed_update(signed_pdf, layout);
  if (!contents) return std::unexpected(std::move(contents.error()));
  const std::optional<Bytes> message_digest = sign::cms_message_digest(*contents);
  if (!message_digest) return pades::signed_check_failed("a assinatura CMS em /Contents não pôde ser lida");
  if (!std::ranges::equal(*message_digest, digest))
    return pades::signed_check_failed(
        "o message-digest da assinatura CMS difere do resumo do intervalo de bytes");
  return {};
}

namespace {

// The signed document or the error of its signature; `key_failed` as in DocumentOutcome.
struct SignedOutcome {
  Result<Bytes> signed_pdf;
  bool key_failed = false;
  Applied applied = {};
};

// The signature's steps for a prepared document, each one called in turn: the key over the
// signed attributes, the time-stamp, the CMS, the embedding and the read-back.
SignedOutcome sign_prepared(DocumentSigner& signer, pades::PreparedSignature prepared) {
  // A failure from here to the CMS is the signature's own (the key, its token, the time-stamp
  // server), which in a batch the next documents are not asked to repeat.
  Result<sign::CmsToSign> to_sign = sign::prepare_cms(signer.der, prepared.digest, signer.policy_attribute);
  if (!to_sign) return {std::unexpected(std::move(to_sign.error())), true};
  Result<Bytes> signature = signer.certificate.sign_digest(to_sign->attributes_digest);
  if (!signature) return {std::unexpected(std::move(signature.error())), true};
  Bytes token;
  Applied applied{false, std::nullopt, prepared.stamp_page};
  if (signer.stamp) {
    Result<Bytes> stamped = sign::timestamp_token(signer.stamp, *signature);
    if (!stamped) return {std::unexpected(std::move(stamped.error())), true};
    token = std::move(*stamped);
    applied.timestamped = true;
    // Its reply's checks read the token already; a time it did not carry would leave null.
    applied.timestamp_time = sign::timestamp_token_time(token);
  }
  Result<Bytes> cms = sign::assemble_cms(*to_sign, *signature, signer.chain, token);
  if (!cms) return {std::unexpected(std::move(cms.error())), true};
  // A token larger than its room leaves the document unsigned, never damaged.
  if (signer.stamp && cms->size() > signer.signature_room) {
    return {sign_failed("o carimbo do tempo recebido não cabe no espaço reservado à assinatura: a assinatura "
                        "com o carimbo teria " +
                        std::to_string(cms->size()) + " bytes, o espaço reservado tem " +
                        std::to_string(signer.signature_room) + " bytes"),
            true};
  }

  const pades::SignedUpdateLayout layout = prepared.layout;
  const pades::DocumentDigest digest = prepared.digest;
  Result<Bytes> signed_pdf = pades::embed_signature(std::move(prepared), *cms);
  if (!signed_pdf) return {std::unexpected(std::move(signed_pdf.error())), false};
  // Read back before answering: a document nobody could validate is never answered as signed.
  if (Result<void> checked = check_signed_document(*signed_pdf, layout, digest); !checked)
    return {std::unexpected(std::move(checked.error())), false};
  return {std::move(*signed_pdf), false, std::move(applied)};
}

}  // namespace

Result<PolicyAndServer> signature_policy_for(const std::optional<std::string>& policy,
                                             bool timestamp_requested, bool has_reason,
                                             const timestamp::TimestampService& timestamps) {
  std::optional<sign::PolicyKind> kind;
  if (policy) {
    kind = sign::policy_kind_from_name(*policy);
    if (!kind) {
      return fail(kBadRequest,
                  "policy desconhecida: \"" + *policy + "\"; as políticas são \"AD-RB\" e \"AD-RT\"");
    }
    if (has_reason) {
      return fail(kBadRequest, "reason não é permitido com a política " + *policy +
                                   ": as políticas de assinatura da ICP-Brasil proíbem /Reason");
    }
  }
  const bool ad_rt = kind == sign::PolicyKind::ad_rt;
  Result<std::optional<std::string>> server = timestamp_server_for(timestamp_requested || ad_rt, timestamps);
  if (!server && ad_rt) {
    return fail(kBadRequest,
                "a política AD-RT exige o carimbo do tempo da assinatura: " + server.error().message);
  }
  if (!server) return std::unexpected(std::move(server.error()));
  return PolicyAndServer{kind, std::move(*server)};
}

Result<void> apply_signature_policy(DocumentSigner& signer, sign::PolicyKind kind,
                                    platform::Platform& platform) {
  Result<sign::SignaturePolicy> chosen =
      sign::choose_signature_policy(kind, platform.clock.get_system_time_precise_as_file_time());
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  sign::DerResult<Bytes> attribute = sign::encode_signature_policy_attribute(*chosen);
  if (!attribute) return sign_failed("política de assinatura: " + sign::der_error_text(attribute.error()));
  signer.policy_attribute = std::move(*attribute);
  return {};
}

Result<void> check_document_name(const std::string& name, const std::string& member) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if ((byte & 0xC0) != 0x80) ++characters;
    const auto next = [&](std::size_t k) {
      return i + k < name.size() ? static_cast<unsigned char>(name[i + k]) : 0;
    };
    const bool c0_or_delete = byte < 0x20 || byte == 0x7F;
    const bool c1 = byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F;
    // U+202A to U+202E and U+2066 to U+2069: embeddings, overrides and isolates.
    const bool direction = byte == 0xE2 && ((next(1) == 0x80 && next(2) >= 0xAA && next(2) <= 0xAE) ||
                                            (next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9));
    if (c0_or_delete || c1 || direction)
      return fail(kBadRequest, member + ": caractere de controle não permitido");
  }
  if (characters > kMaxDocumentNameLength) {
    return fail(kBadRequest, member + ": mais de " + std::to_string(kMaxDocumentNameLength) + " caracteres");
  }
  return {};
}

Result<PreparedDocument> prepare_document(platform::Platform& platform, DocumentSigner& signer,
                                          Bytes document, std::optional<Appearance> appearance,
                                          bool update_only, const AnswerSizeCheck& check_answer_size,
                                          const pades::SignatureOptions& options) {
  const std::size_t document_size = document.size();
  const platform::FileTime claimed_signing_time = platform.clock.get_system_time_precise_as_file_time();
  if (appearance) {
    // The stamp's date is the instant the signature claims, as the signer's clock shows it.
    const StampFields fields =
        stamp_fields(signer.der, signer.signer_cn, signer.issuer_cn, signer.serial_number,
                     local_date_text(platform.clock, claimed_signing_time));
    appearance->text = stamp_text(appearance->text.value_or(std::string(kDefaultStampText)), fields);
  }
  Result<pades::PreparedSignature> prepared =
      pades::prepare_signature(std::move(document), claimed_signing_time, appearance ? &*appearance : nullptr,
                               signer.signature_room, options);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // Checked before the key is used: an answer the browser would drop is never signed. The
  // signature's summary is counted at its longest.
  const std::size_t signed_size = prepared->signed_size();
  const std::size_t payload_size = update_only ? signed_size - document_size : signed_size;
  const Applied longest{static_cast<bool>(signer.stamp),
                        signer.stamp ? std::optional<std::string>(kTimestampTimeOfFixedLength) : std::nullopt,
                        prepared->stamp_page};
  if (Result<void> fits = check_answer_size(
          signed_members(update_only, "", signed_size, signature_info(signer, kLongestSigningTime, longest)),
          base64_encoded_size(payload_size), signed_size);
      !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  return PreparedDocument{std::move(*prepared), document_size, update_only};
}

DocumentOutcome finish_document(platform::Platform& platform, DocumentSigner& signer,
                                PreparedDocument document, KeyAfterSigning key_after_signing) {
  const std::size_t document_size = document.document_size;
  const bool update_only = document.update_only;
  SignedOutcome outcome = sign_prepared(signer, std::move(document.signature));
  if (key_after_signing == KeyAfterSigning::release) signer.certificate.release_key();
  if (!outcome.signed_pdf)
    return {std::unexpected(std::move(outcome.signed_pdf.error())), outcome.key_failed};
  // A reading of its own, after the signature was made.
  std::string signing_time = certsource::current_time_text(platform);

  const Bytes& signed_pdf = *outcome.signed_pdf;
  const ByteView payload = update_only ? ByteView(signed_pdf).subspan(document_size) : ByteView(signed_pdf);
  return {signed_members(update_only, base64_encode(payload), signed_pdf.size(),
                         signature_info(signer, std::move(signing_time), std::move(outcome.applied))),
          false};
}

}  // namespace veltrano
