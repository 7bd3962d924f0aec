/*
 * Looks for the server's address in up to two JSON files, taken in order of preference. Each is
 * read whole under a size limit, walked for one top-level string, and that string is checked as an
 * address. A failure at any of these steps drops the file and moves on to the next, so a damaged
 * user file does not hide the machine's. The JSON reader is shared between read_member and its
 * caller, which then checks that nothing follows the object.
 */
#include "timestamp/linux/configuration_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "protocol/json_reader.h"
#include "timestamp/server_address.h"
#include "timestamp/timestamp_server.h"

namespace veltrano::timestamp {
namespace {

constexpr const char* kFileInFolder = "/veltrano-webpki-host/config.json";
// A configuration file is a few lines; anything far larger is not one.
constexpr std::streamsize kLargestFile = 64 * 1024;

std::optional<Bytes> read_small_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // One byte over the limit is asked for, so a file of 65536 bytes passes and a longer one shows
  // up as 65537.
  Bytes text(static_cast<std::size_t>(kLargestFile) + 1);
  file.read(reinterpret_cast<char*>(text.data()), static_cast<std::streamsize>(text.size()));
  // A shorter file sets failbit and eofbit when the read reaches its end, so only bad() counts as
  // a read error.
  if (file.bad() || file.gcount() > kLargestFile) return std::nullopt;
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text;
}

// The top-level object's members, the chosen one decoded and the others stepped over.
json::ReadResult<std::optional<std::string>> read_member(json::Reader& reader, std::string_view wanted) {
  std::optional<std::string> found;
  if (reader.skip_whitespace() != '{')
    return std::unexpected(reader.peek_error(json::messages::kExpectedValue));
  reader.eat();
  if (reader.skip_whitespace() == '}') {
    reader.eat();
    return found;
  }
  // Each turn expects a key first, so a comma right before the closing brace is an error.
  while (true) {
    if (reader.skip_whitespace() != '"')
      return std::unexpected(reader.peek_error(json::messages::kKeyMustBeAString));
    reader.eat();
    auto key = reader.parse_string();
    if (!key) return std::unexpected(key.error());
    if (reader.skip_whitespace() != ':')
      return std::unexpected(reader.peek_error(json::messages::kExpectedColon));
    reader.eat();
    if (*key == wanted && reader.skip_whitespace() == '"') {
      reader.eat();
      auto value = reader.parse_string();
      if (!value) return std::unexpected(value.error());
      found = std::move(*value);
    } else {
      // The last duplicate decides: a string under the wanted key followed by a number under the
      // same key leaves nothing found.
      if (*key == wanted) found.reset();
      auto skipped = reader.skip_value();
      if (!skipped) return std::unexpected(skipped.error());
    }
    const auto after = reader.skip_whitespace();
    if (after != '}' && after != ',')
      return std::unexpected(reader.peek_error(json::messages::kExpectedObjectCommaOrEnd));
    reader.eat();
    if (after == '}') return found;
  }
}

}  // namespace

std::vector<std::string> configuration_files(const char* xdg_config_home, const char* home,
                                             std::string_view system_file) {
  std::vector<std::string> files;
  // An empty or relative XDG_CONFIG_HOME counts as unset; when it is usable, HOME is not tried as
  // well.
  if (xdg_config_home != nullptr && xdg_config_home[0] == '/') {
    files.push_back(std::string(xdg_config_home) + kFileInFolder);
  } else if (home != nullptr && home[0] == '/') {
    files.push_back(std::string(home) + "/.config" + kFileInFolder);
  }
  files.emplace_back(system_file);
  return files;
}

std::optional<std::string> timestamp_url_in(ByteView text) {
  json::Reader reader(text);
  auto member = read_member(reader, "timestamp_url");
  // The outer result fails on malformed JSON, the inner one is empty when no string was found.
  if (!member || !*member) return std::nullopt;
  if (reader.skip_whitespace().has_value()) return std::nullopt;  // trailing characters
  if (!is_server_address(**member)) return std::nullopt;
  return std::move(*member);
}

std::optional<std::string> first_configured_server(std::span<const std::string> files) {
  for (const std::string& path : files) {
    auto text = read_small_file(path);
    if (!text) continue;
    if (auto url = timestamp_url_in(*text)) return url;
  }
  return std::nullopt;
}

std::optional<std::string> configured_server(platform::Platform&) {
  auto files =
      configuration_files(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), kSystemConfigurationFile);
  return first_configured_server(files);
}

}  // namespace veltrano::timestamp
