/*
 * Checks what read_icp_brasil takes from certificates stored as DER files, and the check-digit
 * rules of valid_cpf and valid_cnpj. The table feeds a file's bytes to the reader and compares the
 * whole IcpBrasil result, so a row fixes both the members that must be read and those that must
 * stay absent. Malformed entries are expected to cost only their own members, not the whole
 * result; input that is no certificate gives nullopt. The digit tests use plain strings and need
 * no files.
 */
#include "certsource/icp_brasil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace veltrano::certsource {

// Found by argument-dependent lookup, so in the namespace of IcpBrasil.
void PrintTo(const IcpBrasil& icp, std::ostream* os) {
  // Quotes set a present but empty string apart from an absent one: cpf="" against cpf=null. The
  // lambda copies the pointer `os`, so all calls write to the same stream.
  const auto member = [os](const char* name, const std::optional<std::string>& value) {
    *os << name << '=' << (value ? '"' + *value + '"' : std::string("null")) << ' ';
  };
  // The members are listed by hand. One that is missing here would let two different results print
  // alike, and a failed comparison would not show where they differ.
  member("holder_kind", icp.holder_kind);
  member("certificate_type", icp.certificate_type);
  member("certificate_policy", icp.certificate_policy);
  member("key_storage", icp.key_storage);
  member("cpf", icp.cpf);
  // Text rather than a number, since a CNPJ may hold letters, as 12ABC34501DE35 does.
  member("cnpj", icp.cnpj);
  member("company_name", icp.company_name);
  member("responsible_name", icp.responsible_name);
  member("responsible_cpf", icp.responsible_cpf);
  // Also text, which keeps the leading zero of a number such as 0123456.
  member("oab_number", icp.oab_number);
  member("oab_uf", icp.oab_uf);
  member("birth_date", icp.birth_date);
  member("nis", icp.nis);
  member("rg", icp.rg);
  member("rg_issuer", icp.rg_issuer);
  member("rg_uf", icp.rg_uf);
  member("voter_id", icp.voter_id);
  member("voter_zone", icp.voter_zone);
  member("voter_section", icp.voter_section);
  member("voter_city", icp.voter_city);
  member("voter_uf", icp.voter_uf);
}

namespace {

// Takes the bare name, without directory or extension. A file that cannot be opened gives empty
// Bytes, with no error of its own, so callers check for that first.
Bytes read_der(const std::string& name) {
  std::ifstream in(std::string(VELTRANO_TEST_DATA_DIR) + "/icp_brasil/" + name + ".der", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An `expected` of nullopt means that the certificate yields no IcpBrasil at all. That differs
// from an IcpBrasil with few members set, as in the ca_policy row, where the policy alone is read.
struct IcpCase {
  const char* file;
  std::optional<IcpBrasil> expected;
};

// Stands in the unnamed namespace because IcpCase does: the lookup searches the namespace of the
// argument's type.
void PrintTo(const IcpCase& c, std::ostream* os) { *os << c.file; }

class IcpBrasilCertificates : public testing::TestWithParam<IcpCase> {};

// tests/certsource/icp_brasil/make_certificates.sh says how each certificate was made.
TEST_P(IcpBrasilCertificates, ReadsTheHolderFromTheCertificate) {
  const IcpCase& param = GetParam();
  const Bytes der = read_der(param.file);
  // Empty input also gives nullopt, so without this check the not_icp row would pass even with its
  // file missing.
  ASSERT_FALSE(der.empty()) << param.file;
  EXPECT_EQ(read_icp_brasil(der), param.expected);
}

// Members a row leaves out are expected to be absent, and those it names must follow the order of
// their declaration, as C++ requires of designated initializers. The number after 2.16.76.1.2 in
// the policy goes with type and storage: 1 with A1 in software, 3 with A3 in hardware, 201 with
// SE-S in software, 402 with AE-H in hardware. With no name generator given, GoogleTest numbers
// the rows from 0, so a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, IcpBrasilCertificates,
    testing::Values(IcpCase{"ecpf_a3_octet", IcpBrasil{.holder_kind = "person",
                                                       .certificate_type = "A3",
                                                       .certificate_policy = "2.16.76.1.2.3.10",
                                                       .key_storage = "hardware",
                                                       .cpf = "12345678909",
                                                       .birth_date = "1980-03-15",
                                                       .nis = "12345678901",
                                                       .rg = "12345678",
                                                       .voter_id = "123456789012",
                                                       .voter_zone = "123",
                                                       .voter_section = "4567",
                                                       .voter_city = "SAO PAULO",
                                                       .voter_uf = "SP"}},
                    IcpCase{"ecpf_a1_printable", IcpBrasil{.holder_kind = "person",
                                                           .certificate_type = "A1",
                                                           .certificate_policy = "2.16.76.1.2.1.5",
                                                           .key_storage = "software",
                                                           .cpf = "11144477735",
                                                           .birth_date = "1976-02-29",
                                                           .rg = "MG1234567",
                                                           .rg_issuer = "SSP",
                                                           .rg_uf = "SP"}},
                    // Birth date and NIS all zeros: not available.
                    IcpCase{"ecpf_a3_utf8", IcpBrasil{.holder_kind = "person",
                                                      .certificate_type = "A3",
                                                      .certificate_policy = "2.16.76.1.2.3.10",
                                                      .key_storage = "hardware",
                                                      .cpf = "52998224725",
                                                      .rg = "777",
                                                      .rg_issuer = "DETR",
                                                      .rg_uf = "RJ"}},
                    // The CPF of 3.4 is the responsible person's, never the holder's.
                    IcpCase{"ecnpj_a1", IcpBrasil{.holder_kind = "company",
                                                  .certificate_type = "A1",
                                                  .certificate_policy = "2.16.76.1.2.1.5",
                                                  .key_storage = "software",
                                                  .cnpj = "11222333000181",
                                                  .company_name = "EMPRESA EXEMPLO LTDA",
                                                  .responsible_name = "FULANO RESPONSAVEL",
                                                  .responsible_cpf = "11144477735"}},
                    IcpCase{"profile2024_person", IcpBrasil{.holder_kind = "person",
                                                            .certificate_type = "A3",
                                                            .certificate_policy = "2.16.76.1.2.3.20",
                                                            .key_storage = "hardware",
                                                            .cpf = "12345678909"}},
                    IcpCase{"profile2024_seal", IcpBrasil{.holder_kind = "company",
                                                          .certificate_type = "SE-S",
                                                          .certificate_policy = "2.16.76.1.2.201.1",
                                                          .key_storage = "software",
                                                          .cnpj = "12ABC34501DE35"}},
                    IcpCase{"profile2024_application", IcpBrasil{.holder_kind = "application",
                                                                 .certificate_type = "AE-H",
                                                                 .certificate_policy = "2.16.76.1.2.402.1",
                                                                 .key_storage = "hardware",
                                                                 .cnpj = "11222333000181",
                                                                 .company_name = "EMPRESA EXEMPLO LTDA"}},
                    IcpCase{"oab_a3", IcpBrasil{.holder_kind = "person",
                                                .certificate_type = "A3",
                                                .certificate_policy = "2.16.76.1.2.3.10",
                                                .key_storage = "hardware",
                                                .cpf = "11144477735",
                                                .oab_number = "0123456",
                                                .oab_uf = "SP",
                                                .birth_date = "1985-05-05"}},
                    IcpCase{"not_icp", std::nullopt},
                    // A CA's policy names no type.
                    IcpCase{"ca_policy", IcpBrasil{.certificate_policy = "2.16.76.1.2.3.10"}},
                    // Wrong check digits: no CPF, the rest of the entry still read.
                    IcpCase{"bad_cpf_digits", IcpBrasil{.holder_kind = "person",
                                                        .certificate_type = "A3",
                                                        .certificate_policy = "2.16.76.1.2.3.10",
                                                        .key_storage = "hardware",
                                                        .birth_date = "1980-03-15",
                                                        .nis = "12345678901",
                                                        .rg = "12345678"}},
                    // Person data of 40 characters and a CNPJ of 13: both unread, the company name read.
                    IcpCase{"bad_lengths", IcpBrasil{.holder_kind = "company",
                                                     .certificate_type = "A1",
                                                     .certificate_policy = "2.16.76.1.2.1.5",
                                                     .key_storage = "software",
                                                     .company_name = "EMPRESA VALIDA"}},
                    // Two person entries: neither is believed; the OAB entry beside them is read.
                    IcpCase{"repeated_oid", IcpBrasil{.holder_kind = "person",
                                                      .certificate_type = "A3",
                                                      .certificate_policy = "2.16.76.1.2.3.10",
                                                      .key_storage = "hardware",
                                                      .oab_number = "0123456",
                                                      .oab_uf = "SP"}},
                    // Non-ASCII person data and responsible name, a BMPString company name: all unread.
                    IcpCase{"non_ascii", IcpBrasil{.holder_kind = "company",
                                                   .certificate_type = "A3",
                                                   .certificate_policy = "2.16.76.1.2.3.10",
                                                   .key_storage = "hardware"}},
                    // A primitive [0] around the CNPJ, an OCTET STRING longer than its [0]: only the company
                    // name before them is read.
                    IcpCase{"bad_structure", IcpBrasil{.holder_kind = "company",
                                                       .certificate_type = "A3",
                                                       .certificate_policy = "2.16.76.1.2.3.10",
                                                       .key_storage = "hardware",
                                                       .company_name = "EMPRESA DO SERVO"}}));

TEST(IcpBrasil, NotACertificateIsNotIcpBrasil) {
  const Bytes der = read_der("ecpf_a3_octet");
  // Guards the size() - 1 below, which would wrap round on an empty buffer.
  ASSERT_FALSE(der.empty());
  // The table reads this same certificate in full, so the missing last byte alone accounts for the
  // nullopt.
  EXPECT_EQ(read_icp_brasil(ByteView(der).first(der.size() - 1)), std::nullopt);
  EXPECT_EQ(read_icp_brasil(ByteView()), std::nullopt);
}

// `number` goes to the validator exactly as written, so wrong lengths, letters and the empty
// string are cases too.
struct CheckDigitCase {
  const char* number;
  bool valid;
};

// Plain loops rather than parameterized suites: with three suites in this file MinGW's GCC emitted
// its own std::type_info::operator==, which then clashes with libstdc++'s at link time.
TEST(IcpBrasil, CpfCheckDigitsAreVerified) {
  // For 12345678909, the first nine digits times the weights 10 down to 2 add up to 210; 210 mod
  // 11 is 1, which is below 2, so the first check digit is 0. The ten digits times 11 down to 2
  // add up to 255; 255 mod 11 is 2, and 11 - 2 gives the second, 9. The refused numbers ending in
  // 00 and 19 each change one of these two digits. The others have ten or twelve characters, a
  // letter in last place, or nothing at all.
  for (const CheckDigitCase& c : {CheckDigitCase{"12345678909", true}, CheckDigitCase{"52998224725", true},
                                  CheckDigitCase{"10000000108", true},  // a remainder below 2 gives 0
                                  CheckDigitCase{"12345678900", false}, CheckDigitCase{"12345678919", false},
                                  CheckDigitCase{"1234567890", false}, CheckDigitCase{"123456789090", false},
                                  CheckDigitCase{"1234567890A", false}, CheckDigitCase{"", false}}) {
    // EXPECT lets the loop go on after a failure, and the number in the message tells which case
    // failed.
    EXPECT_EQ(valid_cpf(c.number), c.valid) << c.number;
  }
}

// The same remainder rule as for a CPF, but the weights run from 2 to 9 starting at the right and
// then begin again at 2, and the first twelve characters may be letters.
TEST(IcpBrasil, CnpjCheckDigitsAreVerified) {
  // For 11222333000181, the twelve characters before the check digits give a weighted sum of 102;
  // 102 mod 11 is 3, so the first digit is 8. With that 8 included the sum is 120, the remainder
  // 10 and the second digit 1. In 12ABC34501DE35, A counts as 17 and E as 21; the sums are 459 and
  // 424, the remainders 8 and 6, and the digits 3 and 5.
  for (const CheckDigitCase& c :
       {CheckDigitCase{"11222333000181", true},
        CheckDigitCase{"12ABC34501DE35", true},  // letters count as ASCII - 48
        CheckDigitCase{"12ABC34501DE36", false}, CheckDigitCase{"12abc34501de35", false},  // upper case only
        CheckDigitCase{"11222333000182", false},
        CheckDigitCase{"1122233300018A", false},  // check digits are digits
        CheckDigitCase{"1122233300018", false}, CheckDigitCase{"", false}}) {
    // Comparing with `valid` lets one loop cover accepted and refused numbers alike.
    EXPECT_EQ(valid_cnpj(c.number), c.valid) << c.number;
  }
}

}  // namespace
}  // namespace veltrano::certsource
