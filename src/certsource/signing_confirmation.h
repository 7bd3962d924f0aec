#pragma once

// What the user is asked before a key signs: which site asks, what it asks to sign and with which
// certificate. Both certificate sources show the same words (a dialog on Windows, the pinentry
// prompt on Linux).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace veltrano::certsource {

// One document of the request, as far as the request and the document tell.
struct ConfirmedDocument {
  std::optional<std::string> name;   // the request's `name`, plain text
  std::optional<std::size_t> pages;  // the document's page count, when it was read
};

struct SigningConfirmation {
  // The requesting page's origin as the request gives it (already checked); nullopt for a
  // request from an extension that does not tell.
  std::optional<std::string> origin;
  // The documents to sign; empty for signCmsAttributes, whose data a server prepared.
  std::vector<ConfirmedDocument> documents;
};

inline constexpr const char* kConfirmationTitle = "Assinador veltrano";
inline constexpr const char* kConfirmButton = "Assinar";
inline constexpr const char* kCancelButton = "Cancelar";
inline constexpr const char* kUnknownSite = "site não identificado";
// A batch names its first documents, then says how many more there are.
inline constexpr std::size_t kNamesShown = 10;

// The question itself, for a prompt whose buttons are kConfirmButton and kCancelButton.
inline constexpr const char* kConfirmationQuestion =
    "Assinar? Escolha “Assinar” para assinar ou “Cancelar” para não assinar.";

// What the user is asked about, in Portuguese, in lines: the site, what it asks, the
// certificate's subject and issuer names as the listing shows them and its last day of validity
// (read from `certificate_der`). A prompt with the two buttons adds kConfirmationQuestion; a PIN
// prompt adds its own request for the PIN.
std::string confirmation_text(const SigningConfirmation& confirmation, const std::string& subject,
                              const std::string& issuer, ByteView certificate_der);

}  // namespace veltrano::certsource
