/*
 * Judges an address by its text alone: the scheme is matched first, then the character after it,
 * then the whole string, and neither port nor path is parsed.
 */
#include "timestamp/windows/server_address.h"

#include <algorithm>
#include <cctype>

namespace veltrano::timestamp {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

bool is_server_address(std::string_view text) {
  std::string_view rest;
  if (starts_with_ignoring_case(text, "http://")) {
    rest = text.substr(7);
  } else if (starts_with_ignoring_case(text, "https://")) {
    rest = text.substr(8);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#' || rest.front() == ':')
    return false;
  // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
  // control characters, so a UTF-8 host name would be refused.
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

}  // namespace veltrano::timestamp
