/*
 * Builds the Portuguese text that tells the user what is about to be signed, from the request's
 * data and the certificate. The lines come in a fixed order: site, documents, certificate names,
 * last day of validity. It keeps no state, and missing details change the wording or drop a line
 * instead of failing.
 */
#include "certsource/signing_confirmation.h"

#include "certsource/der_certificate_fields.h"

namespace veltrano::certsource {
namespace {

std::string pages_text(std::size_t pages) {
  return pages == 1 ? "1 página" : std::to_string(pages) + " páginas";
}

// "DD/MM/AAAA" of an RFC 3339 date, as Brazilians write it; the text unchanged otherwise.
std::string brazilian_date(const std::string& rfc3339) {
  // Checks only the length and the two hyphens: "2027-03-09T12:00:00Z" becomes "09/03/2027".
  if (rfc3339.size() < 10 || rfc3339[4] != '-' || rfc3339[7] != '-') return rfc3339;
  return rfc3339.substr(8, 2) + "/" + rfc3339.substr(5, 2) + "/" + rfc3339.substr(0, 4);
}

std::string document_line(const ConfirmedDocument& document) {
  std::string line = document.name ? "“" + *document.name + "”" : "documento sem nome";
  if (document.pages) line += " (" + pages_text(*document.pages) + ")";
  return line;
}

}  // namespace

std::string confirmation_text(const SigningConfirmation& confirmation, const std::string& subject,
                              const std::string& issuer, ByteView certificate_der) {
  std::string text = "Site: " + (confirmation.origin ? *confirmation.origin : std::string(kUnknownSite)) +
                     "\nPede a sua assinatura digital";
  const std::vector<ConfirmedDocument>& documents = confirmation.documents;
  if (documents.empty()) {
    text += " sobre dados preparados por um servidor.\n";
  } else if (documents.size() == 1) {
    text += " em 1 documento: " + document_line(documents.front()) + ".\n";
  } else {
    text += " em " + std::to_string(documents.size()) + " documentos:\n";
    // With 12 documents, the first 10 get a line each and the last line counts the other 2.
    for (std::size_t i = 0; i < documents.size() && i < kNamesShown; ++i) {
      text += "- " + document_line(documents[i]) + "\n";
    }
    if (documents.size() > kNamesShown) {
      text += "- e mais " + std::to_string(documents.size() - kNamesShown) + " documentos\n";
    }
  }
  text += "\nCertificado: " + subject + "\nEmitido por: " + issuer;
  // A certificate whose fields cannot be read only loses the validity line; the rest of the
  // question still stands.
  if (const std::optional<CertificateFields> fields = read_certificate_fields(certificate_der)) {
    text += "\nVálido até: " + brazilian_date(fields->summary.not_after);
  }
  return text;
}

}  // namespace veltrano::certsource
