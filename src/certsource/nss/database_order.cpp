/*
 * Builds the ordered list of a user's NSS database folders, each with a Portuguese phrase that
 * describes it. The shared database under the home directory is always listed. The default Firefox
 * profile, found by parsing profiles.ini, goes before it when the arguments look like a start by
 * Firefox, and after it otherwise. A missing or unreadable profiles.ini yields no sections, hence
 * no Firefox entry, and whether a listed folder exists is not checked here.
 */
#include "certsource/nss/database_order.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace veltrano::certsource {
namespace {

// profiles.ini as sections of key=value lines, the sections in file order.
using IniSection = std::pair<std::string, std::map<std::string, std::string>>;

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  // The last search cannot fail, since a character to keep was found above; stripping \r lets
  // files with CRLF line ends parse alike.
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<IniSection> read_ini(const std::string& path) {
  std::vector<IniSection> sections;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    line = trimmed(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      sections.emplace_back(line.substr(1, line.size() - 2), std::map<std::string, std::string>{});
      continue;
    }
    const std::size_t equals = line.find('=');
    if (sections.empty() || equals == std::string::npos) continue;
    // Only the first '=' splits, so "Path=a=b" gives the value "a=b"; emplace keeps the first
    // value of a repeated key.
    sections.back().second.emplace(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)));
  }
  return sections;
}

std::string value_of(const std::map<std::string, std::string>& section, const std::string& key) {
  const auto found = section.find(key);
  return found == section.end() ? std::string() : found->second;
}

std::string under(const std::string& folder, const std::string& path) {
  return path.starts_with('/') ? path : folder + "/" + path;
}

}  // namespace

std::string user_home_directory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    // Without a usable HOME the password database decides; with no entry there either, the result
    // is empty.
    const passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : "";
  }
  return home;
}

bool started_by_firefox(std::span<const std::string> arguments) {
  // Firefox passes the path of the host's JSON manifest and then the extension's ID, while
  // Chromium browsers pass a chrome-extension: origin first.
  return arguments.size() >= 2 && arguments[0].ends_with(".json") &&
         !arguments[0].starts_with("chrome-extension:");
}

std::optional<std::string> firefox_default_profile(const std::string& home) {
  const std::string folder = home + "/.mozilla/firefox";
  const std::vector<IniSection> sections = read_ini(folder + "/profiles.ini");
  // Install sections are tried before any profile marked Default=1, so the first one in the file
  // with a Default value wins.
  for (const auto& [name, values] : sections) {
    // Paths in an install section are written as the profile's Path, relative when it is.
    if (name.starts_with("Install") && !value_of(values, "Default").empty()) {
      return under(folder, value_of(values, "Default"));
    }
  }
  for (const auto& [name, values] : sections) {
    if (!name.starts_with("Profile") || value_of(values, "Default") != "1") continue;
    const std::string path = value_of(values, "Path");
    if (path.empty()) continue;
    // A missing IsRelative counts as relative, though an absolute path still stays as it is.
    return value_of(values, "IsRelative") == "0" ? path : under(folder, path);
  }
  return std::nullopt;
}

std::vector<NssDatabaseLocation> nss_databases_in_order(const std::string& home,
                                                        std::span<const std::string> arguments) {
  std::vector<NssDatabaseLocation> order{{home + "/.pki/nssdb", "do banco de certificados NSS do usuário"}};
  if (const std::optional<std::string> profile = firefox_default_profile(home)) {
    // Without a slash, npos + 1 wraps to 0 and the whole path becomes the name.
    const std::string name = profile->substr(profile->find_last_of('/') + 1);
    NssDatabaseLocation firefox{*profile, "do perfil \u201C" + name + "\u201D do Firefox"};
    if (started_by_firefox(arguments)) {
      order.insert(order.begin(), std::move(firefox));
    } else {
      order.push_back(std::move(firefox));
    }
  }
  return order;
}

}  // namespace veltrano::certsource
