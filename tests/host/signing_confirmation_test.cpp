// The user's confirmation on the scripted platform: every signing action asks once, after
// everything else is ready and before any key call; refusing answers CANCELLED with no key call;
// the question names the site, the documents and the certificate.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "certsource/windows/windows_certificate_source.h"
#include "common/utf.h"
#include "dispatch_framed.h"
#include "frame_bytes.h"
#include "host/dispatch.h"
#include "host/document_signing.h"
#include "protocol/base64.h"
#include "protocol/framing.h"
#include "protocol/request_decoder.h"
#include "server_signed_attributes.h"
#include "sign_pdf_fixture.h"

namespace veltrano {
namespace {

using namespace sign_pdf_test;

// Marks the scripted key as a CNG one, which is why the refusal test looks for NCryptSignHash
// among the calls.
constexpr std::uint32_t kNcryptKeySpec = 0xFFFFFFFF;

// Each string in `asked` is searched for separately in the dialog's text, so their order and
// whatever stands between them are not checked.
struct Action {
  const char* name;
  std::string body;
  std::vector<std::string> asked;  // what the question must say
};

// The bodies differ on purpose in what they leave out. signCmsAttributes has no origin, so the
// question must say the site is not identified, and the batch's second document has no name, so it
// must be listed as unnamed. A new signing action needs an entry here to be covered by both tests
// that loop over this list.
std::vector<Action> actions() {
  const std::string document = base64_encode(test_document());
  const std::string thumbprint = thumbprint_text();
  return {
      {"signPdf",
       R"({"id":"9","action":"signPdf","origin":"https://portal.exemplo.com.br","name":"contrato.pdf",)"
       R"("thumbprint":")" +
           thumbprint + R"(","pdf_base64":")" + document + R"("})",
       {"Site: https://portal.exemplo.com.br\n", "em 1 documento: “contrato.pdf” (1 página).",
        "Certificado: Fulano de Tal\nEmitido por: AC Teste Á\nVálido até: "}},
      {"signPdfBatch",
       R"({"id":"9","action":"signPdfBatch","origin":"https://portal.exemplo.com.br","thumbprint":")" +
           thumbprint + R"(","documents":[{"pdf_base64":")" + document +
           R"(","name":"a.pdf"},{"pdf_base64":")" + document + R"("}]})",
       {"Site: https://portal.exemplo.com.br\n",
        "em 2 documentos:\n- “a.pdf” (1 página)\n- documento sem nome", "Certificado: Fulano de Tal\n"}},
      {"signCmsAttributes",
       R"({"id":"9","action":"signCmsAttributes","thumbprint":")" + thumbprint +
           R"(","hash_algorithm":"SHA-256","signed_attributes_base64":")" +
           base64_encode(server_signing_test::server_signed_attributes(32, test_certificate_der())) + R"("})",
       {"Site: site não identificado\n", "sobre dados preparados por um servidor.",
        "Certificado: Fulano de Tal\n"}},
  };
}

Result<json::Value> run(fake::FakePlatform& fake, const std::string& body) {
  return dispatch_framed(fake, body);
}

TEST(SigningConfirmation, EachSigningActionAsksOnceBeforeAnyKeyCall) {
  for (const Action& action : actions()) {
    SCOPED_TRACE(action.name);
    fake::FakePlatform fake;
    add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});

    const Result<json::Value> answer = run(fake, action.body);

    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    const std::vector<std::string>& calls = fake.ledger.calls();
    // The whole ledger entry is compared, owner included, so a dialog opened with another owner
    // window would not be found. The key call is matched by its prefix, which leaves its arguments
    // open.
    const auto dialog = std::find(calls.begin(), calls.end(), "TaskDialogIndirect(owner 0)");
    const auto key = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.starts_with("CryptAcquireCertificatePrivateKey");
    });
    ASSERT_NE(dialog, calls.end());
    // Needed before the order is compared: had the key never been acquired, `key` would be the end
    // iterator and the dialog would count as earlier than it.
    ASSERT_NE(key, calls.end());
    EXPECT_LT(dialog, key);
    // One question per request, not per document: the batch holds two documents and still opens a
    // single dialog.
    ASSERT_EQ(fake.console.task_dialogs.size(), 1u);
    // The dialog receives UTF-16, while the expected strings here are UTF-8.
    const std::string question = utf16_to_utf8(fake.console.task_dialogs[0].content);
    for (const std::string& line : action.asked)
      EXPECT_NE(question.find(line), std::string::npos) << question;
  }
}

TEST(SigningConfirmation, RefusingSignsNothingAndTouchesNoKey) {
  for (const Action& action : actions()) {
    SCOPED_TRACE(action.name);
    fake::FakePlatform fake;
    add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});
    fake.console.task_dialog_button = 2;  // Cancelar, Escape or the window's close button

    const Result<json::Value> answer = run(fake, action.body);

    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), (HostError{"CANCELLED", "assinatura cancelada pelo usuário"}));
    // Neither acquiring the key nor signing with it may appear, since acquiring alone already
    // touches the user's key.
    EXPECT_TRUE(fake.ledger.calls_named({"CryptAcquireCertificatePrivateKey", "NCryptSignHash"}).empty());
    EXPECT_EQ(fake.console.task_dialogs.size(), 1u);
    // Certificate handles are opened before the question is asked, so the cancelled path has to
    // release them as the successful one does.
    EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
  }
}

// Nobody is asked about what would then be refused: a document the host cannot read, an answer
// the browser would drop, listing and the certificate itself.
TEST(SigningConfirmation, NothingIsAskedBeforeARefusalOrForReading) {
  const std::string thumbprint = thumbprint_text();
  // In order: four bytes that are no readable PDF, a name that holds a control character once its
  // JSON escape is resolved, an origin that is http and not https, and two actions that sign
  // nothing.
  const std::string bodies[] = {
      R"({"id":"9","action":"signPdf","thumbprint":")" + thumbprint + R"(","pdf_base64":")" +
          base64_encode(Bytes{'%', 'P', 'D', 'F'}) + R"("})",
      R"({"id":"9","action":"signPdf","thumbprint":")" + thumbprint +
          R"(","name":"a\u0007.pdf","pdf_base64":")" + base64_encode(test_document()) + R"("})",
      R"({"id":"9","action":"signPdf","origin":"http://exemplo.com.br","thumbprint":")" + thumbprint +
          R"(","pdf_base64":")" + base64_encode(test_document()) + R"("})",
      R"({"id":"9","action":"listCertificates"})",
      R"({"id":"9","action":"getCertificate","thumbprint":")" + thumbprint + R"("})",
  };
  for (const std::string& body : bodies) {
    fake::FakePlatform fake;
    add_signing_certificate(fake, {kCngKey, kNcryptKeySpec, true});
    (void)run(fake, body);
    // The answers differ from body to body and are ignored; only the absence of a dialog counts.
    // The body is cut to 120 characters because it may carry a whole document.
    EXPECT_TRUE(fake.console.task_dialogs.empty()) << body.substr(0, 120);
  }
}

// 255 characters pass and 256 do not. Accented letters and the dash must pass too, although their
// UTF-8 continuation bytes lie from 0x80 to 0xBF: controls have to be recognised by code point,
// not by byte.
TEST(DocumentName, IsPlainTextOfAtMost255Characters) {
  EXPECT_TRUE(check_document_name("Contrato de locação — versão final.pdf", "name").has_value());
  EXPECT_TRUE(check_document_name(std::string(255, 'a'), "name").has_value());
  // The right-to-left override is refused because "contrato", the override and "fdp.exe" would be
  // displayed as "contratoexe.pdf". Its literal is split in two since the "f" that follows would
  // otherwise be read as part of the hexadecimal escape.
  const struct {
    std::string name;
    const char* message;
  } refused[] = {
      {std::string(256, 'a'), "name: mais de 255 caracteres"},
      {"a\nb.pdf", "name: caractere de controle não permitido"},
      {"a\x7f.pdf", "name: caractere de controle não permitido"},
      {"a\xc2\x85.pdf", "name: caractere de controle não permitido"},  // NEL, a C1 control
      {"contrato\xe2\x80\xae"
       "fdp.exe",
       "name: caractere de controle não permitido"},  // right-to-left override
  };
  for (const auto& c : refused) {
    const Result<void> checked = check_document_name(c.name, "name");
    ASSERT_FALSE(checked.has_value()) << c.name;
    // The second argument of check_document_name is the label that opens the message.
    EXPECT_EQ(checked.error(), (HostError{"BAD_REQUEST", c.message}));
  }
}

}  // namespace
}  // namespace veltrano
