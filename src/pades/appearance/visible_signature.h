#pragma once

// A visible signature: the page and box its widget takes, and the appearance drawn in it.

#include <cstdint>

#include "common/appearance.h"
#include "common/host_error.h"
#include "pades/appearance/page_geometry.h"
#include "pades/incremental_update.h"
#include "pades/pdf_object.h"

namespace veltrano::pades {

struct VisibleSignature {
  ObjectId page;
  std::int64_t page_number = 0;  // 1-based: the first page is 1
  Array rect;           // the widget's Rect, in the page's user space
  ObjectId appearance;  // the form XObject of its normal appearance
};

// A box fixed beforehand: an existing field's widget, on its page, in that page's user space.
struct FixedPlacement {
  ObjectId page;
  PlacedBox user;
};

// Finds the asked page, places the box (as asked, or beside the signatures already on the page),
// fits the text (already final: placeholders replaced) and the picture into it, and adds the
// appearance's XObjects to the update. Errors carry BAD_REQUEST and name the member and value.
// With `fixed`, the stamp takes that page and box instead (appearance.page and rect unread).
Result<VisibleSignature> add_visible_signature(IncrementalUpdate& update, const Dictionary& catalog,
                                               const Appearance& appearance,
                                               const FixedPlacement* fixed = nullptr);

}  // namespace veltrano::pades
