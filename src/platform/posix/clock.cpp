#include <time.h>

#include "platform/os_platform.h"

namespace platform {
namespace {
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
}  // namespace

FileTime OsClock::get_system_time_precise_as_file_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // One second is 10'000'000 units and one unit is 100 ns; a remainder is cut off, so 250 ns adds
  // 2.
  return kUnixEpochAsFileTime + static_cast<std::uint64_t>(now.tv_sec) * 10'000'000ULL +
         static_cast<std::uint64_t>(now.tv_nsec) / 100;
}

// The zone's offset at that instant, as localtime_r finds it in TZ or /etc/localtime.
bool OsClock::file_time_to_local_file_time(FileTime utc, FileTime& local) {
  // An earlier time would wrap the unsigned subtraction below.
  if (utc < kUnixEpochAsFileTime) return false;
  const time_t seconds = static_cast<time_t>((utc - kUnixEpochAsFileTime) / 10'000'000ULL);
  tm parts{};
  if (localtime_r(&seconds, &parts) == nullptr) return false;
  // tm_gmtoff counts seconds east of UTC: 3600 becomes 36'000'000'000 units.
  const std::int64_t offset = static_cast<std::int64_t>(parts.tm_gmtoff) * 10'000'000LL;
  if (offset < 0 && utc < static_cast<std::uint64_t>(-offset)) return false;
  local = static_cast<FileTime>(static_cast<std::int64_t>(utc) + offset);
  return true;
}

std::uint64_t OsClock::get_tick_count_64() {
  // Setting the wall clock does not move this one.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000ULL +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000ULL;
}

// CLOCK_PROCESS_CPUTIME_ID counts both modes together: all of it is reported as user time. The
// creation and exit times are not needed natively and stay 0.
bool OsClock::get_process_times(FileTime& creation, FileTime& exit, std::uint64_t& kernel,
                                std::uint64_t& user) {
  timespec used{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return false;
  creation = 0;
  exit = 0;
  kernel = 0;
  user = static_cast<std::uint64_t>(used.tv_sec) * 10'000'000ULL +
         static_cast<std::uint64_t>(used.tv_nsec) / 100;
  return true;
}

}  // namespace platform
