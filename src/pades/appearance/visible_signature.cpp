/*
 * Turns an appearance request into a stamp on one page: a form XObject with its font and picture
 * resources, plus the Rect of the widget that will show it. Control runs from choosing the page,
 * through choosing the box, to fitting picture and text into it, and then to writing objects into
 * the update. Boxes are handled in the coordinates of the page as shown, and PageGeometry converts
 * them from and back to user space at the edges. Requests are refused before the first object is
 * added, so a refusal leaves the update as it was.
 */
#include "pades/appearance/visible_signature.h"

#include <algorithm>
#include <string>
#include <vector>

#include "pades/appearance/appearance_stream.h"
#include "pades/appearance/page_geometry.h"
#include "pades/appearance/stamp_image.h"
#include "pades/appearance/stamp_layout.h"
#include "pades/appearance/stamp_placement.h"
#include "pades/appearance/win_ansi_text.h"
#include "pades/page_tree.h"

namespace veltrano::pades {
namespace {

std::unexpected<HostError> bad_request(std::string message) { return fail(kBadRequest, std::move(message)); }

std::string box_text(const PlacedBox& box) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about "[" + a string.
  std::string text = "[";
  text += content_number(box.x);
  text += ", ";
  text += content_number(box.y);
  text += ", ";
  text += content_number(box.width);
  text += ", ";
  text += content_number(box.height);
  text += "]";
  return text;
}

// A failed lookup and an object of another type both give nullopt, so callers pass over a damaged
// annotation instead of failing the signature. The dictionary is moved out of the local result,
// and the caller owns it.
std::optional<Dictionary> dictionary_of(const Document& document, const Object& object) {
  auto resolved = document.resolve(object);
  if (!resolved) return std::nullopt;
  if (auto* dictionary = resolved->get_if<Dictionary>()) return std::move(*dictionary);
  return std::nullopt;
}

// FT can be inherited in a form field, so a widget without one takes its parent's. One level up is
// looked at, no further.
bool is_signature_field(const Document& document, const Dictionary& widget) {
  const Object* type = widget.find("FT");
  if (type == nullptr) {
    const Object* parent = widget.find("Parent");
    const auto field = parent != nullptr ? dictionary_of(document, *parent) : std::nullopt;
    type = field ? field->find("FT") : nullptr;
    // `type` points into `field`, which is destroyed at the end of this block, so the name has to
    // be compared here and not by the code below.
    if (type != nullptr) return type->get_if<Name>() != nullptr && type->get_if<Name>()->bytes == "Sig";
    return false;
  }
  const auto* type_name = type->get_if<Name>();
  return type_name != nullptr && type_name->bytes == "Sig";
}

// The boxes, as the page is shown, of the signature widgets already on the page.
std::vector<PlacedBox> signature_boxes(const Document& document, const Dictionary& page,
                                       const PageGeometry& geometry) {
  std::vector<PlacedBox> boxes;
  const Object* annots = page.find("Annots");
  if (annots == nullptr) return boxes;
  const auto resolved = document.resolve(*annots);
  if (!resolved || !resolved->is<Array>()) return boxes;
  for (const Object& element : *resolved->get_if<Array>()) {
    const auto widget = dictionary_of(document, element);
    if (!widget || !is_signature_field(document, *widget)) continue;
    const Object* rect = widget->find("Rect");
    // A missing Rect is replaced by a default Object, so the one test below deals with it as well
    // as with a failed lookup or a wrong type.
    const auto array = rect != nullptr ? document.resolve(*rect) : ReadResult<Object>(Object());
    if (!array || !array->is<Array>() || array->get_if<Array>()->size() != 4) continue;
    std::array<double, 4> v{};
    bool numbers = true;
    for (std::size_t i = 0; i < 4; ++i) {
      // Each number may itself be a reference, and integers and reals are separate object types,
      // so both are accepted.
      const auto value = document.resolve((*array->get_if<Array>())[i]);
      if (value && value->is<std::int64_t>()) {
        v[i] = static_cast<double>(*value->get_if<std::int64_t>());
      } else if (value && value->is<float>()) {
        v[i] = *value->get_if<float>();
      } else {
        numbers = false;
      }
    }
    if (!numbers) continue;
    // A Rect may name any two opposite corners: [300 200 100 150] becomes x 100, y 150, width 200,
    // height 50.
    const PlacedBox user{std::min(v[0], v[2]), std::min(v[1], v[3]), std::abs(v[2] - v[0]),
                         std::abs(v[3] - v[1])};
    if (user.width <= 0 || user.height <= 0) continue;  // an invisible signature takes no room
    boxes.push_back(geometry.to_shown(user));
  }
  return boxes;
}

Object real(double value) { return Object(static_cast<float>(value)); }

// The picture at the left of the box at the box's height (narrower boxes: at its width), the
// text in the rest; without text, the picture as large as the box allows, in its middle.
StampDrawing arrange(const PlacedBox& box, const std::optional<StampImage>& image, bool has_text) {
  StampDrawing drawing;
  // Both areas are measured from the box's own lower left corner, not the page's, with the padding
  // taken off each side.
  const double inner_width = box.width - 2 * kStampPadding;
  const double inner_height = box.height - 2 * kStampPadding;
  drawing.text_area = PlacedBox{kStampPadding, kStampPadding, inner_width, inner_height};
  if (!image) return drawing;
  const double aspect = static_cast<double>(image->width) / static_cast<double>(image->height);
  double height = inner_height;
  double width = height * aspect;
  // With an inner area of 100 x 50 and a picture of 400 x 100, the aspect is 4 and the full height
  // would need a width of 200; the width is cut to 100 and the height becomes 25.
  if (width > inner_width) {
    width = inner_width;
    height = width / aspect;
  }
  if (has_text) {
    drawing.image = PlacedBox{kStampPadding, kStampPadding + (inner_height - height) / 2, width, height};
    // One padding lies left of the picture and one between picture and text. A picture as wide as
    // the inner area leaves less than nothing, which the max below turns into a width of 0.
    const double text_x = kStampPadding + width + kStampPadding;
    drawing.text_area =
        PlacedBox{text_x, kStampPadding, std::max(0.0, box.width - kStampPadding - text_x), inner_height};
  } else {
    drawing.image = PlacedBox{kStampPadding + (inner_width - width) / 2,
                              kStampPadding + (inner_height - height) / 2, width, height};
  }
  return drawing;
}

}  // namespace

Result<VisibleSignature> add_visible_signature(IncrementalUpdate& update, const Dictionary& catalog,
                                               const Appearance& appearance, const FixedPlacement* fixed) {
  const Document& document = update.previous;
  std::vector<ObjectId> pages;
  walk_pages(document, catalog, [&pages](ObjectId page) {
    pages.push_back(page);
    return true;
  });
  const auto count = static_cast<std::int64_t>(pages.size());
  // Positive pages count from 1 and negative ones from the end: in a document of 5 pages, 1 gives
  // index 0, -1 gives 4, and -6 gives -1, which is refused below. Page 0 is refused by name.
  std::int64_t index = appearance.page > 0 ? appearance.page - 1 : count + appearance.page;
  if (fixed != nullptr) {
    const auto at = std::ranges::find(pages, fixed->page);
    index = at == pages.end() ? -1 : at - pages.begin();
  }
  // The page here comes from an existing field and not from the request, hence kSignFailed instead
  // of a bad request. This must come before `pages` is indexed, as -1 would become a huge
  // position.
  if (fixed != nullptr && index < 0)
    return fail(kSignFailed, "a página do campo não está na árvore de páginas");
  if (fixed == nullptr && (appearance.page == 0 || index < 0 || index >= count)) {
    return bad_request("appearance.page " + std::to_string(appearance.page) + ": o documento tem " +
                       std::to_string(count) + (count == 1 ? " página" : " páginas"));
  }
  const ObjectId page_id = pages[static_cast<std::size_t>(index)];
  const std::string page_number = std::to_string(index + 1);
  auto page_object = document.get_object(page_id);
  if (!page_object || !page_object->is<Dictionary>()) {
    return fail(kSignFailed,
                "página " + page_number + ": " +
                    (page_object ? std::string("não é um dicionário") : page_object.error().text));
  }
  // Refers into `page_object`, which has to stay alive and unmoved while `page` is in use.
  const Dictionary& page = *page_object->get_if<Dictionary>();
  const PageGeometry geometry = PageGeometry::of_page(document, page);
  const double page_width = geometry.visible_width();
  const double page_height = geometry.visible_height();
  const std::string page_size = content_number(page_width) + " x " + content_number(page_height) + " pontos";

  PlacedBox box;
  if (fixed != nullptr) {
    box = geometry.to_shown(fixed->user);
  } else if (appearance.rect) {
    const auto& r = *appearance.rect;
    box = PlacedBox{r[0], r[1], r[2], r[3]};
    // The asked rect is already in shown coordinates, the same as the page size it is compared
    // with, so it isn't converted.
    if (!lies_within_page(box, page_width, page_height)) {
      return bad_request("appearance.rect " + box_text(box) +
                         ": a caixa precisa ter área e caber na página " + page_number + " (" + page_size +
                         ")");
    }
  } else {
    const auto placed =
        automatic_stamp_box(page_width, page_height, signature_boxes(document, page, geometry));
    if (!placed) {
      return bad_request("appearance: não há lugar livre para a assinatura na página " + page_number + " (" +
                         page_size + "); indique appearance.rect");
    }
    box = *placed;
  }

  std::optional<StampImage> image;
  if (!appearance.image.empty()) {
    auto decoded = stamp_image(appearance.image);
    if (!decoded) return bad_request("appearance.image_base64: " + decoded.error());
    image = std::move(*decoded);
  }
  const std::string text = win_ansi_from_utf8(appearance.text.value_or(""));
  // The converted text decides the layout, so a missing text and an empty one both give the
  // picture the whole box.
  StampDrawing drawing = arrange(box, image, !text.empty());
  if (!text.empty()) {
    drawing.text = fit_text(text, drawing.text_area.width, drawing.text_area.height);
    if (!drawing.text) {
      return bad_request("appearance.text não cabe na caixa " + box_text(box) + " nem com letras de " +
                         content_number(kSmallestFontSize) + " pontos");
    }
  }

  Dictionary resources;
  if (drawing.text) {
    Dictionary font;
    font.set("Type", Object(name("Font")));
    font.set("Subtype", Object(name("Type1")));
    font.set("BaseFont", Object(name("Helvetica")));
    font.set("Encoding", Object(name("WinAnsiEncoding")));
    Dictionary fonts;
    fonts.set(kStampFontName, Object(std::move(font)));
    resources.set("Font", Object(std::move(fonts)));
  }
  if (image) {
    // The mask goes in first, because the picture needs its reference and is itself moved into the
    // update right after.
    if (image->soft_mask) {
      const ObjectId mask = update.add_object(Object(std::move(*image->soft_mask)));
      image->image.dictionary.set("SMask", Object(reference(mask)));
    }
    const ObjectId picture = update.add_object(Object(std::move(image->image)));
    Dictionary xobjects;
    xobjects.set(kStampImageName, Object(reference(picture)));
    resources.set("XObject", Object(std::move(xobjects)));
  }

  // The Length below is taken from `content` before it is moved into the stream; the order of
  // those two steps matters.
  Bytes content = stamp_content(drawing);
  Dictionary form;
  form.set("Type", Object(name("XObject")));
  form.set("Subtype", Object(name("Form")));
  // The origin is 0, 0 because `arrange` placed the picture and text relative to the box.
  form.set("BBox", Object(Array{Object(0), Object(0), real(box.width), real(box.height)}));
  // On a rotated page the matrix turns the drawing so that it reads upright. Without a Matrix
  // entry a form uses the identity, so an unrotated page needs none.
  if (geometry.rotate() != 0) {
    Array matrix;
    for (const int value : geometry.upright_matrix()) matrix.emplace_back(value);
    form.set("Matrix", Object(std::move(matrix)));
  }
  form.set("Resources", Object(std::move(resources)));
  form.set("Length", Object(static_cast<std::int64_t>(content.size())));
  const ObjectId form_id = update.add_object(Object(Stream{std::move(form), std::move(content)}));

  // A Rect holds two corners, not a size: x 100 with width 200 is written as 100 and 300.
  const PlacedBox user = geometry.to_user(box);
  return VisibleSignature{
      page_id, index + 1,
      Array{real(user.x), real(user.y), real(user.x + user.width), real(user.y + user.height)}, form_id};
}

}  // namespace veltrano::pades
