#pragma once

// The user's NSS database ($HOME/.pki/nssdb, SQL format), opened read-only for one request,
// with the PKCS#11 modules registered in it.

#include <memory>
#include <string>
#include <vector>

#include "common/host_error.h"

struct NSSInitContextStr;
struct PK11SlotInfoStr;

namespace veltrano::certsource {

struct SlotRelease {
  void operator()(PK11SlotInfoStr* slot) const;
};
// A slot with a reference of its own.
using SlotReference = std::unique_ptr<PK11SlotInfoStr, SlotRelease>;

// The database directory: $HOME/.pki/nssdb, HOME taken from the password database when unset.
std::string user_nss_database_directory();

class NssDatabase {
 public:
  // nullptr when the directory holds no database (cert9.db); INTERNAL with the directory and
  // NSS's text when it cannot be opened.
  static Result<std::shared_ptr<NssDatabase>> open(const std::string& directory);
  ~NssDatabase();
  NssDatabase(const NssDatabase&) = delete;
  NssDatabase& operator=(const NssDatabase&) = delete;

  // The slots with a token present: the database's own key slot first, then every slot of
  // every module in module and slot order.
  std::vector<SlotReference> slots_in_order() const;

 private:
  explicit NssDatabase(NSSInitContextStr* context) : context_(context) {}
  NSSInitContextStr* context_;
};

// NSS's text for its last error.
std::string nss_error_text();

}  // namespace veltrano::certsource
