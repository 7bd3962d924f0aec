#include "platform/memory_hints.h"

namespace platform {

// Windows has large pages only for memory allocated with them (VirtualAlloc with
// MEM_LARGE_PAGES), and only for accounts that hold the "Lock pages in memory" privilege, which
// a browser's native-messaging host does not: there is nothing to ask for an existing buffer.
void advise_large_pages(void*, std::size_t) {}

// MEM_RESET would only mark the pages as not worth writing to the paging file; they would stay
// in the working set, which is what counts here.
void discard_pages(void*, std::size_t) {}

}  // namespace platform
