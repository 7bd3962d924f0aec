#include "pades/standard_security.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "pades/rc4.h"
#include "platform/crypto.h"

namespace veltrano::pades {
namespace {

using platform::DigestAlgorithm;

constexpr std::array<std::uint8_t, 32> kPasswordPadding{
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

const std::string kInvalid = "dicionário de criptografia do PDF inválido";
const std::string kPasswordNeeded =
    "PDF protegido por senha: o assinador não pode pedir a senha para abri-lo";

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

bool is_aes(CryptMethod method) { return method == CryptMethod::kAes128 || method == CryptMethod::kAes256; }

Bytes md5(ByteView bytes) { return platform::digest(DigestAlgorithm::md5, bytes); }

// The bytes of the entry `key` when it is a string, and the name when it is a name.
std::optional<Bytes> string_entry(const Dictionary& dictionary, std::string_view key) {
  const auto value = value_as<String>(dictionary.find(key));
  if (!value) return std::nullopt;
  return to_bytes(value->bytes);
}
std::optional<std::string> name_entry(const Dictionary& dictionary, std::string_view key) {
  const auto value = value_as<Name>(dictionary.find(key));
  if (!value) return std::nullopt;
  return value->bytes;
}

// The method of the crypt filter `filter_name` in CF; Identity is no encryption.
std::optional<CryptMethod> crypt_filter_method(const Dictionary& encrypt, const std::string& filter_name) {
  if (filter_name == "Identity") return CryptMethod::kNone;
  const auto filters = value_as<Dictionary>(encrypt.find("CF"));
  if (!filters) return std::nullopt;
  const auto filter = value_as<Dictionary>(filters->find(filter_name));
  if (!filter) return std::nullopt;
  const std::string method = name_entry(*filter, "CFM").value_or("None");
  if (method == "None") return CryptMethod::kNone;
  if (method == "V2") return CryptMethod::kRc4;
  if (method == "AESV2") return CryptMethod::kAes128;
  if (method == "AESV3") return CryptMethod::kAes256;
  return std::nullopt;
}

// What revisions 2 to 4 derive their keys from, besides the password.
struct Rc4KeyInputs {
  int revision = 0;
  Bytes o;  // its first 32 bytes
  Bytes u;
  std::uint32_t permissions = 0;
  Bytes first_id;
  bool encrypt_metadata = true;
};

// The empty password, padded to 32 bytes.
Bytes padded_empty_password() { return Bytes(kPasswordPadding.begin(), kPasswordPadding.end()); }

// The file key of `key_size` bytes for a user password padded to 32 bytes: the digest of the
// password, O, P, the first ID and, when metadata stays in the clear, four 0xFF bytes; revision 3
// and later digest it 50 times more.
Bytes rc4_file_key(ByteView padded_password, const Rc4KeyInputs& inputs, std::size_t key_size) {
  Bytes seed(padded_password.begin(), padded_password.end());
  append(seed, inputs.o);
  for (int shift = 0; shift < 32; shift += 8)
    seed.push_back(static_cast<std::uint8_t>(inputs.permissions >> shift));
  append(seed, inputs.first_id);
  if (inputs.revision >= 4 && !inputs.encrypt_metadata) seed.insert(seed.end(), 4, 0xFF);
  Bytes key = md5(seed);
  if (inputs.revision >= 3) {
    for (int round = 0; round < 50; ++round) key = md5(ByteView(key).first(key_size));
  }
  key.resize(key_size);
  return key;
}

// RC4 over `data` with `key` XORed with each round number from `first` to `last`, counting up
// or down: revision 3 and later encrypt twenty times this way, and decrypt O the other way round.
Bytes rc4_rounds(ByteView key, Bytes data, int first, int last) {
  const int step = first <= last ? 1 : -1;
  for (int round = first;; round += step) {
    Bytes round_key(key.begin(), key.end());
    for (std::uint8_t& byte : round_key) byte ^= static_cast<std::uint8_t>(round);
    data = rc4(round_key, data);
    if (round == last) return data;
  }
}

// Whether `key` is the file key, by the user key it gives, compared with U: revision 2 encrypts
// the padding alone and compares all 32 bytes; later ones digest it with the ID, encrypt twenty
// times and compare the first 16.
bool user_key_matches(ByteView key, const Rc4KeyInputs& inputs) {
  const ByteView u = inputs.u;
  if (inputs.revision == 2) {
    const Bytes computed = rc4(key, kPasswordPadding);
    return u.size() >= 32 && std::equal(computed.begin(), computed.end(), u.begin());
  }
  Bytes seed = padded_empty_password();
  append(seed, inputs.first_id);
  const Bytes value = rc4_rounds(key, md5(seed), 0, 19);
  return u.size() >= 16 && std::equal(value.begin(), value.begin() + 16, u.begin());
}

// The file key that the empty user password opens, if it does.
std::optional<Bytes> rc4_user_key(const Rc4KeyInputs& inputs, std::size_t key_size) {
  Bytes key = rc4_file_key(padded_empty_password(), inputs, key_size);
  if (!user_key_matches(key, inputs)) return std::nullopt;
  return key;
}

// The digest that the key of the empty owner password is the start of: MD5 of the padded
// password, digested 50 times more from revision 3 on.
Bytes rc4_owner_digest(int revision) {
  Bytes digest = md5(padded_empty_password());
  if (revision >= 3) {
    for (int round = 0; round < 50; ++round) digest = md5(digest);
  }
  return digest;
}

// The file key that the empty owner password opens, if it does: O decrypted with the key of the
// owner password (the first `key_size` bytes of `owner_digest`) is the padded user password,
// which must then open the file.
std::optional<Bytes> rc4_owner_key(const Rc4KeyInputs& inputs, ByteView owner_digest, std::size_t key_size) {
  const ByteView owner_key = owner_digest.first(key_size);
  const Bytes user_password =
      inputs.revision == 2 ? rc4(owner_key, inputs.o) : rc4_rounds(owner_key, inputs.o, 19, 0);
  Bytes key = rc4_file_key(user_password, inputs, key_size);
  if (!user_key_matches(key, inputs)) return std::nullopt;
  return key;
}

// The hash of revision 6 (ISO 32000-2, 7.6.4.3.4) for the empty password; `user_key` is the
// first 48 bytes of U when the owner password is hashed, else empty.
Bytes revision6_hash(ByteView salt, ByteView user_key) {
  Bytes input(salt.begin(), salt.end());
  append(input, user_key);
  Bytes k = platform::digest(DigestAlgorithm::sha256, input);
  for (int round = 0;; ++round) {
    Bytes block = k;
    append(block, user_key);
    Bytes k1;
    k1.reserve(64 * block.size());
    for (int i = 0; i < 64; ++i) append(k1, block);
    const Bytes e = platform::aes_cbc_encrypt(ByteView(k).first(16), ByteView(k).subspan(16, 16), k1);
    if (e.empty()) return {};
    unsigned sum = 0;
    for (std::size_t i = 0; i < 16; ++i) sum += e[i];
    static constexpr DigestAlgorithm kNext[] = {DigestAlgorithm::sha256, DigestAlgorithm::sha384,
                                                DigestAlgorithm::sha512};
    k = platform::digest(kNext[sum % 3], e);
    // At least 64 rounds, then on until E's last byte is at most the count of rounds done - 32.
    if (round + 1 >= 64 && e.back() <= round + 1 - 32) break;
  }
  k.resize(32);
  return k;
}

// Revisions 5 and 6: the empty password's validation hash must match the first 32 bytes of
// `hashed` (U, or O for the owner), and its key hash unwraps `wrapped` (UE, or OE) into the file
// key. The owner's hashes take in the first 48 bytes of U as well.
std::optional<Bytes> aes256_file_key(int revision, ByteView hashed, ByteView wrapped, ByteView user_key) {
  if (hashed.size() < 48 || wrapped.size() < 32) return std::nullopt;
  auto hash = [revision, user_key](ByteView salt) {
    if (revision == 6) return revision6_hash(salt, user_key);
    Bytes input(salt.begin(), salt.end());
    append(input, user_key);
    return platform::digest(DigestAlgorithm::sha256, input);
  };
  const Bytes validation = hash(hashed.subspan(32, 8));
  if (validation.size() < 32 || !std::equal(validation.begin(), validation.begin() + 32, hashed.begin())) {
    return std::nullopt;
  }
  const Bytes intermediate = hash(hashed.subspan(40, 8));
  const std::array<std::uint8_t, 16> zero_iv{};
  Bytes key = platform::aes_cbc_decrypt(ByteView(intermediate).first(32), zero_iv, wrapped.first(32));
  if (key.size() != 32) return std::nullopt;
  return key;
}

// The key lengths, in bytes, to try. Revision 2 has 40-bit keys. At V 2 a Length that is missing
// or not one the standard allows (40 to 128 bits in steps of 8) leaves every allowed length to
// try, 128 bits first as other readers assume; the user key check tells the right one, and a
// length that no check confirms is never used.
std::optional<std::vector<std::size_t>> rc4_key_sizes(std::int64_t revision, std::int64_t version,
                                                      std::optional<std::int64_t> length) {
  if (revision == 2) return std::vector<std::size_t>{5};
  const auto allowed = [](std::int64_t bits) { return bits >= 40 && bits <= 128 && bits % 8 == 0; };
  const std::int64_t bits = length.value_or(version == 4 ? 128 : 40);
  if (version == 2 && (!length || !allowed(*length))) {
    std::vector<std::size_t> sizes{16};
    for (std::size_t size = 5; size < 16; ++size) sizes.push_back(size);
    return sizes;
  }
  if (!allowed(bits)) return std::nullopt;
  return std::vector<std::size_t>{static_cast<std::size_t>(bits / 8)};
}

}  // namespace

std::expected<StandardSecurity, std::string> StandardSecurity::open(const Dictionary& encrypt,
                                                                    const Object* id) {
  const std::string filter = name_entry(encrypt, "Filter").value_or("");
  if (filter != "Standard") {
    return std::unexpected("PDF protegido por um tratamento de segurança não suportado (" +
                           (filter.empty() ? std::string("sem Filter") : filter) + ")");
  }
  const auto version = value_as<std::int64_t>(encrypt.find("V"));
  const auto revision = value_as<std::int64_t>(encrypt.find("R"));
  const auto o = string_entry(encrypt, "O");
  const auto u = string_entry(encrypt, "U");
  const auto permissions = value_as<std::int64_t>(encrypt.find("P"));
  if (!version || !revision || !o || !u || !permissions || *revision < 2 || *revision > 6) {
    return std::unexpected(kInvalid);
  }

  StandardSecurity security;
  security.permissions_ = *permissions;
  if (const auto metadata = value_as<bool>(encrypt.find("EncryptMetadata")))
    security.encrypt_metadata_ = *metadata;
  if (*version == 1 || *version == 2) {
    security.strings_ = security.streams_ = CryptMethod::kRc4;
  } else if (*version == 4 || *version == 5) {
    const auto strings = crypt_filter_method(encrypt, name_entry(encrypt, "StrF").value_or("Identity"));
    const auto streams = crypt_filter_method(encrypt, name_entry(encrypt, "StmF").value_or("Identity"));
    if (!strings || !streams) return std::unexpected(kInvalid);
    security.strings_ = *strings;
    security.streams_ = *streams;
  } else {
    return std::unexpected(kInvalid);
  }

  // The empty password is tried as the user's and as the owner's; when it is the owner's, the
  // owner may do everything.
  if (*revision >= 5) {
    const auto ue = string_entry(encrypt, "UE");
    if (!ue) return std::unexpected(kInvalid);
    const int aes_revision = static_cast<int>(*revision);
    auto user_key = aes256_file_key(aes_revision, *u, *ue, {});
    const auto oe = string_entry(encrypt, "OE");
    auto owner_key =
        oe && u->size() >= 48 ? aes256_file_key(aes_revision, *o, *oe, ByteView(*u).first(48)) : std::nullopt;
    if (!user_key && !owner_key) return std::unexpected(kPasswordNeeded);
    security.owner_ = owner_key.has_value();
    security.file_key_ = std::move(user_key ? *user_key : *owner_key);
    return security;
  }

  const Array* id_array = id != nullptr ? id->get_if<Array>() : nullptr;
  const String* first_id_string =
      id_array != nullptr && !id_array->empty() ? id_array->front().get_if<String>() : nullptr;
  if (o->size() < 32) return std::unexpected(kInvalid);
  const Rc4KeyInputs inputs{
      .revision = static_cast<int>(*revision),
      .o = Bytes(o->begin(), o->begin() + 32),
      .u = *u,
      .permissions = static_cast<std::uint32_t>(*permissions),
      .first_id = first_id_string != nullptr ? to_bytes(first_id_string->bytes) : Bytes{},
      .encrypt_metadata = security.encrypt_metadata_,
  };
  const auto key_sizes = rc4_key_sizes(*revision, *version, value_as<std::int64_t>(encrypt.find("Length")));
  if (!key_sizes) return std::unexpected(kInvalid);
  const Bytes owner_digest = rc4_owner_digest(inputs.revision);
  for (const std::size_t key_size : *key_sizes) {
    auto user_key = rc4_user_key(inputs, key_size);
    auto owner_key = rc4_owner_key(inputs, owner_digest, key_size);
    if (!user_key && !owner_key) continue;
    security.owner_ = owner_key.has_value();
    security.file_key_ = std::move(user_key ? *user_key : *owner_key);
    if (key_sizes->size() > 1) security.found_key_length_ = static_cast<std::int64_t>(key_size * 8);
    return security;
  }
  return std::unexpected(kPasswordNeeded);
}

// No encryption, or RC4, which encrypts and decrypts alike.
Bytes StandardSecurity::without_aes(ByteView data, ObjectId id, CryptMethod method) const {
  if (method == CryptMethod::kRc4) return rc4(object_key(id, method), data);
  return Bytes(data.begin(), data.end());
}

Bytes StandardSecurity::object_key(ObjectId id, CryptMethod method) const {
  if (method == CryptMethod::kAes256) return file_key_;
  Bytes seed = file_key_;
  for (int shift = 0; shift < 24; shift += 8) seed.push_back(static_cast<std::uint8_t>(id.number >> shift));
  for (int shift = 0; shift < 16; shift += 8)
    seed.push_back(static_cast<std::uint8_t>(id.generation >> shift));
  if (method == CryptMethod::kAes128) append(seed, to_bytes("sAlT"));
  Bytes key = md5(seed);
  key.resize(std::min<std::size_t>(file_key_.size() + 5, 16));
  return key;
}

std::optional<Bytes> StandardSecurity::decrypt(ByteView data, ObjectId id, CryptMethod method) const {
  if (!is_aes(method)) return without_aes(data, id, method);
  // The IV, then whole blocks whose last one ends in its padding.
  if (data.size() < 32 || data.size() % 16 != 0) return std::nullopt;
  Bytes plain = platform::aes_cbc_decrypt(object_key(id, method), data.first(16), data.subspan(16));
  if (plain.empty()) return std::nullopt;
  const std::uint8_t padding = plain.back();
  if (padding == 0 || padding > 16 ||
      !std::all_of(plain.end() - padding, plain.end(), [padding](std::uint8_t b) { return b == padding; })) {
    return std::nullopt;
  }
  plain.resize(plain.size() - padding);
  return plain;
}

Bytes StandardSecurity::encrypt(ByteView data, ObjectId id, CryptMethod method) const {
  if (!is_aes(method)) return without_aes(data, id, method);
  Bytes padded(data.begin(), data.end());
  const std::size_t padding = 16 - data.size() % 16;
  padded.insert(padded.end(), padding, static_cast<std::uint8_t>(padding));
  Bytes out(16);
  platform::random_bytes(out);
  append(out, platform::aes_cbc_encrypt(object_key(id, method), ByteView(out).first(16), padded));
  return out;
}

}  // namespace veltrano::pades
