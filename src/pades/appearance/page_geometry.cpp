/*
 * Works out which part of a page is seen and which way up, then converts boxes between that view
 * and user space. of_page gathers MediaBox, CropBox and Rotate, climbing the page tree for missing
 * ones, and reduces them to one crop box and one of four angles. The conversions and the form
 * matrix all switch on that angle, so their cases must be changed together.
 */
#include "pades/appearance/page_geometry.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace veltrano::pades {
namespace {

constexpr PlacedBox kUsLetter{0, 0, 612, 792};
// Page-tree levels followed up from a page for an inherited attribute.
constexpr int kInheritanceDepth = 64;

// Follows a reference if there is one and accepts integers and finite reals; anything else gives
// nullopt, which makes the whole rectangle unusable.
std::optional<double> number(const Document& document, const Object& object) {
  const auto resolved = document.resolve(object);
  if (!resolved) return std::nullopt;
  if (const auto* i = resolved->get_if<std::int64_t>()) return static_cast<double>(*i);
  if (const auto* f = resolved->get_if<float>()) {
    if (std::isfinite(*f)) return static_cast<double>(*f);
  }
  return std::nullopt;
}

// A rectangle array, its corners put in order; nullopt when it is not four numbers.
std::optional<PlacedBox> rectangle(const Document& document, const Object& object) {
  const auto resolved = document.resolve(object);
  if (!resolved) return std::nullopt;
  const auto* array = resolved->get_if<Array>();
  if (array == nullptr || array->size() != 4) return std::nullopt;
  std::array<double, 4> v{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto value = number(document, (*array)[i]);
    if (!value) return std::nullopt;
    v[i] = *value;
  }
  // Any two opposite corners will do: [612 792 0 0] gives x 0, y 0, width 612, height 792.
  const double x0 = std::min(v[0], v[2]);
  const double y0 = std::min(v[1], v[3]);
  return PlacedBox{x0, y0, std::max(v[0], v[2]) - x0, std::max(v[1], v[3]) - y0};
}

// The entry `key` of the page, or of the nearest node above it that has one.
std::optional<Object> inherited(const Document& document, const Dictionary& page, std::string_view key) {
  // A copy, since the climb replaces it with each parent in turn. The value found is returned as
  // it stands, perhaps still a reference, so callers resolve it.
  Dictionary node = page;
  std::set<std::uint32_t> seen;
  for (int depth = 0; depth < kInheritanceDepth; ++depth) {
    if (const Object* value = node.find(key)) return *value;
    const Object* parent = node.find("Parent");
    const auto* ref = parent != nullptr ? parent->get_if<Reference>() : nullptr;
    // A node number met twice means the Parent links form a loop, and the search ends as if the
    // entry were absent.
    if (ref == nullptr || !seen.insert(ref->number).second) return std::nullopt;
    auto next = document.get_object(object_id(*ref));
    if (!next || !next->is<Dictionary>()) return std::nullopt;
    node = std::move(*next->get_if<Dictionary>());
  }
  return std::nullopt;
}

}  // namespace

PageGeometry PageGeometry::of_page(const Document& document, const Dictionary& page) {
  std::optional<PlacedBox> media;
  if (const auto entry = inherited(document, page, "MediaBox")) media = rectangle(document, *entry);
  // An absent, malformed or flat MediaBox is replaced, so the crop box below starts with a
  // positive area.
  if (!media || media->width <= 0 || media->height <= 0) media = kUsLetter;
  PlacedBox crop = *media;
  if (const auto entry = inherited(document, page, "CropBox")) {
    if (const auto box = rectangle(document, *entry)) {
      // Readers show the part of the CropBox that lies within the MediaBox.
      const double x0 = std::max(box->x, media->x);
      const double y0 = std::max(box->y, media->y);
      const double x1 = std::min(box->x + box->width, media->x + media->width);
      const double y1 = std::min(box->y + box->height, media->y + media->height);
      // A CropBox that misses the MediaBox altogether is ignored. With a MediaBox of 612 x 792,
      // one from (-10, -10) to (600, 800) is cut to 600 x 792.
      if (x1 > x0 && y1 > y0) crop = PlacedBox{x0, y0, x1 - x0, y1 - y0};
    }
  }
  int rotate = 0;
  if (const auto entry = inherited(document, page, "Rotate")) {
    const auto value = document.resolve(*entry);
    if (value) {
      if (const auto* degrees = value->get_if<std::int64_t>(); degrees != nullptr && *degrees % 90 == 0) {
        // The remainder keeps the sign of a negative angle, hence the added turn: -90 becomes 270,
        // and 450 becomes 90. Angles that are not multiples of 90 leave the page unturned.
        rotate = static_cast<int>((*degrees % 360 + 360) % 360);
      }
    }
  }
  return PageGeometry(crop, rotate);
}

PageGeometry::PageGeometry(PlacedBox crop, int rotate) : crop_(crop), rotate_(rotate) {}

// A quarter turn either way swaps the sides.
double PageGeometry::visible_width() const { return rotate_ % 180 == 0 ? crop_.width : crop_.height; }
double PageGeometry::visible_height() const { return rotate_ % 180 == 0 ? crop_.height : crop_.width; }

// On a 612 x 792 page turned by 90, the shown box (36, 36, 180, 50) becomes (612 - 36 - 50, 36,
// 50, 180), that is (526, 36, 50, 180). Width and height swap for quarter turns.
PlacedBox PageGeometry::to_user(const PlacedBox& shown) const {
  const double x0 = crop_.x;
  const double y0 = crop_.y;
  const double x1 = crop_.x + crop_.width;
  const double y1 = crop_.y + crop_.height;
  const double u = shown.x;
  const double v = shown.y;
  const double w = shown.width;
  const double h = shown.height;
  switch (rotate_) {
    case 90:  // shown right is user up, shown up is user left
      return PlacedBox{x1 - v - h, y0 + u, h, w};
    case 180:
      return PlacedBox{x1 - u - w, y1 - v - h, w, h};
    case 270:  // shown right is user down, shown up is user right
      return PlacedBox{x0 + v, y1 - u - w, h, w};
    default:
      return PlacedBox{x0 + u, y0 + v, w, h};
  }
}

// Exact inverse of to_user, case by case: (526, 36, 50, 180) on that page gives (36, 36, 180, 50)
// again.
PlacedBox PageGeometry::to_shown(const PlacedBox& user) const {
  const double x0 = crop_.x;
  const double y0 = crop_.y;
  const double x1 = crop_.x + crop_.width;
  const double y1 = crop_.y + crop_.height;
  switch (rotate_) {
    case 90:
      return PlacedBox{user.y - y0, x1 - user.x - user.width, user.height, user.width};
    case 180:
      return PlacedBox{x1 - user.x - user.width, y1 - user.y - user.height, user.width, user.height};
    case 270:
      return PlacedBox{y1 - user.y - user.height, user.x - x0, user.height, user.width};
    default:
      return PlacedBox{user.x - x0, user.y - y0, user.width, user.height};
  }
}

// Order is a b c d e f, with x' = ax + cy and y' = bx + dy. At 90 the stamp's rightward direction
// (1, 0) becomes (0, 1), user up, as in to_user. No shift is needed, because a reader fits the
// transformed BBox to the annotation's Rect.
std::array<int, 6> PageGeometry::upright_matrix() const {
  switch (rotate_) {
    case 90:
      return {0, 1, -1, 0, 0, 0};
    case 180:
      return {-1, 0, 0, -1, 0, 0};
    case 270:
      return {0, -1, 1, 0, 0, 0};
    default:
      return {1, 0, 0, 1, 0, 0};
  }
}

}  // namespace veltrano::pades
