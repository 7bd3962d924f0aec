/*
 * Opens one location's "MY" store and steps through its certificates. A store handle has a single
 * owner: a move leaves zero behind, and closing zero does nothing. The walk only borrows the
 * handle, so the store must stay open as long as the walk lives.
 */
#include "certsource/windows/personal_store.h"

#include <utility>

#include "platform/windows_error.h"

namespace veltrano::certsource {
namespace {

constexpr std::uint32_t kCertStoreProvSystemW = 10;
constexpr std::uint32_t kCertStoreReadonlyFlag = 0x00008000;

}  // namespace

PersonalStore::PersonalStore(PersonalStore&& other) noexcept
    : certificates_(other.certificates_), handle_(std::exchange(other.handle_, platform::StoreHandle{0})) {}

PersonalStore& PersonalStore::operator=(PersonalStore&& other) noexcept {
  if (this != &other) {
    // The store held so far is closed before its handle is overwritten, or it would stay open.
    close();
    certificates_ = other.certificates_;
    handle_ = std::exchange(other.handle_, platform::StoreHandle{0});
  }
  return *this;
}

void PersonalStore::close() {
  // A failure to close is of no use to anyone here.
  if (handle_ != platform::StoreHandle{0})
    certificates_->cert_close_store(std::exchange(handle_, platform::StoreHandle{0}), 0);
}

Result<PersonalStore> open_personal_store(platform::Platform& platform, StoreLocation location) {
  const platform::StoreHandle store = platform.certificates.cert_open_store(
      kCertStoreProvSystemW, 0, 0, static_cast<std::uint32_t>(location) | kCertStoreReadonlyFlag, u"MY");
  const auto value = static_cast<platform::RawHandle>(store);
  // Zero and the invalid handle value both count as a failed opening.
  if (value == 0 || value == platform::kInvalidHandleValue) {
    return fail(kInternal, "CertOpenStore: " +
                               platform::windows_error_text(platform::last_platform_error(platform.errors)));
  }
  return PersonalStore(platform.certificates, store);
}

CertificateWalk::~CertificateWalk() {
  if (current_ != platform::CertHandle{0}) certificates_.cert_free_certificate_context(current_);
}

// The context returned is valid only until the following call. At the end the current context is
// zero, so the destructor has nothing to free.
platform::CertHandle CertificateWalk::next() {
  // The call frees the previous context whatever it returns.
  current_ =
      certificates_.cert_enum_certificates_in_store(store_, std::exchange(current_, platform::CertHandle{0}));
  return current_;
}

}  // namespace veltrano::certsource
