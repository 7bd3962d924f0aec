#pragma once

// A directory of one test's own: a fresh name made by mkdtemp under the temporary directory
// ($TMPDIR), so that tests run in parallel, by several builds or several users, never share
// a file. Removed with everything in it when the object goes.

#include <filesystem>
#include <string>

namespace scratch {

class ScratchDirectory {
 public:
  // `stem` starts the directory's name, to tell in a listing which test left it.
  explicit ScratchDirectory(const std::string& stem);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // Empty when mkdtemp failed; the test then fails on its first file.
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace scratch
