#include "host/sign_pdf_handler.h"

#include <string>
#include <utility>
#include <vector>

#include "certsource/certificate_summary.h"
#include "certsource/time_text.h"
#include "host/stamp_text.h"
#include "pades/pades_sign.h"
#include "platform/memory_hints.h"
#include "protocol/appearance_decoder.h"
#include "protocol/base64.h"
#include "protocol/json_writer.h"
#include "protocol/response.h"
#include "sign/cms_signature.h"

namespace veltrano {
namespace {

// signing_time at its longest: the clock counts 100 ns, so a fraction has at most seven digits.
constexpr const char* kLongestSigningTime = "2000-01-01T00:00:00.0000001Z";

json::Value signature_info(std::string signer_cn, std::string issuer_cn, std::string serial_number,
                           std::string signing_time) {
  json::Value info = json::Value::object();
  info.set("signer_cn", std::move(signer_cn));
  info.set("issuer_cn", std::move(issuer_cn));
  info.set("serial_number", std::move(serial_number));
  info.set("signing_time", std::move(signing_time));
  info.set("hash_algorithm", "SHA-256");
  return info;
}

// The successful answer: the signed file's Base64, or with update_only the Base64 of the bytes
// that follow the document in it and the signed file's size.
json::Value signed_result(bool update_only, std::string payload_base64, std::size_t signed_size,
                          json::Value info) {
  json::Value result = json::Value::object();
  if (update_only) {
    result.set("signed_update_base64", std::move(payload_base64));
    result.set("signed_pdf_size", json::Value::unsigned_integer(signed_size));
  } else {
    result.set("signed_pdf_base64", std::move(payload_base64));
  }
  result.set("signature_info", std::move(info));
  return result;
}

// The browser would drop an answer longer than kMaxResponseSize and the page would learn nothing:
// such a document is refused before its signature is made. The answer's length is exact but for
// signing_time, which is read after signing and counted at its longest.
Result<void> check_answer_size(const Request& request, std::size_t document_size, std::size_t signed_size,
                               json::Value info_with_longest_time) {
  const std::size_t payload_size = request.update_only ? signed_size - document_size : signed_size;
  const std::size_t answer_size =
      json::json_text_size(success_response(request.id, signed_result(request.update_only, "", signed_size,
                                                                      std::move(info_with_longest_time)))) +
      base64_encoded_size(payload_size);
  if (answer_size <= kMaxResponseSize) return {};
  return fail(kSignFailed,
              "documento grande demais para a resposta ao navegador: o documento assinado teria " +
                  std::to_string(signed_size) + " bytes, e a resposta passaria do limite de " +
                  std::to_string(kMaxResponseSize) + " bytes");
}

}  // namespace

Result<json::Value> handle_sign_pdf(Request request, platform::Platform& platform,
                                    certsource::CertificateSource& certificates) {
  return handle_sign_pdf(std::move(request), platform, certificates,
                         timestamp::system_timestamp_service(platform));
}

Result<json::Value> handle_sign_pdf(Request request, platform::Platform& platform,
                                    certsource::CertificateSource& certificates,
                                    const timestamp::TimestampService& timestamps) {
  if (!request.pdf_base64) return fail(kBadRequest, "pdf_base64 ausente");
  if (!request.thumbprint) return fail(kBadRequest, "thumbprint ausente");
  // A time-stamp nobody could give is refused before anything is read or any key is touched.
  std::optional<std::string> timestamp_server;
  if (request.timestamp) {
    timestamp_server = timestamps.configured_server();
    if (!timestamp_server) return std::unexpected(timestamp::no_server_configured());
  }
  const std::size_t signature_room =
      request.timestamp ? pades::kSigSize + pades::kTimestampTokenRoom : pades::kSigSize;
  // Decoded before the lookup, so that a request with bad Base64 never opens a store. The
  // document is decoded over its own Base64, in the frame's buffer, and the signature's update
  // is then appended in the room after it: one large buffer for the whole request.
  RequestText::Buffer text = std::move(*request.pdf_base64).take_buffer();
  request.pdf_base64.reset();
  std::expected<Bytes, std::string> document =
      base64_decode_in_place(std::move(text.bytes), text.offset, text.size, pades::kSpareCapacityForSigning);
  if (!document) return fail(kBadRequest, "base64 inválido: " + document.error());
  // The rest of the text's room, beyond what the update needs, goes back to the system: signing
  // then needs no more memory than the frame did.
  const std::size_t needed = document->size() + pades::kSpareCapacityForSigning;
  if (document->capacity() > needed)
    platform::discard_pages(document->data() + needed, document->capacity() - needed);
  const std::size_t document_size = document->size();
  // Its errors, like the document's, come before any store is opened.
  std::optional<Appearance> appearance;
  if (request.appearance) {
    auto decoded = decode_appearance(*request.appearance);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    appearance = std::move(*decoded);
  }

  Result<std::unique_ptr<certsource::SigningCertificate>> found =
      certificates.find_by_thumbprint(*request.thumbprint);
  if (!found) return std::unexpected(std::move(found.error()));
  certsource::SigningCertificate& certificate = **found;
  const Bytes certificate_der = certificate.der();
  std::string signer_cn = certificate.simple_name(certstore::NameOf::subject);
  std::string issuer_cn = certificate.simple_name(certstore::NameOf::issuer);
  std::string serial_number = certificate.serial_text();

  // The chain, when asked for, lets a validator without network access build the path; the
  // signed attributes stay the same.
  std::vector<Bytes> chain;
  if (request.include_chain) {
    Result<std::vector<Bytes>> built = certificate.chain();
    if (!built) return std::unexpected(std::move(built.error()));
    chain = std::move(*built);
  }
  sign::SignatureStamper stamp;
  if (timestamp_server) {
    stamp = [&](ByteView signature_value) {
      return timestamp::fetch_signature_timestamp(timestamps, *timestamp_server, signature_value);
    };
  }
  const pades::CmsSigner signer = [&](ByteView der, const pades::DocumentDigest& digest) -> Result<Bytes> {
    auto cms = sign::create_cms_signature(
        der, digest, [&certificate](const sign::Digest& d) { return certificate.sign_digest(d); }, chain,
        stamp);
    // A token larger than its room leaves the document unsigned, never damaged.
    if (cms && stamp && cms->size() > signature_room) {
      return sign_failed(
          "o carimbo do tempo recebido não cabe no espaço reservado à assinatura: a assinatura "
          "com o carimbo teria " +
          std::to_string(cms->size()) + " bytes, o espaço reservado tem " + std::to_string(signature_room) +
          " bytes");
    }
    return cms;
  };
  const pades::SignedSizeCheck check_size = [&](std::size_t signed_size) {
    return check_answer_size(request, document_size, signed_size,
                             signature_info(signer_cn, issuer_cn, serial_number, kLongestSigningTime));
  };
  const platform::FileTime claimed_signing_time = platform.clock.get_system_time_precise_as_file_time();
  if (appearance) {
    // The stamp's date is the instant the signature claims, as the signer's clock shows it.
    const StampFields fields{signer_cn, issuer_cn, serial_number,
                             local_date_text(platform.clock, claimed_signing_time)};
    appearance->text = stamp_text(appearance->text.value_or(std::string(kDefaultStampText)), fields);
  }
  Result<Bytes> signed_pdf =
      pades::pades_sign(std::move(*document), claimed_signing_time, certificate_der, signer, check_size,
                        appearance ? &*appearance : nullptr, signature_room);
  if (!signed_pdf) {
    found->reset();
    return std::unexpected(std::move(signed_pdf.error()));
  }
  // A reading of its own, after the signature was made.
  std::string signing_time = certstore::current_time_text(platform);
  found->reset();

  const ByteView payload = request.update_only ? ByteView(*signed_pdf).subspan(document_size) : *signed_pdf;
  return signed_result(request.update_only, base64_encode(payload), signed_pdf->size(),
                       signature_info(std::move(signer_cn), std::move(issuer_cn), std::move(serial_number),
                                      std::move(signing_time)));
}

}  // namespace veltrano
