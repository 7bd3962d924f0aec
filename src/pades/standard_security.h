#pragma once

// PDF's standard security handler, for documents that open with the empty user password: the
// file key, and the per-object encryption of strings and streams (RC4, AES-128, AES-256).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "pades/pdf_object.h"

namespace veltrano::pades {

enum class CryptMethod { kNone, kRc4, kAes128, kAes256 };

class StandardSecurity {
 public:
  // Opens the handler that the trailer's Encrypt dictionary `encrypt` describes, with the empty
  // user password and the first element of the trailer's ID. The error is a text for the user:
  // another handler, a password needed, or a dictionary that cannot be used.
  static std::expected<StandardSecurity, std::string> open(const Dictionary& encrypt, const Object* id);

  CryptMethod string_method() const { return strings_; }
  CryptMethod stream_method() const { return streams_; }
  bool encrypts_metadata() const { return encrypt_metadata_; }
  // The user access permissions (P).
  std::int64_t permissions() const { return permissions_; }

  // The plain bytes of a string or stream of object `id`; nullopt when AES data is damaged.
  std::optional<Bytes> decrypt(ByteView data, ObjectId id, CryptMethod method) const;
  // The encrypted bytes of a string or stream of object `id`; AES gets a fresh random IV.
  Bytes encrypt(ByteView data, ObjectId id, CryptMethod method) const;

 private:
  Bytes object_key(ObjectId id, CryptMethod method) const;
  Bytes without_aes(ByteView data, ObjectId id, CryptMethod method) const;

  Bytes file_key_;
  CryptMethod strings_ = CryptMethod::kNone;
  CryptMethod streams_ = CryptMethod::kNone;
  bool encrypt_metadata_ = true;
  std::int64_t permissions_ = 0;
};

// The permission to add or change annotations and fill in forms, which adding a signature field
// takes (bit 6 of P).
inline constexpr std::int64_t kPermissionAnnotateAndFillForms = 1 << 5;

}  // namespace veltrano::pades
