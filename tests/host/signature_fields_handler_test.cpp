// signPdf and signPdfBatch with field, reason, location and contact_info, through the decoder
// and the dispatch on the scripted platform: the members' refusals name the member or the field
// and list the empty signature fields, before any key is used (the texts' before any store is
// opened); the accepted texts land in the signature dictionary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "certsource/windows/windows_certificate_source.h"
#include "host/dispatch.h"
#include "protocol/base64.h"
#include "protocol/json_writer.h"
#include "protocol/request_decoder.h"
#include "sign_pdf_fixture.h"
#include "support/pdf_builder.h"

namespace veltrano {
namespace {

using namespace sign_pdf_test;

// The second member of the AcquiredKey that renew() registers.
constexpr std::uint32_t kNcryptKeySpec = 0xFFFFFFFF;
// The tail of the refusals about a field. It gives full names, parent and child joined by a dot,
// and omits “Diretor”: that field is unsigned too, but its lock makes the signer refuse it.
constexpr const char* kEmptyFields = "campos de assinatura vazios: “Contratante”, “Partes.Testemunha”";

// `count` is the number of copies, not of bytes: 256 copies of "ã" are 256 characters but 512
// bytes in UTF-8.
std::string repeated(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

// A test calls renew() first and then sends JSON bodies through run(), directly or by way of
// sign_pdf(). The fake outlives the single request, so its ledger adds up the calls of all
// requests since the last renew().
class SignatureFieldsHandlerTest : public ::testing::Test {
 protected:
  // `members` follow the document's pdf_base64 and the thumbprint in a signPdf request.
  Result<json::Value> sign_pdf(const Bytes& document, const std::string& members) {
    // `members` is pasted right after the closing quote of pdf_base64, so it must begin with a
    // comma, as in `,"field":"Nome"`, or be empty.
    return run(R"({"id":"7","action":"signPdf","thumbprint":")" + thumbprint_text() + R"(","pdf_base64":")" +
               base64_encode(document) + "\"" + members + "}");
  }
  Result<json::Value> run(const std::string& body) {
    auto request = decode_request(ByteView(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    // The decoder has to accept every body sent here. The refusals the tests expect therefore come
    // from the dispatch behind it, not from decoding.
    EXPECT_TRUE(request.has_value()) << request.error();
    // The platform and the certificate source are built anew for each request and are gone when it
    // returns, so the ledger a test reads afterwards also covers what their destructors released.
    platform::Platform platform = fake->platform();
    certsource::WindowsCertificateSource certificates(platform);
    return dispatch_request(std::move(*request), platform, certificates);
  }
  // Replacing the fake also discards its ledger, so calls recorded for an earlier case cannot
  // count in the next one.
  void renew() {
    fake = std::make_unique<fake::FakePlatform>();
    add_signing_certificate(*fake, {kCngKey, kNcryptKeySpec, true});
  }
  // The PDF is copied by iterator range, which keeps zero bytes, so text after binary data can
  // still be found. Output that is not base64 gives an empty string, and the searches for expected
  // text then fail.
  static std::string signed_text(const Result<json::Value>& result) {
    const auto pdf = base64_decode(result->as_object().at("signed_pdf_base64").as_string());
    return pdf ? std::string(pdf->begin(), pdf->end()) : std::string();
  }

  // Null until renew() has run, which is why the tests start with it.
  std::unique_ptr<fake::FakePlatform> fake;
};

TEST_F(SignatureFieldsHandlerTest, RefusalsNameTheFieldOrMemberBeforeAnyKeyIsUsed) {
  const Bytes fields = pades::testing::document_with_signature_fields();
  const std::string empty = kEmptyFields;
  struct Case {
    const char* name;
    Bytes document;
    // The part of the request that provokes the refusal, in the form sign_pdf() expects.
    std::string members;
    // The complete message, compared for equality, so a change of wording or in the list of empty
    // fields fails the case.
    std::string message;
    bool store_opened;  // the texts are checked before the certificate is looked up
  };
  const Case cases[] = {
      {"missing field", fields, R"(,"field":"Vendedor")", "campo “Vendedor” não existe; " + empty, true},
      {"a parent, not a field", fields, R"(,"field":"Partes")", "campo “Partes” não existe; " + empty, true},
      {"a partial name alone", fields, R"(,"field":"Testemunha")", "campo “Testemunha” não existe; " + empty,
       true},
      {"text field", fields, R"(,"field":"Nome")", "campo “Nome” não é um campo de assinatura; " + empty,
       true},
      {"locked field", fields, R"(,"field":"Diretor")",
       "o campo “Diretor” tem /Lock, que o assinador não aplica; assine em outro campo ou sem indicar "
       "field; " +
           empty,
       true},
      {"no form at all", test_document(), R"(,"field":"Contratante")",
       "campo “Contratante” não existe; campos de assinatura vazios: nenhum", true},
      {"page with a field", fields, R"(,"field":"Contratante","appearance":{"page":1})",
       "appearance.page e appearance.rect não se usam com field: o carimbo vai na caixa do campo "
       "“Contratante”",
       true},
      {"box with a field", fields, R"(,"field":"Contratante","appearance":{"rect":[10,10,100,40]})",
       "appearance.page e appearance.rect não se usam com field: o carimbo vai na caixa do campo "
       "“Contratante”",
       true},
      {"empty field name", fields, R"(,"field":"")",
       "field vazio: indique o nome completo de um campo de assinatura", false},
      {"reason too long", fields, R"(,"reason":")" + repeated("ã", 256) + "\"",
       "reason tem 256 caracteres; o máximo é 255", false},
      {"line break in the location", fields, R"(,"location":"São\nPaulo")",
       "location contém um caractere de controle (U+000A)", false},
      {"C1 control in the contact", fields, R"(,"contact_info":"a\u0085b")",
       "contact_info contém um caractere de controle (U+0085)", false},
      {"DEL in the reason", fields, R"(,"reason":"a\u007f")",
       "reason contém um caractere de controle (U+007F)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ledger for each case: otherwise a store opened by an earlier case would break the
    // cases that expect none.
    renew();
    const Result<json::Value> result = sign_pdf(c.document, c.members);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, kBadRequest);
    EXPECT_EQ(result.error().message, c.message);
    // The registered key is a CNG key, so a signature made with it would be recorded under this
    // name.
    EXPECT_TRUE(fake->ledger.calls_named({"NCryptSignHash"}).empty());
    // The comparison works both ways: a case marked true must have opened a store, and a case
    // marked false must not have.
    EXPECT_EQ(fake->ledger.calls_named({"CertOpenStore"}).empty(), !c.store_opened);
    // A refusal after the store was opened must still release what was acquired on the way.
    EXPECT_EQ(fake->ledger.unreleased(), std::vector<std::string>{});
  }
}

TEST_F(SignatureFieldsHandlerTest, AcceptedTextsAndFieldReachTheSignatureDictionary) {
  renew();
  // 255 characters of two bytes each are within the limit, which counts characters.
  const std::string longest = repeated("ç", 255);
  // A null appearance is accepted beside `field`; the refusal in the test above concerns a page or
  // a box given together with it.
  const Result<json::Value> result =
      sign_pdf(pades::testing::document_with_signature_fields(),
               R"(,"field":"Partes.Testemunha","reason":")" + longest +
                   R"(","location":"São Paulo","contact_info":"(11) 5555-0100","appearance":null)");
  ASSERT_TRUE(result.has_value()) << result.error().message;
  const std::string text = signed_text(result);
  // PDFDocEncoding, one byte a letter, in literal strings (balanced parentheses stay as they are).
  EXPECT_NE(text.find("/Reason(" + repeated("\347", 255) + ")"), std::string::npos);
  // \343 is the octal escape for the single byte 0xE3, which stands for ã. Both entries are
  // searched as one string, so their order and adjacency are checked too.
  EXPECT_NE(text.find("/Location(S\343o Paulo)/ContactInfo((11) 5555-0100)"), std::string::npos);
  // The field's new revision holds the signature; no field of the update's own.
  EXPECT_NE(text.find("16 0 obj\n<</FT/Sig/T(Testemunha)/Parent 12 0 R/Kids[13 0 R]/V "), std::string::npos);
  EXPECT_EQ(text.find("Signature1"), std::string::npos);
}

// In a batch each document has its own field and texts, and its own refusal.
TEST_F(SignatureFieldsHandlerTest, BatchDocumentsEachWithTheirOwnFieldAndTexts) {
  renew();
  const std::string document = base64_encode(pades::testing::document_with_signature_fields());
  // Four documents under one thumbprint: a named field with a reason, an unknown field, a location
  // with a tab, and a location without a field. Refusals stand between the two that succeed, to
  // show that they do not stop the batch.
  const Result<json::Value> result =
      run(R"({"id":"7","action":"signPdfBatch","thumbprint":")" + thumbprint_text() +
          R"(","documents":[{"pdf_base64":")" + document + R"(","field":"Contratante","reason":"Aprovo"},)" +
          R"({"pdf_base64":")" + document + R"(","field":"Vendedor"},)" + R"({"pdf_base64":")" + document +
          R"(","location":"a\tb"},)" + R"({"pdf_base64":")" + document + R"(","location":"Recife"}]})");
  // The batch as a whole succeeds even though two documents are refused; each refusal is reported
  // in that document's own entry.
  ASSERT_TRUE(result.has_value()) << result.error().message;
  const auto& results = result->as_object().at("results").as_array();
  // The entries are read by index below and follow the order of the request, so the count is
  // asserted first.
  ASSERT_EQ(results.size(), 4u);
  // For entries whose `ok` was asserted: it reads the signed document without checking that there
  // is one.
  const auto pdf_text = [&](std::size_t i) {
    const auto pdf = base64_decode(results[i].as_object().at("signed_pdf_base64").as_string());
    return std::string(pdf->begin(), pdf->end());
  };
  ASSERT_TRUE(results[0].as_object().at("ok").as_bool());
  EXPECT_NE(pdf_text(0).find("/Reason(Aprovo)"), std::string::npos);
  // The object number shows that the existing field object was written again with its own name,
  // instead of a new field being added.
  EXPECT_NE(pdf_text(0).find("11 0 obj\n<</FT/Sig/T(Contratante)"), std::string::npos);
  EXPECT_EQ(results[1].as_object().at("message").as_string(),
            std::string("campo “Vendedor” não existe; ") + kEmptyFields);
  EXPECT_EQ(results[2].as_object().at("message").as_string(),
            "location contém um caractere de controle (U+0009)");
  ASSERT_TRUE(results[3].as_object().at("ok").as_bool());
  EXPECT_NE(pdf_text(3).find("/Location(Recife)"), std::string::npos);
  // No field was named for this document, so the signer adds one of its own, although the form
  // still has empty signature fields.
  EXPECT_NE(pdf_text(3).find("/T(Signature1)"), std::string::npos);
  // A single check for the whole batch, covering the refused documents as well as the signed ones.
  EXPECT_EQ(fake->ledger.unreleased(), std::vector<std::string>{});
}

// listSignatureFields: every signature field with its page and shown box (the turned page's
// widget measured as appearance.rect measures it), and once signed, the signer's common name
// from the CMS; a text field is not listed.
TEST_F(SignatureFieldsHandlerTest, ListsTheSignatureFieldsWithTheirPagesBoxesAndSigners) {
  renew();
  const Bytes document = pades::testing::document_with_signature_fields();
  // The text stops inside the pdf_base64 string; each use appends the document and then the
  // closing quote and brace.
  const std::string list_request = R"({"id":"3","action":"listSignatureFields","pdf_base64":")";
  const Result<json::Value> empty = run(list_request + base64_encode(document) + "\"}");
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  // The whole response is compared as text, so the order of fields and members counts too.
  // “Diretor” is listed here although the refusals leave it out, because this action reports every
  // signature field, not just those that can be signed.
  EXPECT_EQ(
      json::write_json(*empty),
      R"({"fields":[)"
      R"({"name":"Contratante","page":1,"rect":[300,100,200,60],"signed":false,"signer_cn":null},)"
      R"({"name":"Partes.Testemunha","page":2,"rect":[200,435,200,60],"signed":false,"signer_cn":null},)"
      R"({"name":"Diretor","page":1,"rect":[50,600,200,40],"signed":false,"signer_cn":null}]})");
  // Listing opens no store.
  EXPECT_TRUE(fake->ledger.calls_named({"CertOpenStore"}).empty());

  // An empty appearance beside `field` is accepted, since it names neither a page nor a box.
  const Result<json::Value> signed_result =
      sign_pdf(document, R"(,"field":"Partes.Testemunha","appearance":{})");
  ASSERT_TRUE(signed_result.has_value()) << signed_result.error().message;
  // The signed document is already base64 in the response, so it goes into the next request as it
  // is.
  const Result<json::Value> listed =
      run(list_request + signed_result->as_object().at("signed_pdf_base64").as_string() + "\"}");
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  const auto& fields = listed->as_object().at("fields").as_array();
  ASSERT_EQ(fields.size(), 3u);
  // The field keeps its place in the list, its page and its box; signing changes only the last two
  // members.
  EXPECT_EQ(json::write_json(fields[1]),
            R"({"name":"Partes.Testemunha","page":2,"rect":[200,435,200,60],"signed":true,)"
            R"("signer_cn":"Assinante de Teste"})");
  // Signing one field must leave the others reported as unsigned.
  EXPECT_EQ(fields[0].as_object().at("signed"), json::Value(false));
}

TEST_F(SignatureFieldsHandlerTest, ListingUnreadableSignaturesAndDocuments) {
  renew();
  // A signed field whose CMS is not one: listed as signed, its signer unknown; a field whose widget
  // is on no page: no page and no box; fractional boxes keep two decimals.
  pades::testing::PdfBuilder builder;
  // Objects 4 and 5 are both form fields, but the page's Annots names only object 4, which is what
  // leaves B without a page. The CropBox starts at 10 20 instead of the origin, so the reported
  // box differs from the raw Rect.
  builder.object(1, "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R 5 0 R]>>>>")
      .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
      .object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 300]/CropBox[10 20 400 300]/Annots[4 0 R]>>")
      .object(4,
              "<</FT/Sig/T(A)/V<</Type/Sig/Contents<3003020100>>>/Subtype/Widget/Rect[20.125 30.5 120 80]>>")
      .object(5, "<</FT/Sig/T(B)/Subtype/Widget/Rect[0 0 0 0]>>");
  // Size is one more than the highest object number, here 5.
  const Bytes document = builder.finish_with_table("<</Size 6/Root 1 0 R>>");
  const std::string list_request = R"({"id":"3","action":"listSignatureFields","pdf_base64":")";
  const Result<json::Value> listed = run(list_request + base64_encode(document) + "\"}");
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  // Boxes are x, y, width and height from the CropBox corner. For A, x is 20.125 - 10 = 10.125,
  // shown as 10.13; y is 30.5 - 20 = 10.5; the width is 120 - 20.125 = 99.875, shown as 99.88; the
  // height is 80 - 30.5 = 49.5.
  EXPECT_EQ(
      json::write_json(*listed),
      R"({"fields":[{"name":"A","page":1,"rect":[10.13,10.5,99.88,49.5],"signed":true,"signer_cn":null},)"
      R"({"name":"B","page":null,"rect":null,"signed":false,"signer_cn":null}]})");

  // The decoder lets this request through, so the missing document is reported by the action
  // itself.
  const Result<json::Value> missing = run(R"({"id":"3","action":"listSignatureFields"})");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "pdf_base64 ausente");
  // A header with nothing after it is valid base64 but not a loadable PDF, so it gets past the
  // request checks and fails when the document is loaded.
  const Result<json::Value> damaged =
      run(list_request + base64_encode(pades::testing::to_bytes("%PDF-1.7\n")) + "\"}");
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error().code, kSignFailed);
  // Only the prefix is fixed here; the rest of the message may vary with the reason loading
  // failed.
  EXPECT_TRUE(damaged.error().message.starts_with("load PDF: ")) << damaged.error().message;
}

}  // namespace
}  // namespace veltrano
