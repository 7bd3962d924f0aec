#pragma once

// A page as a reader shows it: its CropBox turned by its /Rotate, and the way between points of
// that view and the page's own user space.

#include <array>

#include "pades/pdf_object.h"
#include "pades/pdf_reader.h"

namespace veltrano::pades {

// x, y, width, height.
struct PlacedBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

class PageGeometry {
 public:
  // The page's CropBox (within its MediaBox) and /Rotate, taken from the page or inherited from
  // the page-tree nodes above it. Without a usable MediaBox, US Letter, as readers assume.
  static PageGeometry of_page(const Document& document, const Dictionary& page);
  PageGeometry(PlacedBox crop, int rotate);

  // The size of the page as a reader shows it.
  double visible_width() const;
  double visible_height() const;
  // Degrees clockwise: 0, 90, 180 or 270.
  int rotate() const { return rotate_; }

  // A box of the shown page (from its lower-left corner) in user space, and the reverse.
  PlacedBox to_user(const PlacedBox& shown) const;
  PlacedBox to_shown(const PlacedBox& user) const;
  // The form matrix that turns a stamp drawn upright back against the page's rotation.
  std::array<int, 6> upright_matrix() const;

 private:
  PlacedBox crop_;
  int rotate_ = 0;
};

}  // namespace veltrano::pades
