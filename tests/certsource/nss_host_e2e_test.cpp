// The native Linux host through real pipes, with the user's NSS database and two SoftHSM2
// tokens made by nss_database.sh from the Wine suite's test PKI. The cases every host answers
// alike are signing_e2e_test.cpp's, run here for this host; beside them, what only this host
// has: the database's and the tokens' listing order, the PIN asked through the scripted
// pinentry and the question's words, a token's lock shared by processes, the missing or broken
// database, and a home with ICP-Brasil certificates of its own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host_kinds.h"
#include "host_under_test.h"
#include "protocol/base64.h"
#include "signing_e2e.h"
#include "support/pdf_builder.h"

namespace {

namespace fs = std::filesystem;
using e2e::error_response;
using e2e::kTokenSigner;
using e2e::sign_request;
using signed_pdf_checks::Bytes;
using signed_pdf_checks::read_file;
using signed_pdf_checks::run_command;
using test_certificates::TestSigner;

const fs::path kDir = VELTRANO_NSS_E2E_DIR;
const fs::path kCertificates = kDir / "certificates";
// One database serves all the tests of this suite, unlike the lock files and logs, which each test
// has for itself. That is why the signing tests compare its files before and after.
const fs::path kDatabase = kDir / "home/.pki/nssdb";

// Its key is not RSA: the certificate is still listed, but a request to sign with it is refused.
constexpr TestSigner kEcSigner{"ec_signer", "Assinante Curva Eliptica"};

using e2e::kNssHost;

// The token names of the SoftHSM2 module in its slot order, as modutil lists them.
std::vector<std::string> token_names_in_slot_order() {
  const std::string listing =
      run_command("SOFTHSM2_CONF='" + (kDir / "softhsm2.conf").string() +
                  "' modutil -dbdir 'sql:" + kDatabase.string() + "' -list SoftHSM2 2>&1")
          .output;
  std::vector<std::string> names;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const std::string key = "Token Name: ";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    std::string name = line.substr(at + key.size());
    // Trailing spaces would defeat the comparison below: "Token Teste   " becomes "Token Teste".
    // For a name of spaces alone find_last_not_of gives npos, npos + 1 wraps to 0, and the whole
    // name is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    // SoftHSM2 always offers one more slot, with a token not yet initialised.
    if (name == "Token Teste" || name == "Token Bloqueado") names.push_back(name);
  }
  return names;
}

// Every file of the database with its bytes, to see that nothing was written.
std::map<std::string, Bytes> database_files() {
  std::map<std::string, Bytes> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(kDatabase)) {
    files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

class NssHostE2e : public e2e::HostFixture {
 protected:
  void SetUp() override { start(kNssHost); }

  e2e::NssHost& nss() { return static_cast<e2e::NssHost&>(*host_); }
  std::map<std::string, std::string>& host_environment() { return nss().environment(); }
  bool pinentry_asked() { return nss().pinentry_asked(); }
  std::string pinentry_log() { return nss().pinentry_log(); }
};

TEST_F(NssHostE2e, ListsTheDatabaseKeysFirstThenTheTokensInSlotOrder) {
  // Database keys come first, in a fixed order. The answer is compared as a whole, so it must also
  // leave out certificates the host can find by thumbprint but does not list, such as no_key_link
  // and self_issued.
  std::vector<TestSigner> expected_order{
      test_certificates::kSigner,         test_certificates::kFallbackSigner,
      test_certificates::kNonRepudiation, test_certificates::kNoKeyUsage,
      test_certificates::kBothStores,     kEcSigner,
      test_certificates::kChainedSigner};
  const std::vector<std::string> tokens = token_names_in_slot_order();
  ASSERT_EQ(tokens.size(), 2u);
  // both_stores is in "Token Teste" too, and listed once, in the database's place.
  for (const std::string& token : tokens) {
    expected_order.push_back(token == "Token Teste" ? kTokenSigner : test_certificates::kMachineOnly);
  }
  std::string expected = R"({"certificates":[)";
  for (const TestSigner& signer : expected_order) {
    // Separates the records: the first follows the opening bracket and gets no comma, each later
    // one follows the closing brace of the record before it.
    if (expected.back() == '}') expected += ",";
    expected += test_certificates::listing_record(
        signer, test_certificates::facts_of(kCertificates / (std::string(signer.name) + ".der")));
  }
  expected += R"(],"id":"l","ok":true})";

  EXPECT_EQ(ask(R"({"id":"l","action":"listCertificates"})"), expected);
  // Listing asks for no PIN.
  EXPECT_FALSE(pinentry_asked());
}

TEST_F(NssHostE2e, NoDatabaseListsNothingAndABrokenOneIsAnError) {
  const fs::path homes = scratch_ / "homes";
  fs::create_directories(homes / "none");
  fs::create_directories(homes / "broken/.pki/nssdb");
  signed_pdf_checks::write_file(homes / "broken/.pki/nssdb/cert9.db",
                                Bytes{'n', 'o', 't', ' ', 'a', ' ', 'd', 'b'});

  host_environment()["HOME"] = (homes / "none").string();
  // Without a database the host still shows p11-kit's tokens: SoftHSM2 registers itself there.
  fs::create_directories(homes / "none/tokens");
  std::ofstream(homes / "none/softhsm2.conf")
      << "directories.tokendir = " << (homes / "none/tokens").string() << "\n";
  host_environment()["SOFTHSM2_CONF"] = (homes / "none/softhsm2.conf").string();
  EXPECT_EQ(ask(R"({"id":"l","action":"listCertificates"})"), R"({"certificates":[],"id":"l","ok":true})");
  EXPECT_EQ(ask(sign_request(Bytes{'%', 'P', 'D', 'F'}, std::string(64, 'a'))),
            error_response("NO_CERTIFICATE", "certificado não encontrado no repositório"));

  // A database that cannot be opened is no code of its own: INTERNAL, with NSS's text.
  host_environment()["HOME"] = (homes / "broken").string();
  const std::string broken = "não foi possível abrir o banco de certificados NSS (" +
                             (homes / "broken/.pki/nssdb").string() + "): security library: bad database.";
  EXPECT_EQ(ask(R"({"id":"l","action":"listCertificates"})"),
            R"({"error":"INTERNAL","id":"l","message":")" + broken + R"(","ok":false})");
  EXPECT_EQ(ask(sign_request(Bytes{'%', 'P', 'D', 'F'}, std::string(64, 'a'))),
            error_response("INTERNAL", broken));
}

struct QuestionCase {
  const char* label;
  TestSigner signer;
  bool asks_pin;
};

void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.label; }

class NssQuestion : public NssHostE2e, public testing::WithParamInterface<QuestionCase> {};

// The user is asked once, with the site, the document and the certificate: by the PIN prompt
// when the key is behind a PIN, else by a question of its own; the database is not written.
TEST_P(NssQuestion, NamesTheCertificateAndAsksForThePinWhenThereIsOne) {
  const QuestionCase& param = GetParam();
  const std::map<std::string, Bytes> before = database_files();

  const std::string response =
      ask(sign_request(read_file(VELTRANO_SAMPLE_PDF), thumbprint_of(param.signer.name)));

  EXPECT_TRUE(response.starts_with(R"({"id":"s","ok":true,)")) << response.substr(0, 300);
  const std::string log = pinentry_log();
  EXPECT_NE(log.find("SETDESC Site: site não identificado%0APede a sua assinatura digital em 1 documento: "
                     "documento sem nome (1 página).%0A%0ACertificado: " +
                     std::string(param.signer.subject_json) + "%0AEmitido por: Veltrano Test CA%0A"),
            std::string::npos)
      << log;
  if (param.asks_pin) {
    EXPECT_NE(log.find("%0A%0ADigite o PIN do token \xE2\x80\x9CToken Teste\xE2\x80\x9D para assinar com o "
                       "certificado \xE2\x80\x9C" +
                       std::string(param.signer.subject_json) + "\xE2\x80\x9D."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("GETPIN"), std::string::npos);
    EXPECT_EQ(log.find("CONFIRM"), std::string::npos) << log;
  } else {
    EXPECT_NE(log.find("SETOK Assinar\nSETCANCEL Cancelar\nSETTIMEOUT 120\nCONFIRM\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("GETPIN"), std::string::npos) << log;
  }
  EXPECT_EQ(host_->questions_asked(), 1);
  EXPECT_EQ(database_files(), before) << "the database was written";
}

INSTANTIATE_TEST_SUITE_P(Keys, NssQuestion,
                         testing::Values(QuestionCase{"soft_key", test_certificates::kSigner, false},
                                         QuestionCase{"token_key", kTokenSigner, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// Nothing is signed without the user's answer: the site and the document's name the request
// gives are in the question, and refusing or letting the time run out answers CANCELLED.
struct ConfirmationCase {
  const char* label;
  const char* certificate;
  const char* answer;    // PINENTRY_ANSWER
  std::string expected;  // the response's start
};

void PrintTo(const ConfirmationCase& c, std::ostream* os) { *os << c.label; }

class NssConfirmation : public NssHostE2e, public testing::WithParamInterface<ConfirmationCase> {};

TEST_P(NssConfirmation, TheUserIsAskedAboutTheSiteAndTheDocument) {
  const ConfirmationCase& param = GetParam();
  host_environment()["PINENTRY_PIN"] = "1234";
  host_environment()["PINENTRY_ANSWER"] = param.answer;
  const std::string response =
      ask(sign_request(read_file(VELTRANO_SAMPLE_PDF), thumbprint_of(param.certificate),
                       R"(,"origin":"https://portal.exemplo.com.br","name":"contrato-aluguel.pdf")"));

  EXPECT_TRUE(response.starts_with(param.expected)) << response.substr(0, 300);
  const std::string log = pinentry_log();
  EXPECT_NE(
      log.find("SETDESC Site: https://portal.exemplo.com.br%0APede a sua assinatura digital em 1 documento: "
               "\xE2\x80\x9C"
               "contrato-aluguel.pdf\xE2\x80\x9D ("),
      std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NssConfirmation,
    testing::Values(
        ConfirmationCase{"soft_key_timed_out", "signer", "timeout",
                         error_response("CANCELLED", "o tempo para confirmar a assinatura acabou")},
        ConfirmationCase{"token_pin_prompt_confirmed", "token_signer", "pin", R"({"id":"s","ok":true,)"},
        ConfirmationCase{"token_pin_prompt_cancelled", "token_signer", "cancel",
                         error_response("CANCELLED", "assinatura cancelada pelo usuário")}),
    [](const auto& info) { return std::string(info.param.label); });

// An AD-RB signature as tools nobody here wrote read it: valid for pdfsig and openssl, its
// signed attributes holding the policy's OID and ITI's internal hash of its newest version.
TEST_F(NssHostE2e, AnAdRbSignatureCarriesThePolicyIdentifier) {
  const std::string response =
      ask(sign_request(read_file(VELTRANO_SAMPLE_PDF), thumbprint_of("signer"), R"(,"policy":"AD-RB")"));
  const std::string marker = R"("signed_pdf_base64":")";
  const std::size_t at = response.find(marker);
  ASSERT_NE(at, std::string::npos) << response.substr(0, 300);
  const auto pdf =
      veltrano::base64_decode(response.substr(at + marker.size(), response.size() - 2 - at - marker.size()));
  ASSERT_TRUE(pdf.has_value());
  const fs::path dir = scratch_ / "ad-rb";
  const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(*pdf, dir);
  EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
  EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
  const std::string printed =
      run_command("openssl cms -cmsout -print -inform DER -in '" + (dir / "signature.der").string() + "'")
          .output;
  // AD-RB v1.3 (2.16.76.1.7.1.11.1.3), valid from 2025-07-23, is the newest valid today.
  EXPECT_NE(printed.find("2.16.76.1.7.1.11.1.3"), std::string::npos) << printed;
  EXPECT_NE(printed.find("http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RB_v1_3.der"), std::string::npos)
      << printed;
  EXPECT_EQ(printed.find("signingTime"), std::string::npos) << printed;
}

TEST_F(NssHostE2e, NoPinentryMeansNothingIsSigned) {
  host_environment()["PATH"] = "/nonexistent";
  const std::string response = ask(sign_request(read_file(VELTRANO_SAMPLE_PDF), thumbprint_of("signer")));
  EXPECT_TRUE(response.starts_with(
      R"({"error":"SIGN_FAILED","id":"s","message":"não foi possível pedir a confirmação da assinatura (pinentry indisponível): )"))
      << response;
}

// Each case lays its environment over the fixture's and compares the complete answer. asks_pin
// means that the pinentry received GETPIN, not merely that it was started.
struct RefusalCase {
  const char* label;
  const char* certificate;
  std::map<std::string, std::string> environment;
  std::string expected;  // the response
  bool asks_pin;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class NssRefusal : public NssHostE2e, public testing::WithParamInterface<RefusalCase> {};

TEST_P(NssRefusal, AnswersSignFailedAndSignsNothing) {
  const RefusalCase& param = GetParam();
  for (const auto& [name, value] : param.environment) host_environment()[name] = value;
  const std::string thumbprint = thumbprint_of(param.certificate);

  EXPECT_EQ(ask(sign_request(read_file(VELTRANO_SAMPLE_PDF), thumbprint)), param.expected);
  EXPECT_EQ(pinentry_asked() && pinentry_log().find("GETPIN") != std::string::npos, param.asks_pin)
      << pinentry_log();
}

// The quotation marks are typographic ones, written as their UTF-8 bytes, as they stand in the
// host's messages.
const std::string kTokenTeste = "\xE2\x80\x9CToken Teste\xE2\x80\x9D";

INSTANTIATE_TEST_SUITE_P(
    Cases, NssRefusal,
    testing::Values(
        RefusalCase{"wrong_pin",
                    "token_signer",
                    {{"PINENTRY_PIN", "9999"}},
                    error_response("SIGN_FAILED",
                                   "PIN incorreto para o token " + kTokenTeste + "; nada foi assinado"),
                    true},
        RefusalCase{"cancelled",
                    "token_signer",
                    {{"PINENTRY_ANSWER", "cancel"}},
                    error_response("CANCELLED", "assinatura cancelada pelo usuário"),
                    true},
        RefusalCase{"pinentry_dies",
                    "token_signer",
                    {{"PINENTRY_ANSWER", "die"}},
                    error_response("SIGN_FAILED",
                                   "não foi possível pedir o PIN (pinentry indisponível): GETPIN: o programa "
                                   "pinentry terminou sem responder"),
                    true},
        RefusalCase{
            "no_pinentry",
            "token_signer",
            {{"PATH", "/nonexistent"}},
            error_response("SIGN_FAILED",
                           "não foi possível pedir o PIN (pinentry indisponível): pinentry: No such file "
                           "or directory"),
            false},
        RefusalCase{"locked_token",
                    "machine_only",
                    {{"PINENTRY_PIN", "1234"}},
                    error_response("SIGN_FAILED",
                                   "o PIN do token \xE2\x80\x9CToken Bloqueado\xE2\x80\x9D está "
                                   "bloqueado; desbloqueie-o com a ferramenta do token"),
                    false},
        RefusalCase{
            "not_rsa",
            "ec_signer",
            {},
            error_response("SIGN_FAILED", "a chave do certificado não é RSA; só chaves RSA podem assinar"),
            false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(NssHostE2e, AfterAWrongPinThePromptSaysFewTriesAreLeft) {
  host_environment()["PINENTRY_PIN"] = "0000";
  const std::string request = sign_request(read_file(VELTRANO_SAMPLE_PDF), thumbprint_of("token_signer"));
  ASSERT_NE(ask(request).find("PIN incorreto"), std::string::npos);
  fs::remove(nss().pinentry_log_path());
  host_environment()["PINENTRY_PIN"] = "1234";
  // SoftHSM2 reports CKF_USER_PIN_COUNT_LOW after a failed login, until the next good one.
  EXPECT_NE(ask(request).find(R"("ok":true)"), std::string::npos);
  EXPECT_NE(pinentry_log().find("%0AAtenção: restam poucas tentativas antes de o token ser bloqueado."),
            std::string::npos)
      << pinentry_log();
}

// A page may start several signings at once. With one token's key they take turns at the token,
// and every one signs, even when the person takes a while to answer; a prompt waiting for the
// person holds no lock, so the prompts may stand side by side.
struct ConcurrentCase {
  const char* label;
  int processes;
  const char* pinentry_delay;  // seconds the pinentry takes to answer
};

void PrintTo(const ConcurrentCase& c, std::ostream* os) { *os << c.label; }

class NssConcurrentTokenSigning : public NssHostE2e, public testing::WithParamInterface<ConcurrentCase> {};

TEST_P(NssConcurrentTokenSigning, EveryProcessSignsAndTheyTakeTurnsAtTheToken) {
  const ConcurrentCase& param = GetParam();
  host_environment()["PINENTRY_PIN"] = "1234";
  host_environment()["PINENTRY_DELAY"] = param.pinentry_delay;
  const std::string request = sign_request(read_file(VELTRANO_SAMPLE_PDF), thumbprint_of(kTokenSigner.name));

  const std::vector<std::string> responses = nss().ask_at_once(request, param.processes);

  const Bytes token_signer = read_file(kCertificates / (std::string(kTokenSigner.name) + ".der"));
  const std::string marker = R"("signed_pdf_base64":")";
  for (std::size_t i = 0; i < responses.size(); ++i) {
    SCOPED_TRACE("process " + std::to_string(i));
    const std::string& response = responses[i];
    const std::size_t at = response.find(marker);
    ASSERT_TRUE(response.starts_with(R"({"id":"s","ok":true,)") && at != std::string::npos)
        << response.substr(0, 400);
    const auto pdf = veltrano::base64_decode(
        response.substr(at + marker.size(), response.size() - 2 - at - marker.size()));
    ASSERT_TRUE(pdf.has_value());
    const signed_pdf_checks::Verdict verdict =
        signed_pdf_checks::verify_signed_pdf(*pdf, scratch_ / ("signed-" + std::to_string(i)));
    EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
    EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
    EXPECT_EQ(verdict.signer_certificate, token_signer);
  }

  // Every process asked for the PIN once, with a time limit. (The descriptions may differ: a
  // token may still say few tries are left until a good login.)
  const std::string log = pinentry_log();
  std::map<std::string, int> commands;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) ++commands[line.substr(0, line.find(' '))];
  const std::map<std::string, int> each_once{{"SETTITLE", param.processes},  {"SETDESC", param.processes},
                                             {"SETPROMPT", param.processes}, {"SETTIMEOUT", param.processes},
                                             {"GETPIN", param.processes},    {"BYE", param.processes}};
  EXPECT_EQ(commands, each_once) << log;
  EXPECT_NE(log.find("SETTIMEOUT 120\n"), std::string::npos) << log;
}

// The first case has many hosts reaching for the token at nearly the same time. In the second each
// prompt stays open for a second, so the others are surely waiting while a person would still be
// typing.
INSTANTIATE_TEST_SUITE_P(Token, NssConcurrentTokenSigning,
                         testing::Values(ConcurrentCase{"many_processes", 24, "0"},
                                         ConcurrentCase{"slow_pinentry", 6, "1"}),
                         [](const auto& info) { return std::string(info.param.label); });

// A contract's own fields through the host: listed with their pages and boxes, signed into one
// with a stamp and the reason and place, and listed again with the signer's name.
TEST_F(NssHostE2e, ListsTheFieldsAndSignsIntoOneWithReasonAndLocation) {
  const Bytes document = veltrano::pades::testing::document_with_signature_fields();
  const std::string listed = ask(R"({"id":"s","action":"listSignatureFields","pdf_base64":")" +
                                 veltrano::base64_encode(document) + R"("})");
  EXPECT_EQ(
      listed,
      R"({"fields":[)"
      R"({"name":"Contratante","page":1,"rect":[300,100,200,60],"signed":false,"signer_cn":null},)"
      R"({"name":"Partes.Testemunha","page":2,"rect":[200,435,200,60],"signed":false,"signer_cn":null},)"
      R"({"name":"Diretor","page":1,"rect":[50,600,200,40],"signed":false,"signer_cn":null}],"id":"s","ok":true})");

  const std::string body = ask(
      R"({"id":"s","action":"signPdf","field":"Partes.Testemunha","appearance":{},)"
      R"("reason":"Aprovo este contrato","location":"S\u00e3o Paulo","pdf_base64":")" +
      veltrano::base64_encode(document) + R"(","thumbprint":")" + thumbprint_of("chained_signer") + R"("})");
  const std::string key = R"("signed_pdf_base64":")";
  const std::size_t at = body.find(key);
  ASSERT_NE(at, std::string::npos) << body.substr(0, 300);
  const std::size_t end = body.find('"', at + key.size());
  const auto pdf = veltrano::base64_decode(body.substr(at + key.size(), end - at - key.size()));
  ASSERT_TRUE(pdf.has_value());
  const fs::path dir = scratch_ / "field";
  const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(*pdf, dir);
  EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
  EXPECT_TRUE(verdict.pdfsig_whole_document) << verdict.pdfsig;
  EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
  EXPECT_NE(
      verdict.pdfsig.find("Signature Field Name: Partes.Testemunha\n  - Signer Certificate Common Name: " +
                          std::string(test_certificates::kChainedSigner.subject_json)),
      std::string::npos)
      << verdict.pdfsig;
  const auto check = run_command("qpdf --check '" + (dir / "signed.pdf").string() + "'");
  EXPECT_EQ(check.status, 0) << check.output;
  const auto json = run_command("qpdf --json --json-key=qpdf '" + (dir / "signed.pdf").string() + "'");
  EXPECT_NE(json.output.find(R"("/Reason": "u:Aprovo este contrato")"), std::string::npos);
  EXPECT_NE(json.output.find("\"/Location\": \"u:S\xC3\xA3o Paulo\""), std::string::npos);

  const std::string again = ask(R"({"id":"s","action":"listSignatureFields","pdf_base64":")" +
                                veltrano::base64_encode(*pdf) + R"("})");
  EXPECT_NE(
      again.find(
          R"({"name":"Partes.Testemunha","page":2,"rect":[200,435,200,60],"signed":true,"signer_cn":")" +
          std::string(test_certificates::kChainedSigner.subject_json) + "\"}"),
      std::string::npos)
      << again;
}

// signPdfBatch with a token's key: ten documents of different structures in one request, the
// PIN asked once for all of them, each result a valid signature over its own document; a wrong
// PIN is the whole batch's error, with nothing signed.
TEST_F(NssHostE2e, BatchAsksTheTokenPinOnceForTenDocuments) {
  host_environment()["PINENTRY_PIN"] = "1234";
  const fs::path fixtures = VELTRANO_PADES_FIXTURES;
  std::vector<Bytes> documents = {read_file(VELTRANO_SAMPLE_PDF)};
  for (const char* name :
       {"classic.pdf", "xref_stream.pdf", "hybrid.pdf", "incremental_prev.pdf", "acroform.pdf", "crlf.pdf",
        "intermediate_pages.pdf", "real_numbers.pdf", "annots_direct.pdf"}) {
    documents.push_back(read_file(fixtures / name));
    ASSERT_FALSE(documents.back().empty()) << name;
  }
  std::string list;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    // Every third one with a visible stamp of its own.
    list += std::string(i == 0 ? "" : ",") + R"({"pdf_base64":")" + veltrano::base64_encode(documents[i]) +
            (i % 3 == 1 ? R"(","appearance":{"page":1,"text":"Documento )" + std::to_string(i) + R"("}})"
                        : R"("})");
  }
  const std::string request = R"({"id":"s","action":"signPdfBatch","thumbprint":")" +
                              thumbprint_of(kTokenSigner.name) + R"(","documents":[)" + list + "]}";

  const std::string response = ask(request);

  ASSERT_TRUE(response.starts_with(R"({"id":"s","ok":true,"results":[{"ok":true,)"))
      << response.substr(0, 400);
  const std::string key = R"("signed_pdf_base64":")";
  std::size_t at = 0;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    SCOPED_TRACE(i);
    at = response.find(key, at);
    ASSERT_NE(at, std::string::npos) << response.substr(0, 400);
    at += key.size();
    const auto pdf = veltrano::base64_decode(response.substr(at, response.find('"', at) - at));
    ASSERT_TRUE(pdf.has_value());
    ASSERT_TRUE(std::equal(documents[i].begin(), documents[i].end(), pdf->begin()));
    const fs::path dir = scratch_ / ("batch" + std::to_string(i));
    const signed_pdf_checks::Verdict verdict = signed_pdf_checks::verify_signed_pdf(*pdf, dir);
    EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
    EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
    EXPECT_EQ(verdict.signer_certificate,
              read_file(kCertificates / (std::string(kTokenSigner.name) + ".der")));
    const auto qpdf = run_command("qpdf --check '" + (dir / "signed.pdf").string() + "'");
    EXPECT_EQ(qpdf.status, 0) << qpdf.output;
  }
  EXPECT_EQ(response.find(R"("ok":false)"), std::string::npos) << response.substr(0, 400);
  const std::string log = pinentry_log();
  std::size_t prompts = 0;
  for (std::size_t p = log.find("GETPIN"); p != std::string::npos; p = log.find("GETPIN", p + 1)) ++prompts;
  EXPECT_EQ(prompts, 1u) << log;

  fs::remove(nss().pinentry_log_path());
  host_environment()["PINENTRY_PIN"] = "9999";
  EXPECT_EQ(ask(request),
            error_response("SIGN_FAILED", "PIN incorreto para o token " +
                                              std::string("\xE2\x80\x9CToken Teste\xE2\x80\x9D") +
                                              "; nada foi assinado"));
}

}  // namespace

// The ICP-Brasil certificates of nss_database.sh's database of their own: their holders in the
// listing, the filter, personal data only when asked, getCertificate, and a default stamp that
// names the holder without the CPF.
namespace icp {

using test_certificates::kIcpEcnpj;
using test_certificates::kIcpEcpf;
using test_certificates::kIcpSeal;

// icp_ecpf's icp_brasil member with its personal data.
const std::string kEcpfWithPersonalData =
    R"({"birth_date":"1980-03-15","certificate_policy":"2.16.76.1.2.3.10","certificate_type":"A3","cnpj":null,)"
    R"("company_name":null,"cpf":"12345678909","holder_kind":"person","key_storage":"hardware",)"
    R"("nis":"12345678901","oab_number":null,"oab_uf":null,"responsible_cpf":null,"responsible_name":null,)"
    R"("rg":"12345678","rg_issuer":null,"rg_uf":null,"voter_city":"SAO PAULO","voter_id":"123456789012",)"
    R"("voter_section":"4567","voter_uf":"SP","voter_zone":"123"})";

std::string record(const TestSigner& signer) {
  return test_certificates::listing_record(
      signer, test_certificates::facts_of(kCertificates / (std::string(signer.name) + ".der")));
}

std::string listing(const std::vector<std::string>& records) {
  std::string text = R"({"certificates":[)";
  for (std::size_t i = 0; i < records.size(); ++i) text += (i == 0 ? "" : ",") + records[i];
  return text + R"(],"id":"l","ok":true})";
}

std::string list_request(const std::string& members) {
  return R"({"id":"l","action":"listCertificates")" + members + "}";
}

}  // namespace icp

TEST_F(NssHostE2e, IcpBrasilHoldersAreListedFilteredAndStampedWithoutTheCpf) {
  host_environment()["HOME"] = (kDir / "icp-home").string();
  // No tokens: only the database's certificates.
  fs::create_directories(scratch_ / "no-tokens");
  std::ofstream(scratch_ / "no-tokens.conf")
      << "directories.tokendir = " << (scratch_ / "no-tokens").string() << "\n";
  host_environment()["SOFTHSM2_CONF"] = (scratch_ / "no-tokens.conf").string();
  using icp::record;

  EXPECT_EQ(ask(icp::list_request("")),
            icp::listing({record(icp::kIcpEcpf), record(icp::kIcpEcnpj), record(icp::kIcpSeal),
                          record(test_certificates::kSigner)}));
  // A site that asks for one CPF or CNPJ learns nothing of the other certificates.
  EXPECT_EQ(ask(icp::list_request(R"(,"filter":{"cpf":"12345678909"})")),
            icp::listing({record(icp::kIcpEcpf)}));
  EXPECT_EQ(ask(icp::list_request(R"(,"filter":{"cnpj_root":"11222333","holder_kind":"company"})")),
            icp::listing({record(icp::kIcpEcnpj)}));
  EXPECT_EQ(ask(icp::list_request(R"(,"filter":{"certificate_types":["SE-S","A3"],"valid_now":true})")),
            icp::listing({record(icp::kIcpEcpf), record(icp::kIcpSeal)}));
  EXPECT_EQ(ask(icp::list_request(R"(,"filter":{"icp_brasil":false})")),
            icp::listing({record(test_certificates::kSigner)}));
  EXPECT_EQ(
      ask(icp::list_request(R"(,"include_personal_data":true,"filter":{"cpf":"12345678909"})")),
      icp::listing({record(TestSigner{icp::kIcpEcpf.name, icp::kIcpEcpf.subject_json,
                                      icp::kIcpEcpf.issuer_json, icp::kEcpfWithPersonalData.c_str()})}));
  EXPECT_EQ(
      ask(icp::list_request(R"(,"filter":{"cnpj":"11.222.333/0001-81"})")),
      R"({"error":"BAD_REQUEST","id":"l","message":"filter.cnpj deve ser um CNPJ de 14 caracteres, sem )"
      R"(pontuação (12 dígitos ou letras maiúsculas e 2 dígitos): recebido \"11.222.333/0001-81\"","ok":false})");

  const std::string certificate = ask(R"({"id":"c","action":"getCertificate","thumbprint":")" +
                                      thumbprint_of(icp::kIcpEcnpj.name) + R"("})");
  EXPECT_NE(certificate.find(std::string(R"(],"icp_brasil":)") + icp::kIcpEcnpj.icp_brasil_json +
                             R"(,"id":"c","ok":true})"),
            std::string::npos)
      << certificate;

  // The default stamp's second line is the holder's name alone.
  const std::string response =
      ask(R"({"id":"s","action":"signPdf","pdf_base64":")" +
          veltrano::base64_encode(read_file(VELTRANO_SAMPLE_PDF)) + R"(","thumbprint":")" +
          thumbprint_of(icp::kIcpEcpf.name) + R"(","appearance":{"page":1}})");
  const std::string key = R"("signed_pdf_base64":")";
  const std::size_t at = response.find(key);
  ASSERT_NE(at, std::string::npos) << response.substr(0, 400);
  const auto pdf = veltrano::base64_decode(
      response.substr(at + key.size(), response.find('"', at + key.size()) - at - key.size()));
  ASSERT_TRUE(pdf.has_value());
  const std::string text(pdf->begin(), pdf->end());
  const auto hex = [](std::string_view line) {
    std::string out = "<";
    for (const char c : line) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      out += kDigits[static_cast<unsigned char>(c) >> 4];
      out += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return out + "> Tj";
  };
  EXPECT_NE(text.find(hex("MARIA DA SILVA")), std::string::npos);
  // No text the stamp shows holds the CPF ("12345678909" in hex); the certificate in the CMS does.
  for (std::size_t end = text.find("> Tj"); end != std::string::npos; end = text.find("> Tj", end + 1)) {
    const std::size_t start = text.rfind('<', end);
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(text.substr(start, end - start).find("3132333435363738393039"), std::string::npos);
  }
  const signed_pdf_checks::Verdict verdict =
      signed_pdf_checks::verify_signed_pdf(*pdf, scratch_ / "icp_signed");
  EXPECT_TRUE(verdict.pdfsig_valid) << verdict.pdfsig;
  EXPECT_TRUE(verdict.cms_verified) << verdict.cms;
}

namespace e2e {
VELTRANO_INSTANTIATE_SIGNING_E2E(Nss, kNssHost);
}  // namespace e2e
