#pragma once

// Logs in to a token (or to a database with a password) that needs it, with the PIN asked
// through pinentry. The PIN lives only for the login call and is wiped after it.

#include <optional>
#include <string>

#include "common/host_error.h"

struct PK11SlotInfoStr;

namespace veltrano::certsource {

// Nothing to do when the token needs no login or is logged in already. Fails with SIGN_FAILED:
// the prompt cancelled, a wrong PIN, a locked token, no pinentry. `database_holder` names the
// database whose own key slot this is (its primary password is asked), nullopt for a token.
Result<void> log_in_for_signing(PK11SlotInfoStr* slot, const std::string& certificate_name,
                                const std::optional<std::string>& database_holder);

}  // namespace veltrano::certsource
