#pragma once

#include <cstddef>

namespace platform {

// Hints to the system about large buffers. Neither changes what the buffer's bytes mean to its
// owner; where the system offers nothing of the kind they do nothing.

// Asks the system to back the memory of a large buffer, which the caller is about to fill, with
// large pages where it offers them to a program that asks (transparent huge pages on Linux): a
// buffer of tens of megabytes then takes tens of page faults to fill instead of thousands.
void advise_large_pages(void* data, std::size_t size);

// Gives the whole pages inside [data, data + size) back to the system: the caller no longer
// needs what they hold. The memory stays the caller's; what it reads there afterwards is
// unspecified (zeros on Linux) until it writes.
void discard_pages(void* data, std::size_t size);

}  // namespace platform
