#pragma once

// Logs in to a token (or to a database with a password) that needs it, with the PIN asked
// through pinentry. The PIN lives only until the login and is wiped after it.

#include <memory>
#include <optional>
#include <string>

#include "certsource/nss/secret_text.h"
#include "common/host_error.h"

struct PK11SlotInfoStr;

namespace veltrano::certsource {

// Whether a signature with this slot's key needs a login first (a token, or a database with a
// password, that is not logged in yet).
bool needs_login(PK11SlotInfoStr* slot);

// The PIN for the login, asked through pinentry; nullptr when the slot needs no login. The
// prompt starts with `question` (the signing confirmation) when one is given, so that the one
// prompt both asks and confirms. Fails with CANCELLED (cancelled, or its time ran out) or
// SIGN_FAILED (a locked token, no pinentry). `database_holder` names the database whose own key
// slot this is (its primary password is asked), nullopt for a token.
Result<std::unique_ptr<SecretText>> ask_login_pin(PK11SlotInfoStr* slot, const std::string& certificate_name,
                                                  const std::optional<std::string>& database_holder,
                                                  const std::optional<std::string>& question);

// Logs in with `pin` (from ask_login_pin; nothing to do for nullptr or a slot logged in
// meanwhile), which is wiped. Fails with SIGN_FAILED: a wrong PIN, a locked token.
Result<void> log_in_with_pin(PK11SlotInfoStr* slot, std::unique_ptr<SecretText> pin,
                             const std::optional<std::string>& database_holder);

}  // namespace veltrano::certsource
