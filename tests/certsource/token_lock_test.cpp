// The advisory locks of the tokens: where their files go, what they are named, and who waits.

#include "certsource/nss/token_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "scratch_directory.h"

namespace veltrano::certsource {
namespace {

namespace fs = std::filesystem;

// Gives each test private runtime and temporary folders and puts the process's own environment
// back afterwards, since the code under test finds its folder through those variables.
class TokenLockTest : public testing::Test {
 protected:
  void SetUp() override {
    // The values are copied because a pointer from getenv may not survive a later setenv. They are
    // saved before the assertion below, as TearDown runs even if SetUp stops there and would
    // otherwise unset variables that had been set.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr) saved_runtime_ = runtime;
    const char* temporary = std::getenv("TMPDIR");
    if (temporary != nullptr) saved_temporary_ = temporary;
    ASSERT_FALSE(scratch_.path().empty());
    // The fallback folder goes under the test's own TMPDIR, never the real /tmp/veltrano-UID.
    temporary_ = scratch_ / "tmp";
    fs::create_directory(temporary_);
    ::setenv("TMPDIR", temporary_.c_str(), 1);
    runtime_ = scratch_ / "runtime";
    fs::create_directory(runtime_);
    // Sets 0700 whatever the umask, because lock_directory passes over a runtime folder that
    // others can use.
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    // An empty optional means the variable was not set at all, which is different from set to an
    // empty value.
    if (saved_temporary_) {
      ::setenv("TMPDIR", saved_temporary_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    if (saved_runtime_) {
      ::setenv("XDG_RUNTIME_DIR", saved_runtime_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

  // Whether another process (another open of the file) could take the lock now.
  bool free_to_take(const std::string& file_name, int mode = LOCK_EX) const {
    const fs::path path = runtime_ / file_name;
    // A flock lock belongs to the open file and not to the process, so opening the file again here
    // conflicts just as another process would. O_CREAT lets a label be probed that was never
    // locked.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(descriptor, 0);
    // LOCK_NB makes a held lock fail at once; without it the test would wait for itself forever. A
    // lock taken here goes away with the close below.
    const bool taken = ::flock(descriptor, mode | LOCK_NB) == 0;
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(descriptor);
    if (!taken) {
      // Tells a lock held elsewhere from any other failure of flock, such as a bad descriptor.
      EXPECT_EQ(error, EWOULDBLOCK);
    }
    return taken;
  }

  scratch::ScratchDirectory scratch_{"veltrano-token-lock"};
  fs::path runtime_;
  fs::path temporary_;
  std::optional<std::string> saved_runtime_;
  std::optional<std::string> saved_temporary_;
};

TEST_F(TokenLockTest, ATokensLockIsHeldUntilItGoesAndOnlyForItsToken) {
  const std::string teste = token_lock_file_name("Token Teste");
  {
    const AdvisoryLock lock(teste, LockMode::exclusive);
    ASSERT_TRUE(lock.held());
    EXPECT_FALSE(free_to_take(teste));
    EXPECT_FALSE(free_to_take(teste, LOCK_SH));
    // Another label means another file, so one busy token doesn't hold up the rest.
    EXPECT_TRUE(free_to_take(token_lock_file_name("Token Bloqueado")));
    const struct stat info = [&] {
      struct stat s {};
      ::stat((runtime_ / token_lock_file_name("Token Teste")).c_str(), &s);
      return s;
    }();
    // The mask drops the file type bits; only the owner may read or write the lock file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  // The block above has ended, and the lock's destructor has released it.
  EXPECT_TRUE(free_to_take(teste));
}

TEST_F(TokenLockTest, SharedHoldersKeepOnlyAnExclusiveOneWaiting) {
  {
    const AdvisoryLock loading_modules(kTokenFilesLockName, LockMode::shared);
    ASSERT_TRUE(loading_modules.held());
    EXPECT_TRUE(free_to_take(kTokenFilesLockName, LOCK_SH));
    EXPECT_FALSE(free_to_take(kTokenFilesLockName, LOCK_EX));
  }
  EXPECT_TRUE(free_to_take(kTokenFilesLockName, LOCK_EX));
}

TEST_F(TokenLockTest, NamesTellEveryLabelApartAndStayInTheFolder) {
  EXPECT_EQ(token_lock_file_name("Token Teste"), "veltrano-token-Token_20Teste.lock");
  // Bytes are escaped one by one as an underscore and two hex digits: the slash becomes _2f, and
  // Ç, two bytes in UTF-8, becomes _c3_87. With no slash left, the leading dots can't lead out of
  // the folder.
  EXPECT_EQ(token_lock_file_name("../x/Ção"), "veltrano-token-.._2fx_2f_c3_87_c3_a3o.lock");
  // The space in the first label is written _20, so an underscore that is part of a label has to
  // be written differently or the two tokens would share a lock.
  EXPECT_NE(token_lock_file_name("a b"), token_lock_file_name("a_20b"));
  EXPECT_EQ(token_lock_file_name(""), "veltrano-token-.lock");
}

TEST_F(TokenLockTest, ARuntimeFolderOthersCanUseIsNotUsed) {
  EXPECT_EQ(lock_directory(), runtime_.string());
  // The mode goes from 0700 to 0703, which is enough for the folder to be passed over in favour of
  // the one under TMPDIR.
  fs::permissions(runtime_, fs::perms::others_write | fs::perms::others_exec, fs::perm_options::add);
  const std::optional<std::string> directory = lock_directory();
  ASSERT_TRUE(directory.has_value());
  EXPECT_EQ(*directory, (temporary_ / ("veltrano-" + std::to_string(::geteuid()))).string());
  struct stat info {};
  // lstat doesn't follow links, so a symbolic link in the folder's place would fail the directory
  // check.
  ASSERT_EQ(::lstat(directory->c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());

  ::setenv("XDG_RUNTIME_DIR", "relative/path", 1);
  // A relative path is refused too. The fallback folder exists by now, so this also shows that it
  // is accepted again and not only when newly made.
  EXPECT_EQ(lock_directory(), directory);
}

}  // namespace
}  // namespace veltrano::certsource
