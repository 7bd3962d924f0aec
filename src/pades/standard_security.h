#pragma once

// PDF's standard security handler, for documents that open with the empty user password: the
// file key, and the per-object encryption of strings and streams (RC4, AES-128, AES-256).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "pades/pdf_object.h"
#include "pades/read_error.h"

namespace veltrano::pades {

enum class CryptMethod { kNone, kRc4, kAes128, kAes256 };

class StandardSecurity {
 public:
  // Opens the handler that the trailer's Encrypt dictionary `encrypt` describes, with the empty
  // password, tried as the user's and then as the owner's, and the first element of the
  // trailer's ID `id`. Both come with their references already followed: an entry that is null
  // counts as absent. The error is a text for the user: another handler, a password needed, or a
  // dictionary that cannot be used.
  static std::expected<StandardSecurity, std::string> open(const Dictionary& encrypt, const Object* id);

  CryptMethod string_method() const { return strings_; }
  CryptMethod stream_method() const { return streams_; }
  bool encrypts_metadata() const { return encrypt_metadata_; }
  // Whether the empty password is the owner's.
  bool opened_as_owner() const { return owner_; }
  // The access permissions: the user's (P), or every one for the owner.
  std::int64_t permissions() const { return owner_ ? ~std::int64_t{0} : permissions_; }
  // The key length in bits, when the dictionary gave none that the standard allows and the
  // length was found by trying each: the dictionary lacks it.
  std::optional<std::int64_t> found_key_length() const { return found_key_length_; }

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
  bool owner_ = false;
  std::int64_t permissions_ = 0;
  std::optional<std::int64_t> found_key_length_;
};

// The permission to add or change annotations and fill in forms, which adding a signature field
// takes (bit 6 of P).
inline constexpr std::int64_t kPermissionAnnotateAndFillForms = 1 << 5;

}  // namespace veltrano::pades
