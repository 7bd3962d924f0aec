/*
 * Splits a login into two steps, so that the wait for the user and the login itself stay apart.
 * The first step checks the token's flags, asks for the PIN and holds no lock; the second takes
 * the PIN over, logs in under the exclusive token-files lock and turns a failure into a message
 * for the user. The PIN passes between them as a unique_ptr, and nullptr means that no login is
 * needed.
 */
#include "certsource/nss/token_login.h"

#include <pk11pub.h>
#include <prerror.h>
#include <secerr.h>

#include <memory>
#include <utility>

#include "certsource/nss/nss_database.h"
#include "certsource/nss/pinentry.h"
#include "certsource/nss/token_lock.h"

namespace veltrano::certsource {
namespace {

std::string quoted(const std::string& text) { return "\u201C" + text + "\u201D"; }

std::string locked_text(const std::string& token) {
  return "o PIN do token " + quoted(token) + " está bloqueado; desbloqueie-o com a ferramenta do token";
}

}  // namespace

bool needs_login(PK11SlotInfo* slot) { return PK11_NeedLogin(slot) && !PK11_IsLoggedIn(slot, nullptr); }

Result<std::unique_ptr<SecretText>> ask_login_pin(PK11SlotInfo* slot, const std::string& certificate_name,
                                                  const std::optional<std::string>& database_holder,
                                                  const std::optional<std::string>& question) {
  if (!needs_login(slot)) return nullptr;
  const std::string token = PK11_GetTokenName(slot);

  CK_TOKEN_INFO info{};
  const bool have_info = PK11_GetTokenInfo(slot, &info) == SECSuccess;
  // Checked before the prompt, since a locked token would refuse even the right PIN.
  if (have_info && (info.flags & CKF_USER_PIN_LOCKED) != 0) return sign_failed(locked_text(token));

  PinPrompt prompt;
  prompt.title = "Assinador veltrano";
  prompt.description = question ? *question + "\n\n" : std::string();
  prompt.description += database_holder
                            ? "Digite a senha principal " + *database_holder +
                                  " para assinar com o certificado " + quoted(certificate_name) + "."
                            : "Digite o PIN do token " + quoted(token) + " para assinar com o certificado " +
                                  quoted(certificate_name) + ".";
  // The final-try flag is tested first, so a token that sets both flags shows the stronger
  // warning.
  if (have_info && (info.flags & CKF_USER_PIN_FINAL_TRY) != 0) {
    prompt.description += "\nAtenção: esta é a última tentativa; um PIN errado bloqueia o token.";
  } else if (have_info && (info.flags & CKF_USER_PIN_COUNT_LOW) != 0) {
    prompt.description += "\nAtenção: restam poucas tentativas antes de o token ser bloqueado.";
  }
  prompt.prompt = database_holder ? "Senha:" : "PIN:";

  auto pin = ask_pin(prompt);
  if (!pin) {
    if (pin.error().failure == PinFailure::cancelled) return fail(kCancelled, kCancelledByUser);
    // A timeout has the same error code as a cancel and differs only in its message.
    if (pin.error().failure == PinFailure::timed_out) return fail(kCancelled, kConfirmationTimedOut);
    return sign_failed("não foi possível pedir o PIN (pinentry indisponível): " + pin.error().detail);
  }
  // Moves the pointer only: the PIN stays in its one buffer, and no second copy needs wiping.
  return std::move(*pin);
}

Result<void> log_in_with_pin(PK11SlotInfo* slot, std::unique_ptr<SecretText> pin,
                             const std::optional<std::string>& database_holder) {
  // The slot is asked again because it may have been logged in while the prompt was open; the PIN
  // is then dropped unused.
  if (!pin || !needs_login(slot)) return {};
  const std::string token = PK11_GetTokenName(slot);
  SECStatus status = SECFailure;
  PRErrorCode error = 0;
  {
    const AdvisoryLock rewriting_token_files(kTokenFilesLockName, LockMode::exclusive);
    status = PK11_CheckUserPassword(slot, pin->c_str());
    // Saved at once, because the later PK11_GetTokenInfo call can replace the thread's error.
    error = PR_GetError();
  }
  pin.reset();  // wiped here
  if (status == SECSuccess) return {};
  CK_TOKEN_INFO after{};
  // The flags are read afresh, as this very attempt may have used up the last try and locked the
  // token.
  const bool locked_now =
      PK11_GetTokenInfo(slot, &after) == SECSuccess && (after.flags & CKF_USER_PIN_LOCKED) != 0;
  if (error == SEC_ERROR_LOCKED_PASSWORD || locked_now) return sign_failed(locked_text(token));
  if (error == SEC_ERROR_BAD_PASSWORD && database_holder)
    return sign_failed("senha principal incorreta " + *database_holder + "; nada foi assinado");
  if (error == SEC_ERROR_BAD_PASSWORD)
    return sign_failed("PIN incorreto para o token " + quoted(token) + "; nada foi assinado");
  // Puts the login's own error back for the text built next.
  PR_SetError(error, 0);
  return sign_failed("login no token " + quoted(token) + ": " + nss_error_text());
}

}  // namespace veltrano::certsource
