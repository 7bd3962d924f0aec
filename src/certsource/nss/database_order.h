#pragma once

// Which NSS databases the Linux host reads, and in which order: the one of the browser that
// started it first. Firefox keeps its certificates and security devices in its profile's
// database; Chrome, Chromium and Edge use the user's ~/.pki/nssdb.

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veltrano::certsource {

struct NssDatabaseLocation {
  std::string directory;
  // Who holds the database, as the prompt for its password names it ("do perfil … do Firefox").
  std::string holder;
};

// The user's home: HOME, or the password database's entry when HOME is unset.
std::string user_home_directory();

// Firefox passes the manifest's path and the add-on's ID; Chromium-family browsers pass the
// extension's origin (chrome-extension://ID/), and a window handle on Windows.
bool started_by_firefox(std::span<const std::string> arguments);

// The directory of Firefox's default profile under `home` (~/.mozilla/firefox/profiles.ini):
// the Default of the first [Install…] section, else the [Profile…] marked Default=1.
std::optional<std::string> firefox_default_profile(const std::string& home);

// Firefox's default profile first when Firefox started the host, ~/.pki/nssdb first otherwise;
// a database that does not exist is left for the opener to skip.
std::vector<NssDatabaseLocation> nss_databases_in_order(const std::string& home,
                                                        std::span<const std::string> arguments);

}  // namespace veltrano::certsource
