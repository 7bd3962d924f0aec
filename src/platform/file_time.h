#pragma once

// FILETIME counts as proleptic Gregorian dates and times of day in UTC.

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace platform {

// The last 100-nanosecond unit of 9999-12-31T23:59:59Z.
inline constexpr FileTime kLastFileTime = 0x24C85A5ED1C03FFFULL;

// A date and time of day to the second.
struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct CivilTime : DateTime {
  std::int64_t unix_seconds = 0;  // since 1970-01-01T00:00:00Z, negative before it
  std::uint32_t nanoseconds = 0;  // below the second, a multiple of 100
};

// The date and time of a FILETIME count; nullopt beyond kLastFileTime.
std::optional<CivilTime> civil_time_from_file_time(FileTime count);

}  // namespace platform
