#pragma once

// The certificates of the test PKI (tools/wine_cert_import/make_test_certificates.sh) as openssl
// reads them, written in the host's text forms: what a listing of them must say.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_certificates {

// openssl's date form ("Dec 16 04:14:04 2026 GMT") as the host writes dates: 2026-12-16T04:14:04Z.
std::string rfc3339_of_openssl_date(const std::string& text);

std::string lower(std::string text);
std::string upper(std::string text);

struct CertificateFacts {
  std::string thumbprint;  // SHA-256 of the DER, lower-case hex
  std::string sha1;        // SHA-1 of the DER, lower-case hex
  std::string serial_number;
  std::string not_before;
  std::string not_after;
};

// The facts of the DER certificate in `der`.
CertificateFacts facts_of(const std::filesystem::path& der);

// The subject names as JSON text: escaped where the writer escapes, UTF-8 left as it is.
struct TestSigner {
  const char* name;
  const char* subject_json;
  const char* issuer_json = "Veltrano Test CA";
  const char* icp_brasil_json = "null";  // the listing's icp_brasil member
};
inline constexpr TestSigner kSigner{"signer", "Assinante Concei\xC3\xA7\xC3\xA3o S\xC3\xA3o"};
inline constexpr TestSigner kFallbackSigner{"fallback_signer", "Assinante Fallback"};
inline constexpr TestSigner kNonRepudiation{"non_repudiation", R"(Assinante \"Aspas\" \\ Barra)"};
inline constexpr TestSigner kNoKeyUsage{"no_key_usage", "Assinante Sem Uso"};
inline constexpr TestSigner kBothStores{"both_stores", "Assinante Dois Repositorios"};
inline constexpr TestSigner kMachineOnly{"machine_only", "Assinante Maquina"};
inline constexpr TestSigner kChainedSigner{"chained_signer", "Assinante Cadeia", "Veltrano Test Issuing CA"};
inline constexpr const char* kIssuer = "Veltrano Test CA";
// The certificates that the listing leaves out, one per rule, in both hosts' stores: a CA's key
// (keyCertSign), encipherment only, self-issued, and one without its private key.
inline constexpr const char* kLeftOutOfTheListing[] = {"cert_signer", "encipher_only", "self_issued",
                                                       "no_key_link"};
// The ICP-Brasil certificates, with their icp_brasil members as listed without personal data.
inline constexpr TestSigner kIcpEcpf{
    "icp_ecpf", "MARIA DA SILVA:12345678909", kIssuer,
    R"({"certificate_policy":"2.16.76.1.2.3.10","certificate_type":"A3","cnpj":null,"company_name":null,)"
    R"("cpf":"12345678909","holder_kind":"person","key_storage":"hardware","oab_number":null,"oab_uf":null,)"
    R"("responsible_cpf":null,"responsible_name":null})"};
inline constexpr TestSigner kIcpEcnpj{
    "icp_ecnpj", "EMPRESA EXEMPLO LTDA:11222333000181", kIssuer,
    R"({"certificate_policy":"2.16.76.1.2.1.5","certificate_type":"A1","cnpj":"11222333000181",)"
    R"("company_name":"EMPRESA EXEMPLO LTDA","cpf":null,"holder_kind":"company","key_storage":"software",)"
    R"("oab_number":null,"oab_uf":null,"responsible_cpf":"11144477735","responsible_name":"FULANO RESPONSAVEL"})"};
inline constexpr TestSigner kIcpSeal{
    "icp_seal", "EMPRESA ALFA SA", kIssuer,
    R"({"certificate_policy":"2.16.76.1.2.201.1","certificate_type":"SE-S","cnpj":"12ABC34501DE35",)"
    R"("company_name":null,"cpf":null,"holder_kind":"company","key_storage":"software","oab_number":null,)"
    R"("oab_uf":null,"responsible_cpf":null,"responsible_name":null})"};

// The listing record of a certificate, as the host writes it.
std::string listing_record(const TestSigner& signer, const CertificateFacts& facts);

// Whether `openssl pkeyutl -verify` accepts `signature` as the RSASSA-PKCS1-v1_5 signature by the
// key of `certificate_der` (a file) over `data` hashed with `digest` ("sha256", "sha384",
// "sha512"); its files go into `dir`. The tool's report is put into `report`.
bool pkeyutl_verifies(const std::filesystem::path& certificate_der, const std::vector<std::uint8_t>& data,
                      const std::vector<std::uint8_t>& signature, const std::string& digest,
                      const std::filesystem::path& dir, std::string& report);

}  // namespace test_certificates
