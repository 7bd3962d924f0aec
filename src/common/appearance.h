#pragma once

// A visible signature as a request asks for it: where, what it says, and an optional picture.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"

namespace veltrano {

struct Appearance {
  // 1 is the first page, -1 the last; never 0.
  std::int64_t page = -1;
  // Whether the request named the page (a stamp in an existing field's box must not).
  bool page_given = false;
  // x, y, width, height in points from the lower-left corner of the page as a reader shows it;
  // absent: placed beside the signatures already on the page.
  std::optional<std::array<double, 4>> rect;
  // The stamp's text as asked, placeholders included; absent: the default text.
  std::optional<std::string> text;
  // A PNG or JPEG file, empty when there is none.
  Bytes image;

  friend bool operator==(const Appearance&, const Appearance&) = default;
};

}  // namespace veltrano
