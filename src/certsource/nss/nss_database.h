#pragma once

// The user's NSS databases (SQL format), opened read-only for one request, each with the
// PKCS#11 modules registered in it, and p11-kit's proxy module when no database loads it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "certsource/nss/database_order.h"
#include "common/host_error.h"

struct NSSInitContextStr;
struct PK11SlotInfoStr;
struct SECMODModuleStr;

namespace veltrano::certsource {

struct SlotRelease {
  void operator()(PK11SlotInfoStr* slot) const;
};
// A slot with a reference of its own.
using SlotReference = std::unique_ptr<PK11SlotInfoStr, SlotRelease>;

// Where p11-kit's proxy module is installed (Debian's p11-kit-modules).
inline constexpr const char* kP11KitProxy = "/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so";

class NssDatabases {
 public:
  // The databases in `locations` that exist (a cert9.db), in that order, and p11-kit's proxy
  // module at `p11_kit_proxy` when it exists and none of them loads it. nullptr when there is
  // nothing to open; INTERNAL with the directory and NSS's text when a database
  // cannot be opened.
  static Result<std::shared_ptr<NssDatabases>> open(const std::vector<NssDatabaseLocation>& locations,
                                                    const std::string& p11_kit_proxy = kP11KitProxy);
  ~NssDatabases();
  NssDatabases(const NssDatabases&) = delete;
  NssDatabases& operator=(const NssDatabases&) = delete;

  // The slots with a token present: for each database, its own key slot, then the slots of its
  // modules in module and slot order; then p11-kit's.
  std::vector<SlotReference> slots_in_order() const;

  // The holder's words for a database's own key slot (its password is the database's primary
  // password); nullopt for a token's slot.
  std::optional<std::string> database_holder(const PK11SlotInfoStr* slot) const;

 private:
  struct Group {
    PK11SlotInfoStr* key_slot = nullptr;  // referenced; nullptr for p11-kit's group
    bool opened_as_user_database = false;
    std::string holder;
    std::vector<SECMODModuleStr*> modules;  // referenced
    bool modules_loaded_here = false;       // loaded by the host, not by NSS's initialisation
  };

  NssDatabases() = default;
  Result<void> open_first(const NssDatabaseLocation& location);
  Result<void> open_more(const NssDatabaseLocation& location);
  void load_p11_kit(const std::string& p11_kit_proxy);
  bool loads_library(const std::string& library) const;

  NSSInitContextStr* context_ = nullptr;
  std::vector<Group> groups_;
};

// NSS's text for its last error.
std::string nss_error_text();

}  // namespace veltrano::certsource
