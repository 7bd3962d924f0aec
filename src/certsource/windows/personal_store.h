#pragma once

// The "MY" system stores of the current user and the local machine, opened read-only.

#include <array>
#include <cstdint>

#include "common/host_error.h"
#include "platform/platform.h"

namespace veltrano::certsource {

enum class StoreLocation : std::uint32_t {
  current_user = 0x00010000,   // CERT_SYSTEM_STORE_CURRENT_USER
  local_machine = 0x00020000,  // CERT_SYSTEM_STORE_LOCAL_MACHINE
};

// The locations, in the order they are always tried.
inline constexpr std::array<StoreLocation, 2> kStoreLocations{StoreLocation::current_user,
                                                              StoreLocation::local_machine};

// An open store, closed (flags 0) when dropped.
class PersonalStore {
 public:
  PersonalStore(platform::Certificates& certificates, platform::StoreHandle handle)
      : certificates_(&certificates), handle_(handle) {}
  ~PersonalStore() { close(); }
  PersonalStore(PersonalStore&& other) noexcept;
  PersonalStore& operator=(PersonalStore&& other) noexcept;
  PersonalStore(const PersonalStore&) = delete;
  PersonalStore& operator=(const PersonalStore&) = delete;

  platform::StoreHandle handle() const { return handle_; }
  void close();

 private:
  platform::Certificates* certificates_;
  platform::StoreHandle handle_;
};

// Opens the location's "MY" store read-only. Fails with INTERNAL, "CertOpenStore: " and the
// Windows error text; callers skip the location.
Result<PersonalStore> open_personal_store(platform::Platform& platform, StoreLocation location);

// Walks the certificates of an open store. It holds a reference to the current context, which
// the next step hands back to CertEnumCertificatesInStore (the call frees it) and which is freed
// when the walk is dropped before its end.
class CertificateWalk {
 public:
  CertificateWalk(platform::Certificates& certificates, platform::StoreHandle store)
      : certificates_(certificates), store_(store) {}
  ~CertificateWalk();
  CertificateWalk(const CertificateWalk&) = delete;
  CertificateWalk& operator=(const CertificateWalk&) = delete;

  // The next certificate, or CertHandle{0} at the end of the store (or on a failure).
  platform::CertHandle next();

 private:
  platform::Certificates& certificates_;
  platform::StoreHandle store_;
  platform::CertHandle current_{0};
};

}  // namespace veltrano::certsource
