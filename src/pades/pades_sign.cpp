/*
 * Signs a PDF in two phases. prepare_signature has the update written with a placeholder for the
 * signature, fills in the ByteRange and digests the bytes outside the placeholder; embed_signature
 * then writes the CMS into that gap as hex. pades_sign runs both around the call to the signer and
 * has the result checked before returning it. Once the writer is done the output's length stays
 * fixed, which keeps the byte range true.
 */
#include "pades/pades_sign.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "pades/incremental_update.h"
#include "pades/page_tree.h"
#include "pades/signature_field.h"
#include "platform/sha256.h"

namespace veltrano::pades {

namespace {

// As the writer writes the placeholder array [0 9999999999 9999999999 9999999999].
constexpr std::string_view kByteRangePlaceholderText = "[0 9999999999 9999999999 9999999999]";

// "0 P E L-E" with the three numbers as ten digits each: as long as the placeholder's numbers.
std::string byte_range_text(std::size_t before, std::size_t after, std::size_t rest) {
  // 1000, 61002 and 500 give "0 0000001000 0000061002 0000000500", 34 characters. A number of more
  // than ten digits makes the text longer, which the caller detects by its size.
  char text[64];
  std::snprintf(text, sizeof text, "0 %010llu %010llu %010llu", static_cast<unsigned long long>(before),
                static_cast<unsigned long long>(after), static_cast<unsigned long long>(rest));
  return text;
}

// The first test keeps the subtraction in the second from wrapping around when `at` lies past the
// end.
bool holds_at(ByteView bytes, std::size_t at, std::string_view text) {
  return at <= bytes.size() && text.size() <= bytes.size() - at &&
         std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

}  // namespace

Result<PreparedSignature> prepare_signature(Bytes document, platform::FileTime signing_time,
                                            const Appearance* appearance, std::size_t signature_room,
                                            const SignatureOptions& options) {
  auto update =
      prepare_signature_field(std::move(document), signing_time, appearance, signature_room, options);
  if (!update) return std::unexpected(update.error());
  PreparedSignature prepared;
  // Whatever is needed from the update is copied out here, the page count included, because
  // write_update below takes it over and destroys `previous`.
  prepared.layout.offset_base = update->offset_base;
  prepared.layout.cross_reference_kind = update->cross_reference_kind;
  prepared.layout.signature_room = signature_room;
  prepared.layout.lists_input_objects = update->listed != nullptr;
  prepared.stamp_page = update->stamp_page;
  if (update->signature) prepared.layout.signature = *update->signature;
  prepared.layout.filled_field = update->filled_field;
  if (const Object* root = update->trailer.find("Root"); root != nullptr && root->is<Reference>())
    prepared.layout.root = object_id(*root->get_if<Reference>());
  if (const Object* prev = update->trailer.find("Prev"); prev != nullptr && prev->is<std::int64_t>())
    prepared.layout.prev = *prev->get_if<std::int64_t>();
  if (const Object* root = update->previous.trailer().find("Root"); root != nullptr) {
    if (auto catalog = update->previous.resolve(*root); catalog && catalog->is<Dictionary>())
      prepared.page_count = declared_page_count(update->previous, *catalog->get_if<Dictionary>());
  }

  auto written = write_update(std::move(*update));
  if (!written) return std::unexpected(written.error());
  prepared.layout.update_start = written->update_start;
  Bytes& output = written->output;
  const std::size_t length = output.size();

  const std::size_t open = written->contents_at;
  if (open == std::string::npos) return sign_failed("/Contents não encontrado");
  if (open >= length || output[open] != '<')
    return sign_failed("layout inesperado do /Contents (esperava '<')");
  // Two hex digits for each reserved byte plus '<' and '>'. With room for 4 bytes and `open` at
  // 1000, the gap is 10 bytes long and the second range starts at 1010.
  const std::size_t placeholder_size = 2 * signature_room + 2;
  if (placeholder_size > length - open) return sign_failed("ByteRange fora do arquivo");
  const std::size_t close_end = open + placeholder_size;

  const std::size_t range_at = written->byte_range_at;
  if (range_at == std::string::npos) return sign_failed("/ByteRange não encontrado");
  if (!holds_at(output, range_at, kByteRangePlaceholderText))
    return sign_failed("'[' do ByteRange não encontrado");
  const std::string range = byte_range_text(open, close_end, length - close_end);
  if (range.size() != kByteRangePlaceholderText.size() - 2)
    return sign_failed("ByteRange overflow ao reescrever");
  // Overwrites only what stands between the brackets, so nothing after it shifts. It must come
  // before hashing, since the signature covers these numbers.
  std::memcpy(output.data() + range_at + 1, range.data(), range.size());

  // One pass over the two ranges, in place; the byte range just written is covered.
  platform::Sha256 hasher;
  hasher.update(ByteView(output).first(open));
  hasher.update(ByteView(output).subspan(close_end));
  prepared.digest = hasher.finish();
  prepared.contents_at = open;
  prepared.output = std::move(output);
  return prepared;
}

Result<Bytes> embed_signature(PreparedSignature prepared, ByteView cms) {
  const std::size_t room = prepared.layout.signature_room;
  // A CMS of exactly `room` bytes still fits, its last digit just before the '>'. A longer one
  // would run over bytes that the digest covers.
  if (cms.size() > room) {
    return sign_failed("CMS (" + std::to_string(cms.size()) +
                       " bytes) maior que o espaço reservado à assinatura (" + std::to_string(room) +
                       " bytes): assine sem incluir a cadeia (include_chain) ou com outro certificado");
  }
  constexpr char kLowerHex[] = "0123456789abcdef";
  Bytes& output = prepared.output;
  // Starts after the '<'. Each byte becomes two digits, 0xA7 giving "a7"; the part of the
  // placeholder that the CMS does not reach keeps what the writer put there.
  std::size_t cursor = prepared.contents_at + 1;
  for (const std::uint8_t byte : cms) {
    output[cursor++] = static_cast<std::uint8_t>(kLowerHex[byte >> 4]);
    output[cursor++] = static_cast<std::uint8_t>(kLowerHex[byte & 0xF]);
  }
  return std::move(output);
}

Result<Bytes> pades_sign(Bytes document, platform::FileTime signing_time, ByteView certificate_der,
                         const CmsSigner& signer, const SignedSizeCheck& check_signed_size,
                         const Appearance* appearance, std::size_t signature_room,
                         const SignatureOptions& options) {
  Result<PreparedSignature> prepared =
      prepare_signature(std::move(document), signing_time, appearance, signature_room, options);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // Runs before the signer, so a document refused for its size is never signed. An empty function
  // skips the check.
  if (check_signed_size) {
    if (auto accepted = check_signed_size(prepared->signed_size()); !accepted)
      return std::unexpected(accepted.error());
  }
  Result<Bytes> cms = signer(certificate_der, prepared->digest);
  if (!cms) return std::unexpected(std::move(cms.error()));
  // Copied because the next call moves `prepared` away, while the check after it still needs the
  // layout.
  const SignedUpdateLayout layout = prepared->layout;
  Result<Bytes> output = embed_signature(std::move(*prepared), *cms);
  if (!output) return output;
  if (auto checked = check_signed_update(*output, layout); !checked) return std::unexpected(checked.error());
  return output;
}

}  // namespace veltrano::pades
