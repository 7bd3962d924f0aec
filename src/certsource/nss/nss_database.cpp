#include "certsource/nss/nss_database.h"

#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>
#include <secmod.h>

#include <filesystem>
#include <fstream>

#include "certsource/nss/token_lock.h"

namespace veltrano::certsource {
namespace {

// The host logs in itself, through its own prompt, before it asks for a key: NSS is never to
// ask for a password on its own.
char* no_password(PK11SlotInfo*, PRBool, void*) { return nullptr; }

constexpr PRUint32 kReadOnly = NSS_INIT_READONLY | NSS_INIT_NOROOTINIT | NSS_INIT_OPTIMIZESPACE;

bool has_database(const std::string& directory) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(directory) / "cert9.db", error);
}

// One argument of an NSS module spec, quoted so that spaces and quotes survive.
std::string spec_argument(const std::string& key, const std::string& value) {
  std::string quoted = key + "=\"";
  for (const char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\" ";
}

struct RegisteredModule {
  std::string library;
  std::string spec;  // for SECMOD_LoadUserModule
};

// The external modules a database registers (its pkcs11.txt: blank-line separated entries of
// library=, name=, parameters= and NSS= lines), in file order.
std::vector<RegisteredModule> registered_modules(const std::string& directory) {
  std::vector<RegisteredModule> modules;
  std::ifstream file(std::filesystem::path(directory) / "pkcs11.txt");
  std::string library, name, parameters;
  auto finish_entry = [&] {
    // The internal module (no library) is the database itself, opened already.
    if (!library.empty()) {
      std::string spec =
          spec_argument("library", library) + spec_argument("name", name.empty() ? library : name);
      if (!parameters.empty()) spec += spec_argument("parameters", parameters);
      modules.push_back({library, spec});
    }
    library.clear();
    name.clear();
    parameters.clear();
  };
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      finish_entry();
    } else if (line.starts_with("library=")) {
      library = line.substr(8);
    } else if (line.starts_with("name=")) {
      name = line.substr(5);
    } else if (line.starts_with("parameters=")) {
      parameters = line.substr(11);
    }
  }
  finish_entry();
  return modules;
}

std::unexpected<HostError> cannot_open(const std::string& directory) {
  return fail(kInternal,
              "não foi possível abrir o banco de certificados NSS (" + directory + "): " + nss_error_text());
}

std::string canonical_path(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

}  // namespace

std::string nss_error_text() {
  const PRErrorCode code = PR_GetError();
  const char* text = PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT);
  if (text == nullptr || *text == '\0') return "NSS error " + std::to_string(code);
  return text;
}

Result<std::shared_ptr<NssDatabases>> NssDatabases::open(const std::vector<NssDatabaseLocation>& locations,
                                                         const std::string& p11_kit_proxy) {
  std::shared_ptr<NssDatabases> databases(new NssDatabases());
  // Loading the modules reads every token's file: not while a login rewrites one.
  const AdvisoryLock reading_token_files(kTokenFilesLockName, LockMode::shared);
  for (const NssDatabaseLocation& location : locations) {
    if (!has_database(location.directory)) continue;
    Result<void> opened =
        databases->context_ == nullptr ? databases->open_first(location) : databases->open_more(location);
    if (!opened) return std::unexpected(std::move(opened.error()));
  }
  std::error_code error;
  if (!std::filesystem::exists(p11_kit_proxy, error)) {
    if (databases->context_ == nullptr) return std::shared_ptr<NssDatabases>();
    return databases;
  }
  if (databases->context_ == nullptr) {
    // No database: NSS alone, for p11-kit's tokens.
    databases->context_ =
        NSS_InitContext("", "", "", "", nullptr, kReadOnly | NSS_INIT_NOCERTDB | NSS_INIT_NOMODDB);
    if (databases->context_ == nullptr)
      return fail(kInternal, "não foi possível iniciar o NSS: " + nss_error_text());
    PK11_SetPasswordFunc(no_password);
  }
  databases->load_p11_kit(p11_kit_proxy);
  return databases;
}

Result<void> NssDatabases::open_first(const NssDatabaseLocation& location) {
  const std::string configuration = "sql:" + location.directory;
  context_ = NSS_InitContext(configuration.c_str(), "", "", "", nullptr, kReadOnly);
  if (context_ == nullptr) return cannot_open(location.directory);
  PK11_SetPasswordFunc(no_password);
  // NSS has loaded the modules registered in the database.
  Group group{PK11_GetInternalKeySlot(), false, location.holder, {}, false};
  SECMODListLock* lock = SECMOD_GetDefaultModuleListLock();
  SECMOD_GetReadLock(lock);
  for (SECMODModuleList* entry = SECMOD_GetDefaultModuleList(); entry != nullptr; entry = entry->next) {
    if (!entry->module->internal) group.modules.push_back(SECMOD_ReferenceModule(entry->module));
  }
  SECMOD_ReleaseReadLock(lock);
  groups_.push_back(std::move(group));
  return {};
}

Result<void> NssDatabases::open_more(const NssDatabaseLocation& location) {
  // A further database opens as one more slot of NSS's own module; its modules are loaded one
  // by one. Neither writes anything: the database is opened read-only and the modules are not
  // added to any database.
  const std::string spec = spec_argument("configdir", "sql:" + location.directory) +
                           spec_argument("tokenDescription", "NSS Certificate DB 2") + "flags=readOnly";
  PK11SlotInfo* slot = SECMOD_OpenUserDB(spec.c_str());
  if (slot == nullptr) return cannot_open(location.directory);
  Group group{slot, true, location.holder, {}, true};
  for (const RegisteredModule& registered : registered_modules(location.directory)) {
    // The same library twice would fail its second initialisation; its tokens are listed already.
    if (loads_library(registered.library)) continue;
    SECMODModule* module =
        SECMOD_LoadUserModule(const_cast<char*>(registered.spec.c_str()), nullptr, PR_FALSE);
    // A device that cannot be loaded shows no certificates, as a token that is not present.
    if (module == nullptr) continue;
    if (!module->loaded) {
      SECMOD_DestroyModule(module);
      continue;
    }
    group.modules.push_back(module);
  }
  groups_.push_back(std::move(group));
  return {};
}

void NssDatabases::load_p11_kit(const std::string& p11_kit_proxy) {
  if (loads_library(p11_kit_proxy)) return;
  const std::string spec = spec_argument("library", p11_kit_proxy) + spec_argument("name", "p11-kit-proxy");
  SECMODModule* module = SECMOD_LoadUserModule(const_cast<char*>(spec.c_str()), nullptr, PR_FALSE);
  if (module == nullptr) return;
  if (!module->loaded) {
    SECMOD_DestroyModule(module);
    return;
  }
  groups_.push_back(Group{nullptr, false, {}, {module}, true});
}

bool NssDatabases::loads_library(const std::string& library) const {
  const std::string wanted = canonical_path(library);
  for (const Group& group : groups_) {
    for (const SECMODModule* module : group.modules) {
      if (module->dllName != nullptr && canonical_path(module->dllName) == wanted) return true;
    }
  }
  return false;
}

NssDatabases::~NssDatabases() {
  // Everything the host loaded or opened goes before NSS shuts down, latest first.
  for (auto group = groups_.rbegin(); group != groups_.rend(); ++group) {
    for (auto module = group->modules.rbegin(); module != group->modules.rend(); ++module) {
      if (group->modules_loaded_here) SECMOD_UnloadUserModule(*module);
      SECMOD_DestroyModule(*module);
    }
    if (group->key_slot != nullptr) {
      if (group->opened_as_user_database) SECMOD_CloseUserDB(group->key_slot);
      PK11_FreeSlot(group->key_slot);
    }
  }
  if (context_ != nullptr) NSS_ShutdownContext(context_);
}

void SlotRelease::operator()(PK11SlotInfo* slot) const { PK11_FreeSlot(slot); }

std::vector<SlotReference> NssDatabases::slots_in_order() const {
  std::vector<SlotReference> slots;
  for (const Group& group : groups_) {
    if (group.key_slot != nullptr) slots.emplace_back(PK11_ReferenceSlot(group.key_slot));
    for (SECMODModule* module : group.modules) {
      for (int i = 0; i < module->slotCount; ++i) {
        PK11SlotInfo* slot = module->slots[i];
        if (!PK11_IsPresent(slot)) continue;
        slots.emplace_back(PK11_ReferenceSlot(slot));
      }
    }
  }
  return slots;
}

std::optional<std::string> NssDatabases::database_holder(const PK11SlotInfo* slot) const {
  for (const Group& group : groups_) {
    if (group.key_slot != nullptr && group.key_slot == slot) return group.holder;
  }
  return std::nullopt;
}

}  // namespace veltrano::certsource
