#pragma once

// The text a visible signature shows: the request's text (or the default) with its placeholders
// replaced.

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace veltrano {

inline constexpr std::string_view kDefaultStampText = "Assinado digitalmente por\n{signer}\nData: {date}";

struct StampFields {
  std::string signer;  // the subject's simple name
  std::string issuer;  // the issuer's simple name
  std::string serial;  // the serial number text
  std::string date;    // local_date_text of the signing time
};

// `text` with each {signer}, {issuer}, {serial} and {date} replaced; other braces stay as they are.
std::string stamp_text(std::string_view text, const StampFields& fields);

// The instant `reading` in the computer's time zone, "dd/mm/aaaa hh:mm:ss ±hh:mm"
// (16/12/2026 11:24:40 -03:00); in UTC, "+00:00", when the zone cannot be read.
std::string local_date_text(platform::Clock& clock, platform::FileTime reading);

}  // namespace veltrano
