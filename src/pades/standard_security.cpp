#include "pades/standard_security.h"

#include <algorithm>
#include <array>

#include "pades/rc4.h"
#include "platform/crypto.h"

namespace veltrano::pades {
namespace {

using platform::DigestAlgorithm;

constexpr std::array<std::uint8_t, 32> kPasswordPadding{
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

const std::string kInvalid = "dicionário de criptografia do PDF inválido";
const std::string kPasswordNeeded = "PDF protegido por senha: o assinador não pode pedir a senha para abri-lo";

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

bool is_aes(CryptMethod method) { return method == CryptMethod::kAes128 || method == CryptMethod::kAes256; }

Bytes md5(ByteView bytes) { return platform::digest(DigestAlgorithm::md5, bytes); }

std::optional<std::int64_t> integer_entry(const Dictionary& dictionary, std::string_view key) {
  const Object* value = dictionary.find(key);
  if (value == nullptr) return std::nullopt;
  if (const auto* integer = value->get_if<std::int64_t>()) return *integer;
  return std::nullopt;
}

std::optional<Bytes> string_entry(const Dictionary& dictionary, std::string_view key) {
  const Object* value = dictionary.find(key);
  const auto* string = value != nullptr ? value->get_if<String>() : nullptr;
  if (string == nullptr) return std::nullopt;
  return to_bytes(string->bytes);
}

std::optional<std::string> name_entry(const Dictionary& dictionary, std::string_view key) {
  const Object* value = dictionary.find(key);
  const auto* name = value != nullptr ? value->get_if<Name>() : nullptr;
  if (name == nullptr) return std::nullopt;
  return name->bytes;
}

// The method of the crypt filter `filter_name` in CF; Identity is no encryption.
std::optional<CryptMethod> crypt_filter_method(const Dictionary& encrypt, const std::string& filter_name) {
  if (filter_name == "Identity") return CryptMethod::kNone;
  const Object* filters = encrypt.find("CF");
  const auto* filters_dictionary = filters != nullptr ? filters->get_if<Dictionary>() : nullptr;
  if (filters_dictionary == nullptr) return std::nullopt;
  const Object* filter = filters_dictionary->find(filter_name);
  const auto* filter_dictionary = filter != nullptr ? filter->get_if<Dictionary>() : nullptr;
  if (filter_dictionary == nullptr) return std::nullopt;
  const std::string method = name_entry(*filter_dictionary, "CFM").value_or("None");
  if (method == "None") return CryptMethod::kNone;
  if (method == "V2") return CryptMethod::kRc4;
  if (method == "AESV2") return CryptMethod::kAes128;
  if (method == "AESV3") return CryptMethod::kAes256;
  return std::nullopt;
}

// The first 16 bytes of the user key that the empty password gives (revisions 2 to 4), compared
// with those of U: revision 2 encrypts the padding alone; later ones digest it with the ID and
// encrypt twenty times.
bool opens_with_empty_password(ByteView key, int revision, ByteView u, ByteView first_id) {
  if (revision == 2) {
    const Bytes computed = rc4(key, kPasswordPadding);
    return u.size() >= 32 && std::equal(computed.begin(), computed.end(), u.begin());
  }
  Bytes seed(kPasswordPadding.begin(), kPasswordPadding.end());
  append(seed, first_id);
  Bytes value = rc4(key, md5(seed));
  for (std::uint8_t round = 1; round <= 19; ++round) {
    Bytes round_key(key.begin(), key.end());
    for (std::uint8_t& byte : round_key) byte ^= round;
    value = rc4(round_key, value);
  }
  return u.size() >= 16 && std::equal(value.begin(), value.begin() + 16, u.begin());
}

// The hash of revision 6 (ISO 32000-2, 7.6.4.3.4) for the empty password and no user key.
Bytes revision6_hash(ByteView salt) {
  Bytes k = platform::digest(DigestAlgorithm::sha256, salt);
  for (int round = 0;; ++round) {
    Bytes k1;
    k1.reserve(64 * k.size());
    for (int i = 0; i < 64; ++i) append(k1, k);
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

// Revisions 5 and 6: the empty password's validation hash must match U, and its key hash
// unwraps UE into the file key.
std::optional<Bytes> aes256_file_key(int revision, ByteView u, ByteView ue) {
  if (u.size() < 48 || ue.size() < 32) return std::nullopt;
  auto hash = [revision](ByteView salt) {
    return revision == 5 ? platform::digest(DigestAlgorithm::sha256, salt) : revision6_hash(salt);
  };
  const Bytes validation = hash(u.subspan(32, 8));
  if (validation.size() < 32 || !std::equal(validation.begin(), validation.begin() + 32, u.begin())) {
    return std::nullopt;
  }
  const Bytes intermediate = hash(u.subspan(40, 8));
  const std::array<std::uint8_t, 16> zero_iv{};
  Bytes key = platform::aes_cbc_decrypt(ByteView(intermediate).first(32), zero_iv, ue.first(32));
  if (key.size() != 32) return std::nullopt;
  return key;
}

}  // namespace

std::expected<StandardSecurity, std::string> StandardSecurity::open(const Dictionary& encrypt, const Object* id) {
  const std::string filter = name_entry(encrypt, "Filter").value_or("");
  if (filter != "Standard") {
    return std::unexpected("PDF protegido por um tratamento de segurança não suportado (" +
                           (filter.empty() ? std::string("sem Filter") : filter) + ")");
  }
  const auto version = integer_entry(encrypt, "V");
  const auto revision = integer_entry(encrypt, "R");
  const auto o = string_entry(encrypt, "O");
  const auto u = string_entry(encrypt, "U");
  const auto permissions = integer_entry(encrypt, "P");
  if (!version || !revision || !o || !u || !permissions || *revision < 2 || *revision > 6) {
    return std::unexpected(kInvalid);
  }

  StandardSecurity security;
  security.permissions_ = *permissions;
  if (const Object* metadata = encrypt.find("EncryptMetadata")) {
    if (const auto* flag = metadata->get_if<bool>()) security.encrypt_metadata_ = *flag;
  }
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

  if (*revision >= 5) {
    const auto ue = string_entry(encrypt, "UE");
    if (!ue) return std::unexpected(kInvalid);
    auto key = aes256_file_key(static_cast<int>(*revision), *u, *ue);
    if (!key) return std::unexpected(kPasswordNeeded);
    security.file_key_ = std::move(*key);
    return security;
  }

  // Revisions 2 to 4: the key digests the padded (empty) password, O, P, the first ID and, when
  // metadata stays in the clear, four 0xFF bytes.
  const Array* ids = id != nullptr ? id->get_if<Array>() : nullptr;
  const String* first_id = ids != nullptr && !ids->empty() ? (*ids)[0].get_if<String>() : nullptr;
  const Bytes first_id_bytes = first_id != nullptr ? to_bytes(first_id->bytes) : Bytes{};
  std::size_t key_size = 5;
  if (*revision >= 3) {
    const std::int64_t bits = integer_entry(encrypt, "Length").value_or(*version == 4 ? 128 : 40);
    if (bits < 40 || bits > 128 || bits % 8 != 0) return std::unexpected(kInvalid);
    key_size = static_cast<std::size_t>(bits / 8);
  }
  if (o->size() < 32) return std::unexpected(kInvalid);
  Bytes seed(kPasswordPadding.begin(), kPasswordPadding.end());
  append(seed, ByteView(*o).first(32));
  const auto p = static_cast<std::uint32_t>(*permissions);
  for (int shift = 0; shift < 32; shift += 8) seed.push_back(static_cast<std::uint8_t>(p >> shift));
  append(seed, first_id_bytes);
  if (*revision >= 4 && !security.encrypt_metadata_) seed.insert(seed.end(), 4, 0xFF);
  Bytes key = md5(seed);
  if (*revision >= 3) {
    for (int round = 0; round < 50; ++round) key = md5(ByteView(key).first(key_size));
  }
  key.resize(key_size);
  if (!opens_with_empty_password(key, static_cast<int>(*revision), *u, first_id_bytes)) {
    return std::unexpected(kPasswordNeeded);
  }
  security.file_key_ = std::move(key);
  return security;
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
  for (int shift = 0; shift < 16; shift += 8) seed.push_back(static_cast<std::uint8_t>(id.generation >> shift));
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
