#include "platform/memory_hints.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {
namespace {

// The whole pages of `alignment` bytes inside the buffer: memory around it may belong to other
// allocations. Empty (first >= end) when there is none.
struct Pages {
  std::uintptr_t first = 0;
  std::uintptr_t end = 0;
};

Pages whole_pages(void* data, std::size_t size, std::uintptr_t alignment) {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  return {(start + alignment - 1) & ~(alignment - 1), (start + size) & ~(alignment - 1)};
}

}  // namespace

void advise_large_pages(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  const Pages pages = whole_pages(data, size, std::uintptr_t{2} << 20);
  if (pages.end <= pages.first) return;
  // A kernel without transparent huge pages refuses; the buffer then works as it is.
  static_cast<void>(madvise(reinterpret_cast<void*>(pages.first), pages.end - pages.first, MADV_HUGEPAGE));
#else
  static_cast<void>(data);
  static_cast<void>(size);
#endif
}

void discard_pages(void* data, std::size_t size) {
  const Pages pages = whole_pages(data, size, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)));
  if (pages.end <= pages.first) return;
  static_cast<void>(madvise(reinterpret_cast<void*>(pages.first), pages.end - pages.first, MADV_DONTNEED));
}

}  // namespace platform
