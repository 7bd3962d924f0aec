/*
 * Fills in the two gaps left in a written PDF: the byte range numbers and the hexadecimal
 * signature. It finds the signature's placeholder, works out the ranges on either side, writes
 * them into the file, hashes both ranges and has the signer turn the digest into a CMS. The range
 * must be in place before hashing, while the signature goes into the part the hash leaves out.
 */
#include "pades/embed_signature.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "pades/find_last.h"
#include "pades/signature_field.h"
#include "platform/sha256.h"

namespace veltrano::pades {

namespace {

// "0 P E L-E" with the three numbers as ten digits each: as long as the placeholder text.
std::string byte_range_text(std::size_t before, std::size_t after, std::size_t rest) {
  char text[64];
  std::snprintf(text, sizeof text, "0 %010llu %010llu %010llu", static_cast<unsigned long long>(before),
                static_cast<unsigned long long>(after), static_cast<unsigned long long>(rest));
  return text;
}

}  // namespace

Result<Bytes> embed_signature(Bytes output, ByteView certificate_der, const CmsSigner& signer,
                              std::size_t signature_room) {
  const std::size_t length = output.size();
  // The last occurrence is the signature dictionary's: nothing written after it holds the key.
  const auto contents = find_last(output, "/Contents");
  if (!contents) return sign_failed("/Contents não encontrado");
  // Nine is the length of "/Contents"; after the loop `open` should be on the '<'.
  std::size_t open = *contents + 9;
  while (open < length && output[open] == ' ') ++open;
  if (open >= length || output[open] != '<')
    return sign_failed("layout inesperado do /Contents (esperava '<')");
  // Two hex digits for each byte plus the angle brackets: room for 4 bytes takes 10 characters.
  const std::size_t placeholder_size = 2 * signature_room + 2;
  // Compared by subtraction, which can't wrap because `open` is below `length` here.
  if (placeholder_size > length - open) return sign_failed("ByteRange fora do arquivo");
  const std::size_t close_end = open + placeholder_size;

  // With `open` 1000, `close_end` 1010 and a length of 1500, this gives "0 0000001000 0000001010
  // 0000000490".
  const std::string range = byte_range_text(open, close_end, length - close_end);
  const auto byte_range = find_last(output, "/ByteRange");
  if (!byte_range) return sign_failed("/ByteRange não encontrado");
  const auto bracket =
      std::find(output.begin() + static_cast<std::ptrdiff_t>(*byte_range), output.end(), '[');
  if (bracket == output.end()) return sign_failed("'[' do ByteRange não encontrado");
  const auto range_start = static_cast<std::size_t>(bracket - output.begin()) + 1;
  if (range.size() > length - range_start) return sign_failed("ByteRange overflow ao reescrever");
  std::memcpy(output.data() + range_start, range.data(), range.size());

  // One pass over the two ranges, in place; the byte range just written is covered.
  platform::Sha256 hasher;
  hasher.update(ByteView(output).first(open));
  hasher.update(ByteView(output).subspan(close_end));
  const DocumentDigest digest = hasher.finish();

  auto cms = signer(certificate_der, digest);
  if (!cms) return std::unexpected(cms.error());
  // A shorter CMS is accepted and leaves the rest of the placeholder's characters as they were.
  if (cms->size() > signature_room) {
    return sign_failed("CMS (" + std::to_string(cms->size()) + " bytes) maior que o placeholder (" +
                       std::to_string(signature_room) + " bytes) — aumente SIG_SIZE");
  }
  constexpr char kLowerHex[] = "0123456789abcdef";
  // Starts after the '<'; byte 0x3A becomes "3a".
  std::size_t cursor = open + 1;
  for (const std::uint8_t byte : *cms) {
    output[cursor++] = static_cast<std::uint8_t>(kLowerHex[byte >> 4]);
    output[cursor++] = static_cast<std::uint8_t>(kLowerHex[byte & 0xF]);
  }
  return output;
}

}  // namespace veltrano::pades
