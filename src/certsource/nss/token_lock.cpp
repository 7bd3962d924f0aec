#include "certsource/nss/token_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace veltrano::certsource {
namespace {

// A folder of this user's alone: not a link, owned by the user, no right for anyone else.
bool is_private_folder(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::optional<std::string> lock_directory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/' && is_private_folder(runtime)) return std::string(runtime);
  // Made with the right mode at once; one left by someone else before us is refused.
  const char* temporary = std::getenv("TMPDIR");
  const std::string parent = temporary != nullptr && *temporary == '/' ? temporary : "/tmp";
  const std::string fallback = parent + "/veltrano-" + std::to_string(::geteuid());
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!is_private_folder(fallback)) return std::nullopt;
  return fallback;
}

std::string token_lock_file_name(const std::string& token_name) {
  std::string name = "veltrano-token-";
  for (const char c : token_name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (plain) {
      name += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "_%02x", static_cast<unsigned char>(c));
      name += escaped;
    }
  }
  return name + ".lock";
}

AdvisoryLock::AdvisoryLock(const std::string& file_name, LockMode mode) {
  const std::optional<std::string> directory = lock_directory();
  if (!directory) return;
  const std::string path = *directory + "/" + file_name;
  descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor_ < 0) return;
  while (::flock(descriptor_, mode == LockMode::exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno == EINTR) continue;
    ::close(descriptor_);
    descriptor_ = -1;
    return;
  }
}

AdvisoryLock::~AdvisoryLock() {
  // Closing the file ends the lock.
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace veltrano::certsource
