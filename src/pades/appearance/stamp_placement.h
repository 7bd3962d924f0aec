#pragma once

// Where a stamp goes on the page as a reader shows it.

#include <optional>
#include <vector>

#include "pades/appearance/page_geometry.h"

namespace veltrano::pades {

// The box an automatically placed stamp gets, and its margin from the page's edges.
inline constexpr double kAutomaticStampWidth = 180;
inline constexpr double kAutomaticStampHeight = 50;
inline constexpr double kAutomaticStampMargin = 36;
// Room left between two automatically placed stamps.
inline constexpr double kAutomaticStampGap = 6;

// The first box, from the lower-left corner rightwards and then row by row upwards, that lies
// within the margins of a `width` x `height` page and overlaps none of `taken`; nullopt when
// none does.
std::optional<PlacedBox> automatic_stamp_box(double width, double height,
                                             const std::vector<PlacedBox>& taken);

// Whether `box` has an area and lies within a `width` x `height` page.
bool lies_within_page(const PlacedBox& box, double width, double height);

}  // namespace veltrano::pades
