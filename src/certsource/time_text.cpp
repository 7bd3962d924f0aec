/*
 * Turns clock readings and file times into UTC texts. Both file-time paths convert to civil time
 * first and share one formatter for the whole seconds, and an empty string passes up as the sign
 * that a time cannot be written.
 */
#include "certsource/time_text.h"

#include <cstdio>
#include <optional>

namespace veltrano::certsource {

std::string date_time_text(const platform::DateTime& time) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", time.year, time.month,
                                   time.day, time.hour, time.minute, time.second);
  // The pattern fills exactly 20 characters when each field keeps its width; year 10000 gives 21
  // and is refused.
  if (length != 20) return {};
  return text;
}

std::string filetime_text(platform::FileTime time) {
  const std::optional<platform::CivilTime> civil = platform::civil_time_from_file_time(time);
  if (!civil) return {};
  return date_time_text(*civil);
}

std::string current_time_text(platform::Platform& platform) {
  const std::optional<platform::CivilTime> civil =
      platform::civil_time_from_file_time(platform.clock.get_system_time_precise_as_file_time());
  if (!civil) return {};
  std::string text = date_time_text(*civil);
  if (text.empty()) return {};
  // A nonzero count has a nonzero digit, so the trimming loop stops before the string is empty.
  if (civil->nanoseconds != 0) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "%09u", static_cast<unsigned>(civil->nanoseconds));
    std::string digits = fraction;
    while (digits.back() == '0') digits.pop_back();
    // Goes in before the final Z: 120000000 ns becomes "120000000", then "12", and the text ends
    // in ".12Z".
    text.insert(text.size() - 1, "." + digits);
  }
  return text;
}

}  // namespace veltrano::certsource
