#include <time.h>

#include "platform/os_platform.h"

namespace platform {

FileTime OsClock::get_system_time_precise_as_file_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
  return kUnixEpochAsFileTime + static_cast<std::uint64_t>(now.tv_sec) * 10'000'000ULL +
         static_cast<std::uint64_t>(now.tv_nsec) / 100;
}

}  // namespace platform
