#pragma once

// RFC 3339 texts in UTC: whole seconds for validity dates, a trimmed fraction for the moment of
// signing.

#include <string>

#include "platform/file_time.h"
#include "platform/platform.h"

namespace veltrano::certsource {

// YYYY-MM-DDTHH:MM:SSZ; empty for a year that four digits do not hold.
std::string date_time_text(const platform::DateTime& time);

// YYYY-MM-DDTHH:MM:SSZ, the part below one second dropped; empty beyond 9999-12-31T23:59:59Z.
std::string filetime_text(platform::FileTime time);

// The clock read now, as YYYY-MM-DDTHH:MM:SS[.fraction]Z with trailing zeros of the fraction
// removed and no fraction on a whole second; empty when the reading cannot be written.
std::string current_time_text(platform::Platform& platform);

}  // namespace veltrano::certsource
