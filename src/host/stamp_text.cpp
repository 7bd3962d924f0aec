/*
 * Fills a stamp text's placeholders in one left-to-right pass, and separately writes an instant as
 * local date text with its UTC offset. The two functions share no state.
 */
#include "host/stamp_text.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/file_time.h"

namespace veltrano {

std::string stamp_text(std::string_view text, const StampFields& fields) {
  const std::array<std::pair<std::string_view, const std::string*>, 4> placeholders = {{
      {"{signer}", &fields.signer},
      {"{issuer}", &fields.issuer},
      {"{serial}", &fields.serial},
      {"{date}", &fields.date},
  }};
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    bool replaced = false;
    if (text[at] == '{') {
      for (const auto& [placeholder, value] : placeholders) {
        if (text.substr(at, placeholder.size()) == placeholder) {
          // The value goes to the output and the scan moves on past the placeholder, so a "{date}"
          // inside a signer's name is not expanded in turn.
          out += *value;
          at += placeholder.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.push_back(text[at++]);
  }
  return out;
}

std::string local_date_text(platform::Clock& clock, platform::FileTime reading) {
  platform::FileTime local = reading;
  // Falling back to the reading itself makes the difference below 0, hence "+00:00".
  if (!clock.file_time_to_local_file_time(reading, local)) local = reading;
  const auto time = platform::civil_time_from_file_time(local);
  if (!time) return "";
  // File times count 100-nanosecond units. Three hours behind UTC gives -180, printed as -03:00;
  // the sign is printed apart because -30 / 60 is 0 and would lose it.
  const std::int64_t offset_minutes =
      (static_cast<std::int64_t>(local) - static_cast<std::int64_t>(reading)) / (60 * 10'000'000LL);
  const std::int64_t magnitude = std::llabs(offset_minutes);
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d %c%02lld:%02lld", time->day, time->month,
                time->year, time->hour, time->minute, time->second, offset_minutes < 0 ? '-' : '+',
                static_cast<long long>(magnitude / 60), static_cast<long long>(magnitude % 60));
  return text;
}

}  // namespace veltrano
