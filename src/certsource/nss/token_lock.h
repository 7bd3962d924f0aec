#pragma once

// Advisory locks shared by every host process of the user, for the PKCS#11 tokens:
// - one per token, so that concurrent requests for a token take turns instead of meeting
//   inside its module;
// - one for the tokens' files: SoftHSM2 rewrites a token's file at every login, and a process
//   that loads the module (it reads every token's file) or reads a token's objects meanwhile
//   finds that token missing or broken. Loading the modules and reading certificates hold it
//   shared, a login exclusive, each only for that step.
//
// The lock files live in $XDG_RUNTIME_DIR, or else in veltrano-UID under $TMPDIR (an absolute
// one) or /tmp, a folder of the user's own (made 0700; one that belongs to anyone else, or that others may use, is refused).

#include <optional>
#include <string>

namespace veltrano::certsource {

enum class LockMode { shared, exclusive };

class AdvisoryLock {
 public:
  // Waits until the lock can be had. When there is no safe place for the lock file the work
  // goes on unlocked: the lock only makes requests take turns, and its absence must not stop
  // a signing.
  AdvisoryLock(const std::string& file_name, LockMode mode);
  ~AdvisoryLock();
  AdvisoryLock(const AdvisoryLock&) = delete;
  AdvisoryLock& operator=(const AdvisoryLock&) = delete;

  bool held() const { return descriptor_ >= 0; }

 private:
  int descriptor_ = -1;
};

inline constexpr const char* kTokenFilesLockName = "veltrano-token-files.lock";

// The folder of the lock files, created when needed; nullopt when none can be used safely.
std::optional<std::string> lock_directory();

// The lock file's name for a token: its label with every byte other than a letter, a digit,
// '-' and '.' written as '_' and its hex value, so that two labels never share a file.
std::string token_lock_file_name(const std::string& token_name);

}  // namespace veltrano::certsource
