/*
 * Judges by text alone whether a string can be an http or https server address, with a scheme size
 * of 0 standing for a refused scheme.
 */
#include "timestamp/server_address.h"

#include <cstddef>

namespace veltrano::timestamp {
namespace {

// Lowers only `value`, so `prefix` must be in lower case.
bool starts_with_ignoring_case(std::string_view value, std::string_view prefix) {
  if (value.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::size_t server_scheme_size(std::string_view value) {
  if (starts_with_ignoring_case(value, "http://")) return 7;
  if (starts_with_ignoring_case(value, "https://")) return 8;
  return 0;
}

bool is_server_address(std::string_view value) {
  const std::size_t scheme_size = server_scheme_size(value);
  if (scheme_size == 0) return false;
  // Unsigned, so bytes from 0x80 up pass instead of turning negative where char is signed.
  for (unsigned char c : value) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  std::string_view rest = value.substr(scheme_size);
  return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
}

}  // namespace veltrano::timestamp
