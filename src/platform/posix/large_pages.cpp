#include "platform/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

void advise_large_pages(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  // Only whole large pages inside the buffer: memory around it may belong to other allocations.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (start + size) & ~(kLargePage - 1);
  if (end <= first) return;
  // A kernel without transparent huge pages refuses; the buffer then works as it is.
  static_cast<void>(madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE));
#else
  static_cast<void>(data);
  static_cast<void>(size);
#endif
}

}  // namespace platform
