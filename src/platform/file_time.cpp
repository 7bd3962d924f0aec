/*
 * Splits a FILETIME count into seconds and a remainder, moves the seconds to the 1970 epoch, then
 * cuts them into a day number and a second of the day. The day number becomes a date by integer
 * arithmetic alone. Day and era are rounded down, so moments before 1970 also get the right date.
 */
#include "platform/file_time.h"

namespace platform {
namespace {

constexpr std::uint64_t kUnitsPerSecond = 10'000'000;
constexpr std::int64_t kSeconds1601To1970 = 11'644'473'600;
constexpr std::int64_t kSecondsPerDay = 86'400;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  // Plain division rounds toward zero and would put second -1 in day 0; here it falls in day -1,
  // at second 86399.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
void civil_from_days(std::int64_t days, int& year, int& month, int& day) {
  // Moves day 0 to 0000-03-01, so that a leap day comes last in its year and January and February
  // count with the year before. 1970-01-01 gives era 4, year 369, day 306 and shifted month 10,
  // which turn back into January 1970.
  days += 719'468;
  const std::int64_t era = floor_div(days, 146'097);
  const std::int64_t day_of_era = days - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

std::optional<CivilTime> civil_time_from_file_time(FileTime count) {
  if (count > kLastFileTime) return std::nullopt;
  CivilTime time;
  // The cast comes before the subtraction so that times before 1970 turn negative instead of
  // wrapping.
  time.unix_seconds = static_cast<std::int64_t>(count / kUnitsPerSecond) - kSeconds1601To1970;
  time.nanoseconds = static_cast<std::uint32_t>(count % kUnitsPerSecond) * 100;
  const std::int64_t days = floor_div(time.unix_seconds, kSecondsPerDay);
  const std::int64_t second_of_day = time.unix_seconds - days * kSecondsPerDay;
  civil_from_days(days, time.year, time.month, time.day);
  time.hour = static_cast<int>(second_of_day / 3'600);
  time.minute = static_cast<int>(second_of_day / 60 % 60);
  time.second = static_cast<int>(second_of_day % 60);
  return time;
}

}  // namespace platform
