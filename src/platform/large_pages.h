#pragma once

#include <cstddef>

namespace platform {

// Asks the system to back the memory of a large buffer, which the caller is about to fill, with
// large pages where it offers them to a program that asks (transparent huge pages on Linux): a
// buffer of tens of megabytes then takes tens of page faults to fill instead of thousands. Only
// a hint: what the memory holds does not change, and where the system offers nothing of the
// kind it does nothing.
void advise_large_pages(void* data, std::size_t size);

}  // namespace platform
