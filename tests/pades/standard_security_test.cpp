#include "pades/standard_security.h"

#include <gtest/gtest.h>

#include <string>

#include "pades/rc4.h"
#include "pades/signature_field.h"
#include "support/fixtures.h"
#include "support/pdf_builder.h"

namespace veltrano::pades {
namespace {

using testing::PdfBuilder;
using testing::read_fixture;
using testing::to_bytes;

Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST(Rc4, KnownVectors) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
  };
  for (const auto& [key, plain, cipher] : cases) {
    EXPECT_EQ(rc4(to_bytes(key), to_bytes(plain)), from_hex(cipher)) << key;
    EXPECT_EQ(rc4(to_bytes(key), from_hex(cipher)), to_bytes(plain)) << key;
  }
}

Bytes encrypted_fixture(const std::string& name) { return read_fixture("encrypted/" + name); }

// Each strength opens with the empty password, and the rewritten catalog and page were read in
// the clear: their strings decrypted.
TEST(EncryptedDocument, OpensWithTheEmptyPasswordAndReadsInTheClear) {
  for (const char* name : {"rc4_40.pdf", "rc4_128.pdf", "rc4_128_clear_metadata.pdf", "aes_128.pdf",
                           "aes_256.pdf", "aes_256_r5.pdf", "aes_256_object_streams.pdf"}) {
    auto update = prepare_signature_field(encrypted_fixture(name), testing::kSigningTime);
    ASSERT_TRUE(update.has_value()) << name << ": " << update.error().message;
    ASSERT_NE(update->previous.security(), nullptr) << name;
    const Object* root = update->trailer.find("Root");
    ASSERT_NE(root, nullptr) << name;
    auto catalog = update->previous.resolve(*root);
    ASSERT_TRUE(catalog.has_value()) << name;
    const Object* language = catalog->get_if<Dictionary>()->find("Lang");
    ASSERT_NE(language, nullptr) << name;
    EXPECT_EQ(language->get_if<String>()->bytes, "pt-BR") << name;
    // The update keeps Encrypt and ID as they were.
    EXPECT_EQ(*update->trailer.find("Encrypt"), *update->previous.trailer().find("Encrypt")) << name;
    EXPECT_EQ(*update->trailer.find("ID"), *update->previous.trailer().find("ID")) << name;
  }
}

// Documents other readers open with the empty password although they bend the rules: an
// encryption dictionary whose CF and crypt filter are indirect objects, a Length that is
// misspelled at V 2, and owner passwords that are empty while the user password is not. The
// empty password opens these as the owner, who may do everything, although P forbids
// annotations.
TEST(EncryptedDocument, OpensWhatOtherReadersOpenWithTheEmptyPassword) {
  struct Case {
    const char* file;
    CryptMethod method;
    bool owner;
  };
  const Case cases[] = {
      {"cf_indirect.pdf", CryptMethod::kAes128, false},
      {"rc4_128_length_misspelled.pdf", CryptMethod::kRc4, false},
      {"aes_256_empty_owner.pdf", CryptMethod::kAes256, true},
      {"aes_256_r5_empty_owner.pdf", CryptMethod::kAes256, true},
      {"rc4_128_empty_owner.pdf", CryptMethod::kRc4, true},
      {"rc4_40_empty_owner.pdf", CryptMethod::kRc4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto update = prepare_signature_field(encrypted_fixture(c.file), testing::kSigningTime);
    ASSERT_TRUE(update.has_value()) << update.error().message;
    const StandardSecurity* security = update->previous.security();
    ASSERT_NE(security, nullptr);
    EXPECT_EQ(security->stream_method(), c.method);
    EXPECT_EQ(security->opened_as_owner(), c.owner);
    auto catalog = update->previous.resolve(*update->trailer.find("Root"));
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(catalog->get_if<Dictionary>()->find("Lang")->get_if<String>()->bytes, "pt-BR");
  }
}

// The length found is written into a new revision of the encryption dictionary, left in the
// clear, so that readers that assume 40 bits (poppler, MuPDF) open the signed document too.
// Documents whose dictionary gives the length get only the five objects.
TEST(EncryptedDocument, AKeyLengthFoundByTrialIsWrittenIntoTheUpdate) {
  auto update =
      prepare_signature_field(encrypted_fixture("rc4_128_length_misspelled.pdf"), testing::kSigningTime);
  ASSERT_TRUE(update.has_value()) << update.error().message;
  EXPECT_EQ(update->previous.security()->found_key_length(), 128);
  const Reference encrypt = *update->trailer.find("Encrypt")->get_if<Reference>();
  const auto rewritten = update->objects.find(object_id(encrypt));
  ASSERT_NE(rewritten, update->objects.end());
  auto original = update->previous.get_object(object_id(encrypt));
  ASSERT_TRUE(original.has_value());
  Dictionary expected = *original->get_if<Dictionary>();
  expected.set("Length", Object(128));
  EXPECT_EQ(rewritten->second, Object(expected));
  EXPECT_EQ(update->objects.size(), 6u);

  for (const char* name : {"rc4_128.pdf", "cf_indirect.pdf", "rc4_40_empty_owner.pdf"}) {
    auto other = prepare_signature_field(encrypted_fixture(name), testing::kSigningTime);
    ASSERT_TRUE(other.has_value()) << name;
    EXPECT_EQ(other->previous.security()->found_key_length(), std::nullopt) << name;
    EXPECT_EQ(other->objects.size(), 5u) << name;
  }
}

// The same with the encryption dictionary written directly into the trailer: the update's
// trailer gets the length, and no object is rewritten.
TEST(EncryptedDocument, AKeyLengthFoundByTrialIsWrittenIntoADirectEncryptDictionary) {
  std::string text = testing::to_string(encrypted_fixture("rc4_128_length_misspelled.pdf"));
  const std::size_t object = text.find("\n7 0 obj");
  ASSERT_NE(object, std::string::npos);
  const std::size_t start = text.find("<<", object);
  const std::size_t end = text.find("endobj", start);
  ASSERT_NE(end, std::string::npos);
  std::string dictionary = text.substr(start, end - start);
  dictionary.erase(dictionary.find_last_not_of(" \r\n") + 1);
  // Behind the cross-reference table: no offset moves.
  const std::size_t entry = text.find("/Encrypt 7 0 R", text.rfind("trailer"));
  ASSERT_NE(entry, std::string::npos);
  text.replace(entry, 14, "/Encrypt " + dictionary);

  auto update = prepare_signature_field(to_bytes(text), testing::kSigningTime);
  ASSERT_TRUE(update.has_value()) << update.error().message;
  EXPECT_EQ(update->previous.security()->found_key_length(), 128);
  const Object* encrypt = update->trailer.find("Encrypt");
  ASSERT_NE(encrypt, nullptr);
  ASSERT_TRUE(encrypt->is<Dictionary>());
  Dictionary expected = *update->previous.trailer().find("Encrypt")->get_if<Dictionary>();
  EXPECT_EQ(expected.find("Length"), nullptr);
  expected.set("Length", Object(128));
  EXPECT_EQ(*encrypt, Object(expected));
  EXPECT_EQ(update->objects.size(), 5u);
  auto catalog = update->previous.resolve(*update->trailer.find("Root"));
  ASSERT_TRUE(catalog.has_value());
  EXPECT_EQ(catalog->get_if<Dictionary>()->find("Lang")->get_if<String>()->bytes, "pt-BR");
}

// An Encrypt entry that refers to a null object is the same as none; one that refers to no
// object at all cannot be read.
TEST(EncryptedDocument, AnIndirectEncryptThatIsNullMeansNoEncryption) {
  PdfBuilder builder;
  builder.object(1, "<</Type/Catalog/Pages 2 0 R/Lang(pt-BR)>>")
      .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
      .object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>")
      .object(4, "null");
  const Bytes document = builder.finish_with_table("<</Root 1 0 R/Encrypt 4 0 R>>");
  auto update = prepare_signature_field(document, testing::kSigningTime);
  ASSERT_TRUE(update.has_value()) << update.error().message;
  EXPECT_EQ(update->previous.security(), nullptr);
  EXPECT_EQ(update->objects.size(), 5u);
  auto catalog = update->objects.find(ObjectId{1, 0});
  ASSERT_NE(catalog, update->objects.end());
  EXPECT_EQ(catalog->second.get_if<Dictionary>()->find("Lang")->get_if<String>()->bytes, "pt-BR");

  std::string missing = testing::to_string(document);
  missing.replace(missing.rfind("/Encrypt 4 0 R"), 14, "/Encrypt 9 0 R");
  auto refused = prepare_signature_field(to_bytes(missing), testing::kSigningTime);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (HostError{kSignFailed, "dicionário de criptografia do PDF inválido"}));
}

// A key length is used only when the user key it gives matches U: with U damaged none does.
TEST(EncryptedDocument, WithoutAValidLengthOnlyAConfirmedKeyLengthIsUsed) {
  Bytes document = encrypted_fixture("rc4_128_length_misspelled.pdf");
  const std::string text = testing::to_string(document);
  const std::size_t u = text.find("/U <");
  ASSERT_NE(u, std::string::npos);
  document[u + 4] = document[u + 4] == '0' ? '1' : '0';
  auto update = prepare_signature_field(document, testing::kSigningTime);
  ASSERT_FALSE(update.has_value());
  EXPECT_EQ(
      update.error(),
      (HostError{kSignFailed, "PDF protegido por senha: o assinador não pode pedir a senha para abri-lo"}));
}

TEST(EncryptedDocument, AStringEncryptedForAnObjectDecryptsForItOnly) {
  auto update = prepare_signature_field(encrypted_fixture("aes_128.pdf"), testing::kSigningTime);
  ASSERT_TRUE(update.has_value()) << update.error().message;
  const StandardSecurity& security = *update->previous.security();
  for (const CryptMethod method : {CryptMethod::kRc4, CryptMethod::kAes128, CryptMethod::kAes256}) {
    const Bytes plain = to_bytes("Signature1");
    const Bytes encrypted = security.encrypt(plain, ObjectId{7, 0}, method);
    EXPECT_NE(encrypted, plain);
    EXPECT_EQ(security.decrypt(encrypted, ObjectId{7, 0}, method), plain);
    if (method != CryptMethod::kAes256) {
      EXPECT_NE(security.decrypt(encrypted, ObjectId{8, 0}, method), plain);  // AES-256 has one key
    }
  }
  // Two encryptions of one AES string differ in their random IV.
  EXPECT_NE(security.encrypt(to_bytes("x"), ObjectId{7, 0}, CryptMethod::kAes128),
            security.encrypt(to_bytes("x"), ObjectId{7, 0}, CryptMethod::kAes128));
  EXPECT_EQ(security.decrypt(Bytes(31, 0), ObjectId{7, 0}, CryptMethod::kAes128), std::nullopt);
}

TEST(EncryptedDocument, RefusalsSayWhy) {
  PdfBuilder public_key;
  public_key.object(1, "<</Type/Catalog/Pages 2 0 R>>")
      .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
      .object(3, "<</Type/Page/Parent 2 0 R>>")
      .object(4, "<</Filter/Adobe.PubSec/SubFilter/adbe.pkcs7.s5/V 4/R 4>>");
  const std::pair<Bytes, const char*> cases[] = {
      {encrypted_fixture("user_password.pdf"),
       "PDF protegido por senha: o assinador não pode pedir a senha para abri-lo"},
      {encrypted_fixture("no_annotations.pdf"),
       "as permissões do PDF não permitem adicionar uma assinatura (anotar e preencher formulários)"},
      {public_key.finish_with_table("<</Root 1 0 R/Encrypt 4 0 R>>"),
       "PDF protegido por um tratamento de segurança não suportado (Adobe.PubSec)"},
  };
  for (const auto& [input, message] : cases) {
    auto update = prepare_signature_field(input, testing::kSigningTime);
    ASSERT_FALSE(update.has_value()) << message;
    EXPECT_EQ(update.error(), (HostError{kSignFailed, message}));
  }
}

}  // namespace
}  // namespace veltrano::pades
