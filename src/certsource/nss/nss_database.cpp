/*
 * Opens an NSS database read-only in a context of its own and lists the token slots NSS then
 * knows. The context lives as long as the object that open returns, and its destructor shuts it
 * down. Slots are handed out with their own references, which must be dropped before that
 * shutdown.
 */
#include "certsource/nss/nss_database.h"

#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>
#include <pwd.h>
#include <secmod.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "certsource/nss/token_lock.h"

namespace veltrano::certsource {
namespace {

// The host logs in itself, through its own prompt, before it asks for a key: NSS is never to
// ask for a password on its own.
char* no_password(PK11SlotInfo*, PRBool, void*) { return nullptr; }

}  // namespace

std::string user_nss_database_directory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* entry = getpwuid(getuid());
    // With no password entry either, the result is /.pki/nssdb.
    home = entry != nullptr ? entry->pw_dir : "";
  }
  return std::string(home) + "/.pki/nssdb";
}

// Call it right after the failing NSS call, since a later one may replace the thread's error code.
std::string nss_error_text() {
  const PRErrorCode code = PR_GetError();
  const char* text = PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT);
  if (text == nullptr || *text == '\0') return "NSS error " + std::to_string(code);
  return text;
}

Result<std::shared_ptr<NssDatabase>> NssDatabase::open(const std::string& directory) {
  std::error_code error;
  // A check that fails, say on an unreadable directory, also counts as no database.
  if (!std::filesystem::exists(std::filesystem::path(directory) / "cert9.db", error)) {
    return std::shared_ptr<NssDatabase>();
  }
  const std::string configuration = "sql:" + directory;
  // Loading the modules reads every token's file: not while a login rewrites one.
  const AdvisoryLock reading_token_files(kTokenFilesLockName, LockMode::shared);
  NSSInitContext* context = NSS_InitContext(configuration.c_str(), "", "", "", nullptr,
                                            NSS_INIT_READONLY | NSS_INIT_NOROOTINIT | NSS_INIT_OPTIMIZESPACE);
  if (context == nullptr) {
    return fail(kInternal, "não foi possível abrir o banco de certificados NSS (" + directory +
                               "): " + nss_error_text());
  }
  PK11_SetPasswordFunc(no_password);
  return std::shared_ptr<NssDatabase>(new NssDatabase(context));
}

NssDatabase::~NssDatabase() { NSS_ShutdownContext(context_); }

void SlotRelease::operator()(PK11SlotInfo* slot) const { PK11_FreeSlot(slot); }

std::vector<SlotReference> NssDatabase::slots_in_order() const {
  std::vector<SlotReference> slots;
  PK11SlotInfo* own = PK11_GetInternalKeySlot();
  // PK11_GetInternalKeySlot already returns a reference, so it is adopted without taking another.
  if (own != nullptr) slots.emplace_back(own);
  SECMODListLock* lock = SECMOD_GetDefaultModuleListLock();
  SECMOD_GetReadLock(lock);
  for (SECMODModuleList* entry = SECMOD_GetDefaultModuleList(); entry != nullptr; entry = entry->next) {
    for (int i = 0; i < entry->module->slotCount; ++i) {
      PK11SlotInfo* slot = entry->module->slots[i];
      // The internal module is in this list too; skipping its key slot keeps it from appearing
      // twice.
      if (slot == own || !PK11_IsPresent(slot)) continue;
      // The list keeps its own reference; this extra one keeps the slot valid after the read lock
      // is released.
      slots.emplace_back(PK11_ReferenceSlot(slot));
    }
  }
  SECMOD_ReleaseReadLock(lock);
  return slots;
}

}  // namespace veltrano::certsource
