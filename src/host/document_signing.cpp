#include "host/document_signing.h"

#include <utility>

#include "certsource/certificate_summary.h"
#include "certsource/time_text.h"
#include "host/stamp_text.h"
#include "pades/pades_sign.h"
#include "platform/memory_hints.h"
#include "protocol/base64.h"
#include "sign/cms_signature.h"

namespace veltrano {
namespace {

// signing_time at its longest: the clock counts 100 ns, so a fraction has at most seven digits.
constexpr const char* kLongestSigningTime = "2000-01-01T00:00:00.0000001Z";

json::Value signature_info(const DocumentSigner& signer, std::string signing_time) {
  json::Value info = json::Value::object();
  info.set("signer_cn", signer.signer_cn);
  info.set("issuer_cn", signer.issuer_cn);
  info.set("serial_number", signer.serial_number);
  info.set("signing_time", std::move(signing_time));
  info.set("hash_algorithm", "SHA-256");
  return info;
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

DocumentOutcome sign_document(platform::Platform& platform, DocumentSigner& signer, Bytes document,
                              std::optional<Appearance> appearance, bool update_only,
                              const AnswerSizeCheck& check_answer_size, KeyAfterSigning key_after_signing) {
  const std::size_t document_size = document.size();
  bool key_failed = false;
  const pades::CmsSigner cms_signer =
      [&signer, &key_failed](ByteView der, const pades::DocumentDigest& digest) -> Result<Bytes> {
    Result<Bytes> cms = sign::create_cms_signature(
        der, digest, [&signer](const sign::Digest& d) { return signer.certificate.sign_digest(d); },
        signer.chain, signer.stamp);
    // A failed time-stamp counts as the signature's failure: in a batch, the server that failed
    // one document is not asked again for each of the others.
    key_failed = !cms.has_value();
    // A token larger than its room leaves the document unsigned, never damaged.
    if (cms && signer.stamp && cms->size() > signer.signature_room) {
      key_failed = true;
      return sign_failed(
          "o carimbo do tempo recebido não cabe no espaço reservado à assinatura: a assinatura "
          "com o carimbo teria " +
          std::to_string(cms->size()) + " bytes, o espaço reservado tem " +
          std::to_string(signer.signature_room) + " bytes");
    }
    return cms;
  };
  const pades::SignedSizeCheck check_size = [&](std::size_t signed_size) {
    const std::size_t payload_size = update_only ? signed_size - document_size : signed_size;
    return check_answer_size(
        signed_members(update_only, "", signed_size, signature_info(signer, kLongestSigningTime)),
        base64_encoded_size(payload_size), signed_size);
  };
  const platform::FileTime claimed_signing_time = platform.clock.get_system_time_precise_as_file_time();
  if (appearance) {
    // The stamp's date is the instant the signature claims, as the signer's clock shows it.
    const StampFields fields =
        stamp_fields(signer.der, signer.signer_cn, signer.issuer_cn, signer.serial_number,
                     local_date_text(platform.clock, claimed_signing_time));
    appearance->text = stamp_text(appearance->text.value_or(std::string(kDefaultStampText)), fields);
  }
  Result<Bytes> signed_pdf =
      pades::pades_sign(std::move(document), claimed_signing_time, signer.der, cms_signer, check_size,
                        appearance ? &*appearance : nullptr, signer.signature_room);
  if (key_after_signing == KeyAfterSigning::release) signer.certificate.release_key();
  if (!signed_pdf) return {std::unexpected(std::move(signed_pdf.error())), key_failed};
  // A reading of its own, after the signature was made.
  std::string signing_time = certsource::current_time_text(platform);

  const ByteView payload = update_only ? ByteView(*signed_pdf).subspan(document_size) : *signed_pdf;
  return {signed_members(update_only, base64_encode(payload), signed_pdf->size(),
                         signature_info(signer, std::move(signing_time))),
          false};
}

}  // namespace veltrano
