/*
 * Tries a fixed grid of slots for automatic stamps and checks boxes given by the caller. Both work
 * in the coordinates of the page as shown.
 */
#include "pades/appearance/stamp_placement.h"

#include <cmath>

namespace veltrano::pades {
namespace {

// Rounding of coordinates read back from a file must not count as leaving the page.
constexpr double kTolerance = 0.01;

// Strict comparisons: boxes that merely touch do not overlap.
bool overlap(const PlacedBox& a, const PlacedBox& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

std::optional<PlacedBox> automatic_stamp_box(double width, double height,
                                             const std::vector<PlacedBox>& taken) {
  const double right = width - kAutomaticStampMargin;
  const double top = height - kAutomaticStampMargin;
  // On a 612 x 792 page the columns start at 36 and 222, as a third at 408 would end at 588, past
  // 576. Rows are 56 apart, from 36 to 652, which makes 24 slots.
  for (double y = kAutomaticStampMargin; y + kAutomaticStampHeight <= top + kTolerance;
       y += kAutomaticStampHeight + kAutomaticStampGap) {
    for (double x = kAutomaticStampMargin; x + kAutomaticStampWidth <= right + kTolerance;
         x += kAutomaticStampWidth + kAutomaticStampGap) {
      const PlacedBox candidate{x, y, kAutomaticStampWidth, kAutomaticStampHeight};
      bool free = true;
      for (const PlacedBox& other : taken) {
        if (overlap(candidate, other)) free = false;
      }
      if (free) return candidate;
    }
  }
  return std::nullopt;
}

bool lies_within_page(const PlacedBox& box, double width, double height) {
  // Written as a negation so that NaN is refused as well.
  if (!(box.width > 0) || !(box.height > 0)) return false;
  if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) ||
      !std::isfinite(box.height))
    return false;
  return box.x >= -kTolerance && box.y >= -kTolerance && box.x + box.width <= width + kTolerance &&
         box.y + box.height <= height + kTolerance;
}

}  // namespace veltrano::pades
