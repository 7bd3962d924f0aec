#pragma once

// Where the Linux host reads the time-stamp server's address: the user's configuration file,
// then the machine's. The first file that names a server decides.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace veltrano::timestamp {

inline constexpr const char* kSystemConfigurationFile = "/etc/veltrano-webpki-host/config.json";

// $XDG_CONFIG_HOME/veltrano-webpki-host/config.json (when XDG_CONFIG_HOME is an absolute path,
// else $HOME/.config/...; left out when neither is known), then `system_file`.
std::vector<std::string> configuration_files(const char* xdg_config_home, const char* home,
                                             std::string_view system_file);

// The timestamp_url member of a configuration file's text: the top-level object's string member,
// when it is a server address (server_address.h). nullopt for text that is not a JSON object,
// a missing member, a member that is not a string, or a value that is not a server address.
std::optional<std::string> timestamp_url_in(ByteView text);

// The address named by the first of `files` that names one; files missing or unreadable are
// passed over.
std::optional<std::string> first_configured_server(std::span<const std::string> files);

}  // namespace veltrano::timestamp
