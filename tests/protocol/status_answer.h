#pragma once

#include <string>

namespace veltrano {

// getStatus's members as the host writes them (in byte order, around the id): the product's
// version, the protocol it speaks and what it serves, the actions first. A capability the host
// gains is one more name here.
inline constexpr const char* kStatusCapabilities =
    R"(["getStatus","listCertificates","signPdf","signPdfBatch","listSignatureFields","getCertificate",)"
    R"("signCmsAttributes","appearance","timestamp","update_only","include_chain","origin","cancelled",)"
    R"("document_name","icp_brasil","certificate_filter","include_personal_data","field","signature_texts",)"
    R"("damaged_documents","policy"])";

// The whole answer to getStatus for an id already written as JSON string content (escaped).
inline std::string status_answer(const std::string& escaped_id) {
  return std::string(R"({"capabilities":)") + kStatusCapabilities + R"(,"id":")" + escaped_id +
         R"(","ok":true,"protocol":2,"version":"0.3.0"})";
}

}  // namespace veltrano
