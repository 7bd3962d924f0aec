/*
 * Formats handles and bytes as hex text and keeps a count of references for each handle, keyed by
 * kind and value. Releases and uses are judged against that count, and a breach is added to a list
 * of faults instead of being thrown, so the calling code carries on.
 */
#include <cstdio>

#include "fake_crypto.h"

namespace fake {

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

std::vector<std::string> Ledger::calls_named(std::initializer_list<std::string_view> names) const {
  std::vector<std::string> chosen;
  for (const std::string& call : calls_) {
    for (const std::string_view name : names) {
      // The parenthesis must follow the name directly, so "CertOpen" does not pick
      // "CertOpenStore(...)".
      if (call.starts_with(name) && call.size() > name.size() && call[name.size()] == '(') {
        chosen.push_back(call);
        break;
      }
    }
  }
  return chosen;
}

void Ledger::acquired(std::string_view kind, std::uint64_t value, bool borrowed) {
  // Entries are made here and never erased, so a count back at zero still tells a second release
  // from a handle never given out. The borrowed mark stays too, and released then refuses the
  // handle whatever its count.
  Entry& entry = handles_[{std::string(kind), value}];
  if (borrowed) {
    entry.borrowed = true;
  } else {
    ++entry.references;
  }
}

void Ledger::released(std::string_view kind, std::uint64_t value) {
  const auto found = handles_.find(std::pair<std::string, std::uint64_t>(kind, value));
  if (found == handles_.end()) {
    fault("released " + std::string(kind) + " " + hex(value) + " that was never given out");
  } else if (found->second.borrowed) {
    fault("released " + std::string(kind) + " " + hex(value) + " that the caller must not free");
  } else if (found->second.references == 0) {
    fault("released " + std::string(kind) + " " + hex(value) + " again");
  } else {
    --found->second.references;
  }
}

bool Ledger::holds(std::string_view kind, std::uint64_t value) const {
  const auto found = handles_.find(std::pair<std::string, std::uint64_t>(kind, value));
  return found != handles_.end() && (found->second.borrowed || found->second.references > 0);
}

void Ledger::used(std::string_view kind, std::uint64_t value, std::string_view call) {
  if (!holds(kind, value))
    fault(std::string(call) + " used " + std::string(kind) + " " + hex(value) + " not held");
}

std::vector<std::string> Ledger::unreleased() const {
  std::vector<std::string> held;
  for (const auto& [key, entry] : handles_) {
    // A count of 2 gives two equal lines; a handle only borrowed has count 0 and gives none.
    for (int i = 0; i < entry.references; ++i) held.push_back(key.first + " " + hex(key.second));
  }
  return held;
}

}  // namespace fake
