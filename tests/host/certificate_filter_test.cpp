/*
 * Runs a table of filter texts through decode_certificate_filter and, where the text is accepted,
 * applies matches_filter to a fixed set of certificates read from DER files. Each row holds either
 * the names that must be kept or the exact message of the refusal, and a refused row ends at the
 * decoder. The certificates are parsed once and shared by the rows, which only read them. The
 * current time is an argument of the match, so the outcome does not depend on the day the test
 * runs.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "certsource/der_certificate_fields.h"
#include "host/certificate_listing.h"
#include "protocol/certificate_filter_decoder.h"

namespace veltrano {
namespace {

// Valid from the day make_certificates.sh ran for ten years (2026-12-31 to 2036-12-28).
constexpr std::string_view kDuringValidity = "2030-01-01T00:00:00Z";
// Past the end of the range, 2036-12-28: here a valid_now of true keeps nothing and false keeps
// everything.
constexpr std::string_view kAfterValidity = "2040-01-01T00:00:00Z";
// Before the start, 2026-12-31. A match that looked only at the end date would pass at
// kAfterValidity and fail here.
constexpr std::string_view kBeforeValidity = "2026-01-01T00:00:00Z";

// The name is the DER file's name without its extension, and is what the expected lists are
// written in.
struct Listed {
  std::string name;
  certsource::CertificateSummary summary;
};

// e-CPF A3 (12345678909), e-CPF A1 (11144477735), e-CNPJ A1 (11222333000181, responsible
// 11144477735), seal SE-S (12ABC34501DE35), application AE-H (11222333000181), OAB A3
// (11144477735), not ICP-Brasil.
const std::vector<Listed>& listed() {
  // Built on the first call and kept until the program ends, so the returned reference stays good
  // and the files are read once.
  static const std::vector<Listed> certificates = [] {
    std::vector<Listed> out;
    for (const char* name : {"ecpf_a3_octet", "ecpf_a1_printable", "ecnpj_a1", "profile2024_seal",
                             "profile2024_application", "oab_a3", "not_icp"}) {
      std::ifstream in(std::string(VELTRANO_ICP_BRASIL_CERTIFICATES_DIR) + "/" + name + ".der",
                       std::ios::binary);
      // The empty braces make the end-of-stream iterator. A file that does not open yields no
      // bytes here rather than an error.
      const Bytes der(std::istreambuf_iterator<char>(in), {});
      std::optional<certsource::CertificateFields> fields = certsource::read_certificate_fields(der);
      // A certificate that cannot be read is left out without a word; the size check at the start
      // of the test is what reports it.
      if (fields) out.push_back({name, std::move(fields->summary)});
    }
    return out;
  }();
  return certificates;
}

// Same names in the same order as the loading loop, since the kept names are compared as a
// sequence. not_icp has to stay last: the icp_brasil true case expects this list without its final
// element.
const std::vector<std::string> kAll{"ecpf_a3_octet",    "ecpf_a1_printable",       "ecnpj_a1",
                                    "profile2024_seal", "profile2024_application", "oab_a3",
                                    "not_icp"};

// One row of the table. The filter is JSON text as a request would carry it, so that decoding is
// tested too.
struct FilterCase {
  std::string filter;
  // The certificates kept, in listing order, or the BAD_REQUEST message.
  std::variant<std::vector<std::string>, std::string> outcome;
  // Rows that leave this out are judged inside the validity range; only the valid_now rows set
  // another instant.
  std::string_view now = kDuringValidity;
};

TEST(CertificateFilter, DecodesAndMatchesEveryMember) {
  // Stops here if a certificate failed to load, before every row that expects it fails for an
  // unrelated reason.
  ASSERT_EQ(listed().size(), kAll.size());
  // Members combine with "and": cnpj_root 11222333 keeps ecnpj_a1 and profile2024_application, and
  // adding holder_kind application leaves only the second. A null member filters nothing, whereas
  // valid_now false selects certificates outside their validity, hence none during it. An unknown
  // member is refused even when null. An empty vector means an accepted filter that matches
  // nothing, which is different from a message. The vector type is spelled out to pick that
  // alternative, while a bare literal becomes the message.
  const std::vector<FilterCase> cases = {
      {"{}", kAll},
      {R"({"cpf":null,"cnpj":null,"valid_now":null,"unknown_later":null})",
       "filter.unknown_later desconhecido: os membros são cpf, cnpj, cnpj_root, holder_kind, "
       "certificate_types, "
       "valid_now e icp_brasil"},
      {R"({"cpf":null,"cnpj":null,"valid_now":null})", kAll},
      // The holder's CPF only: the e-CNPJ's responsible person has the same one.
      {R"({"cpf":"11144477735"})", std::vector<std::string>{"ecpf_a1_printable", "oab_a3"}},
      {R"({"cpf":"00000000000"})", std::vector<std::string>{}},
      {R"({"cnpj":"11222333000181"})", std::vector<std::string>{"ecnpj_a1", "profile2024_application"}},
      {R"({"cnpj":"12ABC34501DE35"})", std::vector<std::string>{"profile2024_seal"}},
      {R"({"cnpj_root":"11222333"})", std::vector<std::string>{"ecnpj_a1", "profile2024_application"}},
      {R"({"cnpj_root":"12ABC345"})", std::vector<std::string>{"profile2024_seal"}},
      {R"({"holder_kind":"company"})", std::vector<std::string>{"ecnpj_a1", "profile2024_seal"}},
      {R"({"holder_kind":"application"})", std::vector<std::string>{"profile2024_application"}},
      {R"({"holder_kind":"person"})",
       std::vector<std::string>{"ecpf_a3_octet", "ecpf_a1_printable", "oab_a3"}},
      {R"({"certificate_types":["A1","SE-S"]})",
       std::vector<std::string>{"ecpf_a1_printable", "ecnpj_a1", "profile2024_seal"}},
      {R"({"icp_brasil":true})", std::vector<std::string>(kAll.begin(), kAll.end() - 1)},
      {R"({"icp_brasil":false})", std::vector<std::string>{"not_icp"}},
      {R"({"valid_now":true})", kAll},
      {R"({"valid_now":true})", std::vector<std::string>{}, kAfterValidity},
      {R"({"valid_now":true})", std::vector<std::string>{}, kBeforeValidity},
      {R"({"valid_now":false})", kAll, kAfterValidity},
      {R"({"valid_now":false})", std::vector<std::string>{}},
      {R"({ "cpf" : "11144477735" , "certificate_types" : [ "A3" ] , "valid_now" : true })",
       std::vector<std::string>{"oab_a3"}},
      {R"({"cnpj_root":"11222333","holder_kind":"application"})",
       std::vector<std::string>{"profile2024_application"}},
      // Refused, naming the member.
      {"[]", "filter deve ser um objeto ou null: recebido []"},
      {R"({"CPF":"11144477735"})",
       "filter.CPF desconhecido: os membros são cpf, cnpj, cnpj_root, holder_kind, certificate_types, "
       "valid_now e "
       "icp_brasil"},
      {R"({"cpf":"11144477735","cpf":"11144477735"})", "filter.cpf repetido"},
      {R"({"cpf":"111.444.777-35"})",
       "filter.cpf deve ser um CPF de 11 dígitos, sem pontuação: recebido \"111.444.777-35\""},
      {R"({"cpf":11144477735})",
       "filter.cpf deve ser um CPF de 11 dígitos, sem pontuação: recebido 11144477735"},
      {R"({"cpf":"1114447773"})",
       "filter.cpf deve ser um CPF de 11 dígitos, sem pontuação: recebido \"1114447773\""},
      {R"({"cnpj":"12abc34501de35"})",
       "filter.cnpj deve ser um CNPJ de 14 caracteres, sem pontuação (12 dígitos ou letras maiúsculas e 2 "
       "dígitos): recebido \"12abc34501de35\""},
      {R"({"cnpj":"12ABC34501DEAB"})",
       "filter.cnpj deve ser um CNPJ de 14 caracteres, sem pontuação (12 dígitos ou letras maiúsculas e 2 "
       "dígitos): recebido \"12ABC34501DEAB\""},
      {R"({"cnpj_root":"1122233"})",
       "filter.cnpj_root deve ser os 8 primeiros caracteres de um CNPJ (dígitos ou letras maiúsculas): "
       "recebido "
       "\"1122233\""},
      {R"({"holder_kind":"pessoa"})",
       "filter.holder_kind deve ser \"person\", \"company\" ou \"application\": recebido \"pessoa\""},
      {R"({"certificate_types":[]})",
       "filter.certificate_types deve ser uma lista não vazia de tipos entre A1, A2, A3, A4, SE-S, SE-H, T3, "
       "T4, "
       "AE-S e AE-H: recebido []"},
      {R"({"certificate_types":["A1","A5"]})",
       "filter.certificate_types deve ser uma lista não vazia de tipos entre A1, A2, A3, A4, SE-S, SE-H, T3, "
       "T4, "
       "AE-S e AE-H: recebido [\"A1\",\"A5\"]"},
      {R"({"certificate_types":"A1"})",
       "filter.certificate_types deve ser uma lista não vazia de tipos entre A1, A2, A3, A4, SE-S, SE-H, T3, "
       "T4, "
       "AE-S e AE-H: recebido \"A1\""},
      {R"({"certificate_types":[null]})",
       "filter.certificate_types deve ser uma lista não vazia de tipos entre A1, A2, A3, A4, SE-S, SE-H, T3, "
       "T4, "
       "AE-S e AE-H: recebido [null]"},
      {R"({"valid_now":"sim"})", "filter.valid_now deve ser true, false ou null: recebido \"sim\""},
      {R"({"icp_brasil":1})", "filter.icp_brasil deve ser true, false ou null: recebido 1"},
  };
  for (const FilterCase& c : cases) {
    // Names the row in a failure, as the assertions below are shared by all of them.
    SCOPED_TRACE(c.filter);
    const Result<CertificateFilter> filter = decode_certificate_filter(c.filter);
    // A null pointer means the row expects names, not a refusal.
    if (const std::string* message = std::get_if<std::string>(&c.outcome)) {
      ASSERT_FALSE(filter.has_value());
      EXPECT_EQ(filter.error().code, kBadRequest);
      EXPECT_EQ(filter.error().message, *message);
      // A refused filter has no value, so the dereference in the matching loop must not be
      // reached.
      continue;
    }
    // Guards that same dereference, and prints the decoder's message when a filter meant to be
    // accepted is refused.
    ASSERT_TRUE(filter.has_value()) << filter.error().message;
    std::vector<std::string> kept;
    for (const Listed& certificate : listed()) {
      if (matches_filter(*filter, certificate.summary, c.now)) kept.push_back(certificate.name);
    }
    // Compares order as well as content: matching names in another order would fail.
    EXPECT_EQ(kept, std::get<std::vector<std::string>>(c.outcome));
  }
}

}  // namespace
}  // namespace veltrano
