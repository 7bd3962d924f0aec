#include "scratch_directory.h"

#include <stdlib.h>

#include <system_error>

namespace scratch {

ScratchDirectory::ScratchDirectory(const std::string& stem) {
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / (stem + "-XXXXXX")).string();
  if (!error && ::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  if (path_.empty()) return;
  // A test may have taken its own write permission away (a read-only home): give it back first.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace scratch
