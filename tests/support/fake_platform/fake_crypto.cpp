/*
 * Plays back scripted clock readings, error texts, certificate stores and signing keys, and
 * reports calls and handles to a shared ledger. Tests set public fields or add certificates first.
 * The platform calls then look up the script by handle value and hand out numbered handles that
 * the ledger counts. Failures in the certificate and CryptoAPI calls go through a fail() helper
 * into FakeSystemErrors::last_error, which get_last_error reads back, while the NCrypt calls
 * return their status directly. Signing goes from an acquired key or provider, through a hash
 * object in the CryptoAPI case, to the Signer scripted for that handle.
 */
#include "fake_crypto.h"

#include <algorithm>
#include <cstring>

#include "common/utf.h"

namespace fake {
namespace {

constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorMoreData = 234;
constexpr std::uint32_t kCryptENotFound = 0x80092004;
constexpr std::uint32_t kNteBadHashState = 0x8009000b;
// A key_spec with this value marks a CNG key. It decides under which ledger kind an acquired key
// is counted, and so which call must release it.
constexpr std::uint32_t kNcryptKeySpec = 0xffffffff;
constexpr std::uint32_t kFormatFromHmodule = 0x800;
constexpr std::uint32_t kFormatFromSystem = 0x1000;
// Handles start above zero because a zero handle means "no certificate" in the enumeration and as
// a failed result.
constexpr std::uint64_t kFirstCertificate = 0x1001;

// A null pointer is written as "null" and an empty string as nothing, so the ledger tells the two
// apart. The text must end in a zero character.
std::string text_or_null(const char16_t* text) {
  return text == nullptr ? "null" : veltrano::utf16_to_utf8(text);
}
// Only whether a pointer was given is written. An address would differ from run to run and could
// not be compared in a test.
std::string buffer_or_null(const void* buffer) { return buffer == nullptr ? "null" : "buffer"; }
std::string number(std::uint64_t value) { return std::to_string(value); }
std::uint64_t value_of(platform::CertHandle cert) { return static_cast<std::uint64_t>(cert); }

}  // namespace

// Repeats the hash over 256 bytes and mixes in the position, so the repeats differ. With a 32-byte
// hash starting with 0xab, byte 0 is 0xab and byte 32 is 0xab ^ 0x20 = 0x8b.
veltrano::Bytes scripted_signature(std::span<const std::uint8_t> hash) {
  veltrano::Bytes signature(256);
  for (std::size_t i = 0; i < signature.size(); ++i) {
    // The empty check must come before the modulo, which would otherwise divide by zero. An empty
    // hash gives the bytes 0, 1, 2 up to 255.
    const std::uint8_t byte = hash.empty() ? 0 : hash[i % hash.size()];
    signature[i] = static_cast<std::uint8_t>(byte ^ i);
  }
  return signature;
}

// ---------------------------------------------------------------------------------------------
platform::FileTime FakeClock::get_system_time_precise_as_file_time() {
  ledger_.record("GetSystemTimePreciseAsFileTime()");
  // The reading is copied before the clock moves, so the first call returns exactly what the test
  // set. With now = 100 and step = 10, successive calls give 100, 110, 120. A step of 0 freezes
  // the clock.
  const platform::FileTime reading = now;
  now += step;
  return reading;
}

std::uint64_t FakeClock::get_tick_count_64() {
  ledger_.record("GetTickCount64()");
  const std::uint64_t reading = ticks;
  // Advances separately from `now`, so a test can let the tick count and the system time drift
  // apart.
  ticks += tick_step;
  return reading;
}

bool FakeClock::get_process_times(platform::FileTime& creation, platform::FileTime& exit,
                                  std::uint64_t& kernel, std::uint64_t& user) {
  // The lock covers both the reading and the advance of user_time, so two threads calling at once
  // cannot get the same step twice. Tests that change the scripted fields while another thread is
  // calling are not covered by it.
  const std::lock_guard lock(process_times_mutex_);
  // A scripted failure leaves the outputs untouched and does not advance user_time.
  if (process_times_fail) return false;
  creation = 0;
  exit = 0;
  kernel = kernel_time;
  user = user_time;
  user_time += user_step;
  return true;
}

bool FakeClock::file_time_to_local_file_time(platform::FileTime utc, platform::FileTime& local) {
  ledger_.record("FileTimeToLocalFileTime(" + std::to_string(utc) + ")");
  if (local_time_fails) return false;
  // The sum is done in signed arithmetic because the offset may be negative. With the default
  // offset of -108,000,000,000 units, 133,500,000,000,000,000 becomes 133,499,892,000,000,000.
  local = static_cast<platform::FileTime>(static_cast<std::int64_t>(utc) + local_offset);
  return true;
}

// ---------------------------------------------------------------------------------------------
std::uint32_t FakeSystemErrors::get_last_error() {
  ledger_.record("GetLastError()");
  // Reading does not clear the value. It stays until a fail() helper or the test writes another,
  // and successful calls leave it as it was.
  return last_error;
}

platform::RawHandle FakeSystemErrors::load_library_ex_a(std::string_view name, std::uint32_t flags) {
  ledger_.record("LoadLibraryExA(" + std::string(name) + ", " + hex(flags) + ")");
  // The flags are recorded but do not affect the result. Any other module name gives 0, the
  // failure value.
  return name == "ntdll.dll" ? ntdll_module : 0;
}

// Looks the id up by table and returns nullopt when no table that the flags select has a text. The
// language id is only recorded, so a test that cares about it must check the ledger.
std::optional<std::u16string> FakeSystemErrors::format_message_w(std::uint32_t flags,
                                                                 platform::RawHandle source,
                                                                 std::uint32_t message_id,
                                                                 std::uint32_t language_id) {
  ledger_.record("FormatMessageW(" + hex(flags) + ", " + hex(source) + ", " + hex(message_id) + ", " +
                 number(language_id) + ")");
  // With both sources the module's table is searched first, then the system's.
  if ((flags & kFormatFromHmodule) != 0 && source != 0 && source == ntdll_module) {
    const auto found = ntdll_messages.find(message_id);
    // An empty text counts as missing. With flags 0x1800 the search then goes on to the system
    // table; with 0x800 alone the result is nullopt.
    if (found != ntdll_messages.end() && !found->second.empty()) return found->second;
  }
  if ((flags & kFormatFromSystem) != 0) {
    const auto found = system_messages.find(message_id);
    if (found != system_messages.end() && !found->second.empty()) return found->second;
  }
  return std::nullopt;
}

platform::ErrorInfoHandle FakeSystemErrors::get_error_info() {
  ledger_.record("GetErrorInfo()");
  const std::uintptr_t info = pending_error_info;
  // Cleared before returning, so a second call gives a zero handle until the test sets another
  // one.
  pending_error_info = 0;
  // A zero handle means no error object was pending. It is not counted, as the caller has nothing
  // to release.
  if (info != 0) ledger_.acquired("error-info", info);
  return platform::ErrorInfoHandle{info};
}

std::optional<platform::RestrictedErrorDetails> FakeSystemErrors::get_restricted_error_details(
    platform::ErrorInfoHandle info) {
  const auto value = static_cast<std::uintptr_t>(info);
  ledger_.record("GetErrorDetails(" + hex(value) + ")");
  ledger_.used("error-info", value, "GetErrorDetails");
  const auto found = error_infos.find(value);
  // An unknown handle and an object scripted without restricted details both give nullopt. Only
  // the ledger's record of the use can tell them apart.
  if (found == error_infos.end()) return std::nullopt;
  return found->second.restricted;
}

std::u16string FakeSystemErrors::get_description(platform::ErrorInfoHandle info) {
  const auto value = static_cast<std::uintptr_t>(info);
  ledger_.record("GetDescription(" + hex(value) + ")");
  ledger_.used("error-info", value, "GetDescription");
  const auto found = error_infos.find(value);
  if (found == error_infos.end()) return {};
  return found->second.description;
}

void FakeSystemErrors::release_error_info(platform::ErrorInfoHandle info) {
  const auto value = static_cast<std::uintptr_t>(info);
  ledger_.record("Release(" + hex(value) + ")");
  // Gives back the reference counted in get_error_info. The script entry stays in error_infos, so
  // the same value can be made pending again.
  ledger_.released("error-info", value);
}

// ---------------------------------------------------------------------------------------------
FakeCertificates::Store& FakeCertificates::store_at(std::uint32_t location) {
  for (Store& store : stores_) {
    if (store.location == location) return store;
  }
  stores_.push_back(Store{location, true, 0, 0, {}});
  return stores_.back();
}

// On a location that already exists this only makes it openable again; its certificates stay.
void FakeCertificates::add_store(std::uint32_t location) { store_at(location).opens = true; }

void FakeCertificates::add_unopenable_store(std::uint32_t location, std::uint32_t error,
                                            platform::RawHandle failed_handle) {
  Store& store = store_at(location);
  store.opens = false;
  store.open_error = error;
  store.failed_handle = failed_handle;
}

platform::CertHandle FakeCertificates::add_certificate(std::uint32_t location, FakeCertificate certificate) {
  certificates_.push_back(std::move(certificate));
  // Handles number the certificates in the order they were added, counted after the push: the
  // first is 0x1001, the third 0x1003. Loose certificates share the numbering. Entries must not be
  // removed or reordered, or handles already given out would name other certificates.
  const platform::CertHandle handle{kFirstCertificate + certificates_.size() - 1};
  store_at(location).certificates.push_back(handle);
  return handle;
}

platform::CertHandle FakeCertificates::add_loose_certificate(FakeCertificate certificate) {
  // Appending to a deque leaves references to its existing elements valid, so a reference from
  // certificate() survives later additions.
  certificates_.push_back(std::move(certificate));
  return platform::CertHandle{kFirstCertificate + certificates_.size() - 1};
}

FakeCertificate& FakeCertificates::certificate(platform::CertHandle cert) {
  // Meant for setting up and changing a script, so nothing is recorded. A handle that was not
  // given out throws std::out_of_range; one below 0x1001 wraps to a huge index and is caught the
  // same way.
  return certificates_.at(value_of(cert) - kFirstCertificate);
}

// Returns false so that a caller can store the error and fail in one statement.
bool FakeCertificates::fail(std::uint32_t error) {
  errors_.last_error = error;
  return false;
}

const FakeCertificate* FakeCertificates::used_certificate(platform::CertHandle cert, std::string_view call) {
  // Reported before the lookup, so that the ledger also sees handles that match no certificate.
  ledger_.used("cert", value_of(cert), call);
  const std::uint64_t value = value_of(cert);
  // The lower bound is tested first because the unsigned subtraction would wrap for a smaller
  // handle. Unlike certificate(), this gives a null pointer, which lets callers answer with a
  // platform-style failure.
  if (value < kFirstCertificate || value - kFirstCertificate >= certificates_.size()) return nullptr;
  return &certificates_[value - kFirstCertificate];
}

platform::StoreHandle FakeCertificates::cert_open_store(std::uint32_t provider, std::uint32_t encoding_type,
                                                        platform::RawHandle crypt_prov, std::uint32_t flags,
                                                        std::u16string_view store_name) {
  ledger_.record("CertOpenStore(" + number(provider) + ", " + number(encoding_type) + ", " + hex(crypt_prov) +
                 ", " + hex(flags) + ", " + veltrano::utf16_to_utf8(store_name) + ")");
  // Keeps only the location bits, so other flags do not hinder the match: 0x00014000 selects the
  // store at 0x00010000.
  const std::uint32_t location = flags & 0x00ff0000;  // CERT_SYSTEM_STORE_LOCATION_MASK
  for (std::size_t index = 0; index < stores_.size(); ++index) {
    const Store& store = stores_[index];
    if (store.location != location || provider != 10 || store_name != u"MY") continue;
    if (!store.opens) {
      // The error is set and the scripted handle returned as it is. Nothing is counted as
      // acquired, so a caller that closes this handle is releasing one it does not hold.
      fail(store.open_error);
      return platform::StoreHandle{store.failed_handle};
    }
    // Opening the same location twice gives two handles, such as 0x5001 and 0x5002, which must be
    // closed separately.
    const std::uint64_t handle = next_store_handle_++;
    // Keeps an index and not a pointer, because stores_ may move its elements when a store is
    // added.
    open_stores_[handle] = index;
    ledger_.acquired("store", handle);
    return platform::StoreHandle{handle};
  }
  fail(kErrorFileNotFound);
  return platform::StoreHandle{0};
}

// The position is worked out from the previous handle, so no cursor is kept per store. A loop
// starts with a zero handle, passes each result back in, and ends when it gets zero with
// CRYPT_E_NOT_FOUND. A caller that wants to keep a certificate must duplicate it before asking for
// the next one.
platform::CertHandle FakeCertificates::cert_enum_certificates_in_store(platform::StoreHandle store,
                                                                       platform::CertHandle previous) {
  const auto store_value = static_cast<std::uint64_t>(store);
  ledger_.record("CertEnumCertificatesInStore(" + hex(store_value) + ", " + hex(value_of(previous)) + ")");
  ledger_.used("store", store_value, "CertEnumCertificatesInStore");
  // The call frees the previous context, whatever it returns.
  if (value_of(previous) != 0) ledger_.released("cert", value_of(previous));
  const auto open = open_stores_.find(store_value);
  if (open == open_stores_.end()) {
    fail(kCryptENotFound);
    return platform::CertHandle{0};
  }
  const std::vector<platform::CertHandle>& list = stores_[open->second].certificates;
  std::size_t next = 0;
  if (value_of(previous) != 0) {
    const auto at = std::find(list.begin(), list.end(), previous);
    if (at == list.end()) {
      ledger_.fault("CertEnumCertificatesInStore given a context of another store");
      fail(kCryptENotFound);
      return platform::CertHandle{0};
    }
    // The entry after the previous one. For the last of three certificates this is 3, which equals
    // the list size and ends the enumeration.
    next = static_cast<std::size_t>(at - list.begin()) + 1;
  }
  if (next >= list.size()) {
    fail(kCryptENotFound);
    return platform::CertHandle{0};
  }
  ledger_.acquired("cert", value_of(list[next]));
  return list[next];
}

bool FakeCertificates::cert_close_store(platform::StoreHandle store, std::uint32_t flags) {
  const auto value = static_cast<std::uint64_t>(store);
  ledger_.record("CertCloseStore(" + hex(value) + ", " + number(flags) + ")");
  ledger_.released("store", value);
  return true;
}

platform::CertHandle FakeCertificates::cert_duplicate_certificate_context(platform::CertHandle cert) {
  ledger_.record("CertDuplicateCertificateContext(" + hex(value_of(cert)) + ")");
  ledger_.used("cert", value_of(cert), "CertDuplicateCertificateContext");
  // The handle value stays the same and only its count goes up, so each duplicate needs its own
  // free.
  ledger_.acquired("cert", value_of(cert));
  return cert;
}

bool FakeCertificates::cert_free_certificate_context(platform::CertHandle cert) {
  ledger_.record("CertFreeCertificateContext(" + hex(value_of(cert)) + ")");
  ledger_.released("cert", value_of(cert));
  return true;
}

bool FakeCertificates::cert_get_certificate_context_property(platform::CertHandle cert, std::uint32_t prop_id,
                                                             void* data, std::uint32_t* size) {
  // The size is written only when a buffer is given. In a size query it is purely an output and
  // may hold no value yet.
  ledger_.record("CertGetCertificateContextProperty(" + hex(value_of(cert)) + ", " + number(prop_id) + ", " +
                 buffer_or_null(data) + (data == nullptr ? "" : ", " + number(*size)) + ")");
  const FakeCertificate* certificate = used_certificate(cert, "CertGetCertificateContextProperty");
  if (certificate == nullptr) return fail(kCryptENotFound);

  veltrano::Bytes value;
  // Only properties 2 and 107 are scripted; another id, or one of these left unset, fails as not
  // found.
  if (prop_id == 2 && certificate->key_prov_info_size) {
    // The fake's CRYPT_KEY_PROV_INFO starts with the context handle, so key_prov_info_fields can
    // tell whose property a buffer holds.
    value.assign(std::max<std::uint32_t>(*certificate->key_prov_info_size, 8), 0);
    const std::uint64_t owner = value_of(cert);
    std::memcpy(value.data(), &owner, sizeof owner);
    // The buffer is later read as 64-bit words by key_prov_info_fields. A size query has no buffer
    // and so is not checked.
    if (data != nullptr && reinterpret_cast<std::uintptr_t>(data) % 8 != 0) {
      ledger_.fault("key-provider property read into a buffer that is not 8-byte aligned");
    }
  } else if (prop_id == 107 && certificate->sha256_property) {
    value = *certificate->sha256_property;
  } else {
    return fail(kCryptENotFound);
  }
  // A null buffer asks for the size only. Callers make this call first, then a second one with a
  // buffer of that size.
  if (data == nullptr) {
    *size = static_cast<std::uint32_t>(value.size());
    return true;
  }
  // Reports the size needed and copies nothing. For a 96-byte property and a 64-byte buffer, *size
  // becomes 96 and the last error ERROR_MORE_DATA.
  if (*size < value.size()) {
    *size = static_cast<std::uint32_t>(value.size());
    return fail(kErrorMoreData);
  }
  std::memcpy(data, value.data(), value.size());
  *size = static_cast<std::uint32_t>(value.size());
  return true;
}

bool FakeCertificates::cert_get_intended_key_usage(std::uint32_t encoding_type, platform::CertHandle cert,
                                                   std::uint8_t* usage, std::uint32_t size) {
  // The buffer's incoming bytes are recorded, so a test can see whether the caller cleared it. It
  // must therefore be readable for `size` bytes even though it is an output.
  ledger_.record("CertGetIntendedKeyUsage(" + hex(encoding_type) + ", " + hex(value_of(cert)) + ", " +
                 hex_bytes({usage, size}) + ", " + number(size) + ")");
  const FakeCertificate* certificate = used_certificate(cert, "CertGetIntendedKeyUsage");
  // False with a last error of 0 means that there is no key-usage extension, not that the call
  // broke.
  if (certificate == nullptr || !certificate->key_usage) return fail(0);
  // Only the first byte is written; the others keep what the caller put there.
  if (size > 0) usage[0] = *certificate->key_usage;
  return true;
}

std::uint32_t FakeCertificates::cert_get_name_string_w(platform::CertHandle cert, std::uint32_t type,
                                                       std::uint32_t flags, const void* type_param,
                                                       char16_t* buffer, std::uint32_t length) {
  ledger_.record("CertGetNameStringW(" + hex(value_of(cert)) + ", " + number(type) + ", " + number(flags) +
                 ", " + buffer_or_null(type_param) + ", " + buffer_or_null(buffer) + ", " + number(length) +
                 ")");
  const FakeCertificate* certificate = used_certificate(cert, "CertGetNameStringW");
  if (certificate == nullptr) return 1;
  // Bit 0 of the flags selects the issuer's name; otherwise the subject's is used.
  const std::u16string& name = (flags & 1) != 0 ? certificate->issuer_name : certificate->subject_name;
  if (buffer == nullptr || length == 0) return static_cast<std::uint32_t>(name.size() + 1);
  // Lengths count the terminator, and a long name is cut to fit. For "Alice" a query returns 6; a
  // buffer of 4 receives "Ali" and a terminator, and the call returns 4.
  const std::size_t copied = std::min<std::size_t>(length - 1, name.size());
  std::copy_n(name.begin(), copied, buffer);
  buffer[copied] = u'\0';
  return static_cast<std::uint32_t>(copied + 1);
}

bool FakeCertificates::cert_get_certificate_chain(platform::RawHandle engine, platform::CertHandle cert,
                                                  platform::StoreHandle additional_store, std::uint32_t flags,
                                                  platform::ChainHandle* chain) {
  ledger_.record("CertGetCertificateChain(" + hex(engine) + ", " + hex(value_of(cert)) + ", " +
                 hex(static_cast<std::uint64_t>(additional_store)) + ", " + hex(flags) + ")");
  const FakeCertificate* certificate = used_certificate(cert, "CertGetCertificateChain");
  if (certificate == nullptr) return fail(kCryptENotFound);
  // An empty list is still a chain, made of the certificate alone. Only nullopt makes the call
  // fail.
  if (!certificate->chain) return fail(certificate->chain_error);
  const std::uint64_t handle = next_chain_handle_++;
  // Only the end certificate is stored. Its issuers are read from the script when
  // cert_chain_elements is called, so the script must still hold a chain by then.
  chains_[handle] = cert;
  ledger_.acquired("chain", handle);
  *chain = platform::ChainHandle{handle};
  return true;
}

void FakeCertificates::cert_free_certificate_chain(platform::ChainHandle chain) {
  const auto value = static_cast<std::uint64_t>(chain);
  ledger_.record("CertFreeCertificateChain(" + hex(value) + ")");
  ledger_.released("chain", value);
}

std::vector<platform::CertHandle> FakeCertificates::cert_chain_elements(platform::ChainHandle chain) {
  const auto value = static_cast<std::uint64_t>(chain);
  ledger_.used("chain", value, "rgpChain");
  const auto found = chains_.find(value);
  if (found == chains_.end()) return {};
  // The end certificate comes first, then the issuers from nearest to farthest. It is not counted
  // again here, unlike the issuers.
  std::vector<platform::CertHandle> elements{found->second};
  for (const platform::CertHandle issuer : *certificate(found->second).chain) {
    // The chain's own contexts: readable while it lives, never the caller's to free.
    ledger_.acquired("cert", value_of(issuer), true);
    elements.push_back(issuer);
  }
  return elements;
}

bool FakeCertificates::crypt_acquire_certificate_private_key(platform::CertHandle cert, std::uint32_t flags,
                                                             const void* parameters,
                                                             platform::AcquiredKey* key) {
  ledger_.record("CryptAcquireCertificatePrivateKey(" + hex(value_of(cert)) + ", " + hex(flags) + ", " +
                 buffer_or_null(parameters) + ")");
  const FakeCertificate* certificate = used_certificate(cert, "CryptAcquireCertificatePrivateKey");
  if (certificate == nullptr) return fail(kCryptENotFound);
  if (!certificate->private_key) return fail(certificate->acquire_error);
  *key = *certificate->private_key;
  // The kind must match the call that frees the key: ncrypt_free_object releases "ncrypt-key" and
  // crypt_release_context releases "provider". A key the caller must not free is counted as
  // borrowed, which turns a release into a fault.
  ledger_.acquired(key->key_spec == kNcryptKeySpec ? "ncrypt-key" : "provider", key->handle,
                   !key->caller_must_free);
  return true;
}

std::uint32_t FakeCertificates::cert_encoding_type(platform::CertHandle cert) {
  // Stands for reading a field of the context, not for a platform call. The use is checked, but no
  // call is recorded; the next two methods do the same.
  const FakeCertificate* certificate = used_certificate(cert, "dwCertEncodingType");
  return certificate == nullptr ? 0 : certificate->encoding_type;
}

std::span<const std::uint8_t> FakeCertificates::cert_encoded(platform::CertHandle cert) {
  const FakeCertificate* certificate = used_certificate(cert, "pbCertEncoded");
  if (certificate == nullptr) return {};
  // The span points into the stored certificate. It is valid until the test assigns new bytes to
  // `encoded` or the fake is destroyed.
  return certificate->encoded;
}

std::optional<platform::CertInfo> FakeCertificates::cert_info(platform::CertHandle cert) {
  const FakeCertificate* certificate = used_certificate(cert, "pCertInfo");
  if (certificate == nullptr || !certificate->has_cert_info) return std::nullopt;
  platform::CertInfo info;
  // With serial_data_null set, the size below still gives the scripted length, so a caller meets a
  // null pointer with a non-zero size.
  info.serial_data = certificate->serial_data_null ? nullptr : certificate->serial.data();
  info.serial_size = static_cast<std::uint32_t>(certificate->serial.size());
  info.not_before = certificate->not_before;
  info.not_after = certificate->not_after;
  return info;
}

// Reads the certificate handle from the first word, where the property call put it, and returns
// that certificate's scripted fields. A zero-filled buffer gives handle 0, which matches no
// certificate and is reported as a fault.
platform::KeyProvInfo FakeCertificates::key_prov_info_fields(std::span<const std::uint64_t> buffer) {
  if (buffer.empty()) {
    ledger_.fault("key-provider fields read from an empty buffer");
    return {};
  }
  const FakeCertificate* certificate =
      used_certificate(platform::CertHandle{buffer[0]}, "CRYPT_KEY_PROV_INFO");
  if (certificate == nullptr) {
    ledger_.fault("key-provider fields read from a buffer the property did not fill");
    return {};
  }
  return certificate->key_prov_info;
}

// ---------------------------------------------------------------------------------------------
FakeKeys::Key& FakeKeys::key(platform::KeyHandle handle) { return keys[handle]; }

bool FakeKeys::fail(std::uint32_t error) {
  errors_.last_error = error;
  return false;
}

platform::Hresult FakeKeys::ncrypt_sign_hash(platform::KeyHandle key_handle,
                                             std::u16string_view padding_algorithm,
                                             std::span<const std::uint8_t> hash, std::uint8_t* signature,
                                             std::uint32_t signature_size, std::uint32_t* result_size,
                                             std::uint32_t flags) {
  ledger_.record("NCryptSignHash(" + hex(key_handle) + ", " + veltrano::utf16_to_utf8(padding_algorithm) +
                 ", " + number(hash.size()) + " bytes, " + buffer_or_null(signature) + ", " +
                 number(signature_size) + ", " + hex(flags) + ")");
  ledger_.used("ncrypt-key", key_handle, "NCryptSignHash");
  // An unknown handle gets a default entry here, so tests need to script only the keys that should
  // behave differently.
  const Key& scripted = key(key_handle);
  // The signer runs for the size query too, since the size is that of a real result. A signer that
  // counts its calls sees two for the usual query and sign pair.
  const veltrano::Bytes value = scripted.sign(hash);
  if (signature == nullptr) {
    if (scripted.fail_at == "NCryptSignHash(size)") return static_cast<platform::Hresult>(scripted.error);
    *result_size = static_cast<std::uint32_t>(value.size());
    return 0;
  }
  if (scripted.fail_at == "NCryptSignHash") return static_cast<platform::Hresult>(scripted.error);
  if (signature_size < value.size())
    return static_cast<platform::Hresult>(0x80090028);  // NTE_BUFFER_TOO_SMALL
  std::copy(value.begin(), value.end(), signature);
  *result_size = static_cast<std::uint32_t>(value.size());
  // Recorded only after a full signing, so a size query or a failure leaves the values of the
  // previous one.
  last_signed_hash.assign(hash.begin(), hash.end());
  last_signature = value;
  return 0;
}

platform::Hresult FakeKeys::ncrypt_free_object(platform::KeyHandle object) {
  ledger_.record("NCryptFreeObject(" + hex(object) + ")");
  ledger_.released("ncrypt-key", object);
  return 0;
}

platform::Hresult FakeKeys::ncrypt_set_window_handle(platform::KeyHandle key, platform::WindowHandle window) {
  ledger_.record("NCryptSetProperty(" + hex(key) + ", HWND Handle, " + number(window) + ")");
  // Only the call's text is kept. The key is neither looked up nor marked as used.
  return 0;
}

bool FakeKeys::crypt_set_client_window(platform::WindowHandle window) {
  ledger_.record("CryptSetProvParam(0, PP_CLIENT_HWND, " + number(window) + ")");
  return true;
}

bool FakeKeys::crypt_acquire_context_w(platform::KeyHandle* provider, const char16_t* container,
                                       const char16_t* provider_name, std::uint32_t provider_type,
                                       std::uint32_t flags) {
  ledger_.record("CryptAcquireContextW(" + text_or_null(container) + ", " + text_or_null(provider_name) +
                 ", " + number(provider_type) + ", " + hex(flags) + ")");
  // Without a provider the output is left alone and nothing is counted, so there is nothing to
  // release.
  if (!context_provider) return fail(acquire_context_error);
  *provider = *context_provider;
  ledger_.acquired("provider", *provider);
  return true;
}

bool FakeKeys::crypt_release_context(platform::KeyHandle provider, std::uint32_t flags) {
  ledger_.record("CryptReleaseContext(" + hex(provider) + ", " + number(flags) + ")");
  ledger_.released("provider", provider);
  return true;
}

bool FakeKeys::crypt_create_hash(platform::KeyHandle provider, std::uint32_t algorithm,
                                 std::uint64_t key_handle, std::uint32_t flags, platform::HashHandle* hash) {
  ledger_.record("CryptCreateHash(" + hex(provider) + ", " + hex(algorithm) + ", " + number(key_handle) +
                 ", " + number(flags) + ")");
  ledger_.used("provider", provider, "CryptCreateHash");
  const Key& scripted = key(provider);
  // The scripted failure is tested before the algorithm, so it wins even when the algorithm is
  // unknown.
  if (scripted.fail_at == "CryptCreateHash") return fail(scripted.error);
  // CALG_SHA_256, CALG_SHA_384, CALG_SHA_512.
  const std::map<std::uint32_t, std::size_t> sizes{{0x800c, 32}, {0x800d, 48}, {0x800e, 64}};
  const auto size = sizes.find(algorithm);
  if (size == sizes.end()) return fail(0x80090008);  // NTE_BAD_ALGID
  *hash = next_hash_++;
  // Remembers the provider, whose script later calls consult, and the digest size, which
  // CryptSetHashParam is not told. The empty value marks a hash that cannot be signed yet.
  hashes_[*hash] = Hash{provider, size->second, {}};
  ledger_.acquired("hash", *hash);
  return true;
}

bool FakeKeys::crypt_set_hash_param(platform::HashHandle hash, std::uint32_t param, const std::uint8_t* data,
                                    std::uint32_t flags) {
  ledger_.record("CryptSetHashParam(" + hex(hash) + ", " + number(param) + ", " + buffer_or_null(data) +
                 ", " + number(flags) + ")");
  ledger_.used("hash", hash, "CryptSetHashParam");
  const auto found = hashes_.find(hash);
  if (found == hashes_.end()) return fail(0x80090002);  // NTE_BAD_HASH
  if (key(found->second.provider).fail_at == "CryptSetHashParam")
    return fail(key(found->second.provider).error);
  // HP_HASHVAL takes as many bytes as the algorithm's hash has.
  if (data != nullptr) found->second.value.assign(data, data + found->second.size);
  return true;
}

bool FakeKeys::crypt_sign_hash_w(platform::HashHandle hash, std::uint32_t key_spec,
                                 const char16_t* description, std::uint32_t flags, std::uint8_t* signature,
                                 std::uint32_t* size) {
  ledger_.record("CryptSignHashW(" + hex(hash) + ", " + number(key_spec) + ", " + text_or_null(description) +
                 ", " + number(flags) + ", " + buffer_or_null(signature) +
                 (signature == nullptr ? "" : ", " + number(*size)) + ")");
  ledger_.used("hash", hash, "CryptSignHashW");
  const auto found = hashes_.find(hash);
  if (found == hashes_.end()) return fail(0x80090002);  // NTE_BAD_HASH
  const Key& scripted = key(found->second.provider);
  if (found->second.value.empty()) {
    ledger_.fault("CryptSignHashW on a hash without a value");
    return fail(kNteBadHashState);
  }
  // Signs the stored value with the provider's signer, for the size query as well. The caller must
  // therefore set the hash value before asking for the size.
  const veltrano::Bytes value = scripted.sign(found->second.value);
  if (signature == nullptr) {
    if (scripted.fail_at == "CryptSignHashW(size)") return fail(scripted.error);
    *size = static_cast<std::uint32_t>(value.size());
    return true;
  }
  if (scripted.fail_at == "CryptSignHashW") return fail(scripted.error);
  // As with certificate properties, a short buffer gets the needed size and no data: with 128 for
  // a 256-byte signature, *size becomes 256.
  if (*size < value.size()) {
    *size = static_cast<std::uint32_t>(value.size());
    return fail(kErrorMoreData);
  }
  // CryptoAPI gives the signature least significant byte first.
  std::copy(value.rbegin(), value.rend(), signature);
  *size = static_cast<std::uint32_t>(value.size());
  last_signed_hash = found->second.value;
  // Kept in the signer's byte order, not the reversed one of the buffer. A signature 01 02 03 is
  // returned as 03 02 01 but stored as 01 02 03.
  last_signature = value;
  return true;
}

bool FakeKeys::crypt_destroy_hash(platform::HashHandle hash) {
  ledger_.record("CryptDestroyHash(" + hex(hash) + ")");
  ledger_.released("hash", hash);
  // Later calls with this handle find no hash and fail with NTE_BAD_HASH. The number is not used
  // again, since next_hash_ only counts up.
  hashes_.erase(hash);
  return true;
}

}  // namespace fake
