/*
 * Flattens the form's field tree into a list of its terminal fields and finds the page and box of
 * a widget. form_fields walks down from the catalog's AcroForm, handing names and types from
 * parent to child. WidgetPages indexes the pages and their /Annots once, after which page_of is a
 * map lookup, and widget_rect reads a single box. What cannot be read is skipped or answered with
 * nullopt, so a broken node does not stop the listing of the others.
 */
#include "pades/signature_fields.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "pades/page_tree.h"
#include "pades/text_string.h"

namespace veltrano::pades {
namespace {

// Takes a reference or a direct dictionary alike; a failed lookup and an object of another type
// both give nullopt.
std::optional<Dictionary> dictionary_of(const Document& document, const Object& object) {
  auto resolved = document.resolve(object);
  if (!resolved) return std::nullopt;
  if (auto* dictionary = resolved->get_if<Dictionary>()) return std::move(*dictionary);
  return std::nullopt;
}

std::optional<Array> array_of(const Document& document, const Object* object) {
  if (object == nullptr) return std::nullopt;
  auto resolved = document.resolve(*object);
  if (!resolved) return std::nullopt;
  if (auto* array = resolved->get_if<Array>()) return std::move(*array);
  return std::nullopt;
}

std::optional<double> number(const Document& document, const Object& object) {
  const auto resolved = document.resolve(object);
  if (!resolved) return std::nullopt;
  if (const auto* i = resolved->get_if<std::int64_t>()) return static_cast<double>(*i);
  // Keeps infinities and NaN out of the minimum and maximum that widget_rect computes.
  if (const auto* f = resolved->get_if<float>(); f != nullptr && std::isfinite(*f))
    return static_cast<double>(*f);
  return std::nullopt;
}

// One walk serves all roots of a form, because visited_ must span them: a field reachable from two
// parents is listed once, where it is met first.
class FieldWalk {
 public:
  explicit FieldWalk(const Document& document) : document_(document) {}

  void walk(const Object& node, const std::string& parent_name, const std::optional<std::string>& parent_type,
            int depth) {
    // Entries of /Fields have depth 0, so a node at depth 32 is still read and one at 33 is
    // dropped. visited_ alone would not bound the recursion on a long chain of distinct nodes.
    if (depth > kFieldTreeDepthLimit) return;
    std::optional<ObjectId> id;
    if (const auto* ref = node.get_if<Reference>()) {
      id = object_id(*ref);
      // Marked before its kids are followed, so a /Kids cycle ends here.
      if (!visited_.insert(*id).second) return;
    }
    auto dictionary = dictionary_of(document_, node);
    if (!dictionary) return;
    std::string name = parent_name;
    if (const Object* partial = dictionary->find("T")) {
      const auto text = document_.resolve(*partial);
      if (text && text->is<String>()) {
        const std::string own = utf8_from_text_string(text->get_if<String>()->bytes);
        // Under a parent named "a", a /T of "b" gives "a.b"; a node without /T keeps "a"
        // unchanged.
        name = name.empty() ? own : name + "." + own;
      }
    }
    // /FT is inherited: a node's own name value replaces the parent's, and otherwise the parent's
    // goes on to the kids.
    std::optional<std::string> type = parent_type;
    if (const Object* ft = dictionary->find("FT")) {
      const auto value = document_.resolve(*ft);
      if (value && value->is<Name>()) type = value->get_if<Name>()->bytes;
    }
    const std::optional<Array> kids = array_of(document_, dictionary->find("Kids"));
    // Kids that are fields (they have a partial name or kids of their own) make this node a
    // parent; kids that are widgets only make it a terminal field.
    bool parent = false;
    std::optional<ObjectId> first_widget;
    Dictionary first_widget_dictionary;
    for (const Object& kid : kids.value_or(Array{})) {
      const auto kid_dictionary = dictionary_of(document_, kid);
      if (!kid_dictionary) continue;
      if (kid_dictionary->contains("T") || kid_dictionary->contains("Kids")) {
        parent = true;
      } else if (!first_widget && kid.is<Reference>()) {
        // Only a widget given by reference has an id to look up in /Annots, so one written
        // directly in /Kids is passed over.
        first_widget = object_id(*kid.get_if<Reference>());
        first_widget_dictionary = *kid_dictionary;
      }
    }
    if (parent) {
      for (const Object& kid : *kids) walk(kid, name, type, depth + 1);
      return;
    }
    FormField field;
    field.name = std::move(name);
    field.id = id;
    field.signature = type == "Sig";
    const Object* value = dictionary->find("V");
    field.filled = value != nullptr && !value->is<Null>();
    // A reference to null, or one that does not resolve, leaves the field empty just as a direct
    // null does.
    if (field.filled && value->is<Reference>()) {
      const auto resolved = document_.resolve(*value);
      field.filled = resolved && !resolved->is<Null>();
    }
    field.locked = dictionary->contains("Lock");
    // Without kids the field is its own widget and shares its id. With kids, widget stays nullopt
    // when none of them was a readable widget given by reference.
    if (kids && !kids->empty()) {
      field.widget = first_widget;
      field.widget_dictionary = std::move(first_widget_dictionary);
    } else {
      field.widget = id;
      field.widget_dictionary = *dictionary;
    }
    // Moved last, since `value` points into this dictionary and the widget may need a copy of it.
    field.dictionary = std::move(*dictionary);
    fields_.push_back(std::move(field));
  }

  std::vector<FormField> take() && { return std::move(fields_); }

 private:
  const Document& document_;
  std::set<ObjectId> visited_;
  std::vector<FormField> fields_;
};

}  // namespace

std::vector<FormField> form_fields(const Document& document, const Dictionary& catalog) {
  FieldWalk walk(document);
  const Object* form_entry = catalog.find("AcroForm");
  const auto form = form_entry != nullptr ? dictionary_of(document, *form_entry) : std::nullopt;
  if (!form) return {};
  for (const Object& field : array_of(document, form->find("Fields")).value_or(Array{}))
    walk.walk(field, "", std::nullopt, 0);
  return std::move(walk).take();
}

WidgetPages WidgetPages::of(const Document& document, const Dictionary& catalog) {
  WidgetPages pages;
  walk_pages(document, catalog, [&](ObjectId page) {
    // The size is taken before the insertion, so the first page gets 1. A page that turns out
    // unreadable below has already been counted, which keeps the later numbers right.
    pages.numbers_.emplace(page, pages.numbers_.size() + 1);
    auto object = document.get_object(page);
    if (!object || !object->is<Dictionary>()) return true;
    for (const Object& annotation :
         array_of(document, object->get_if<Dictionary>()->find("Annots")).value_or(Array{})) {
      // emplace keeps the first entry: an annotation listed by two pages stays with the earlier
      // one.
      if (const auto* ref = annotation.get_if<Reference>())
        pages.annotation_pages_.emplace(object_id(*ref), page);
    }
    return true;
  });
  return pages;
}

std::optional<WidgetPages::Place> WidgetPages::page_of(ObjectId widget,
                                                       const Dictionary& widget_dictionary) const {
  std::optional<ObjectId> page;
  if (const auto found = annotation_pages_.find(widget); found != annotation_pages_.end()) {
    page = found->second;
  } else if (const Object* named = widget_dictionary.find("P"); named != nullptr && named->is<Reference>()) {
    page = object_id(*named->get_if<Reference>());
  }
  if (!page) return std::nullopt;
  // A /P naming an object that the page walk did not report ends as nullopt, so a Place always has
  // a real page number.
  const auto number = numbers_.find(*page);
  if (number == numbers_.end()) return std::nullopt;
  return Place{*page, number->second};
}

std::optional<PlacedBox> widget_rect(const Document& document, const Dictionary& widget) {
  const std::optional<Array> rect = array_of(document, widget.find("Rect"));
  if (!rect || rect->size() != 4) return std::nullopt;
  std::array<double, 4> v{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto value = number(document, (*rect)[i]);
    if (!value) return std::nullopt;
    v[i] = *value;
  }
  // The corners may come in either order: [200 50 100 80] gives x 100, y 50, width 100 and height
  // 30.
  const double x0 = std::min(v[0], v[2]);
  const double y0 = std::min(v[1], v[3]);
  return PlacedBox{x0, y0, std::max(v[0], v[2]) - x0, std::max(v[1], v[3]) - y0};
}

std::string empty_signature_field_names(const std::vector<FormField>& fields) {
  std::string names;
  for (const FormField& field : fields) {
    if (!field.signature || field.filled || field.locked) continue;
    if (!names.empty()) names += ", ";
    names += "“" + field.name + "”";
  }
  return names.empty() ? "nenhum" : names;
}

}  // namespace veltrano::pades
