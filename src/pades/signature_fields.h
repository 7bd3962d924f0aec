#pragma once

// The fields of a document's form (the catalog's AcroForm /Fields tree), each terminal field with
// its fully qualified name, its first widget and that widget's page and box.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pades/appearance/page_geometry.h"
#include "pades/pdf_object.h"
#include "pades/pdf_reader.h"

namespace veltrano::pades {

// Levels of the field tree followed below /Fields; deeper fields are not listed.
inline constexpr int kFieldTreeDepthLimit = 32;

struct FormField {
  std::string name;                // partial names joined with ".", UTF-8
  std::optional<ObjectId> id;      // the field's object; nullopt for a field written directly in an array
  Dictionary dictionary;           // the field as read
  std::optional<ObjectId> widget;  // its first widget: the field itself when they are one dictionary
  Dictionary widget_dictionary;
  bool signature = false;  // its /FT (itself or inherited) is /Sig
  bool filled = false;     // it has a /V that is not null
  bool locked = false;     // it has a /Lock
};

// The terminal fields in tree order. The walk is bounded by kFieldTreeDepthLimit, and a node met
// twice is walked once: linear in the document.
std::vector<FormField> form_fields(const Document& document, const Dictionary& catalog);

// Where widgets lie: each page's number (1-based) and the page of every annotation its /Annots
// lists, read once for the whole document.
class WidgetPages {
 public:
  static WidgetPages of(const Document& document, const Dictionary& catalog);

  struct Place {
    ObjectId page;
    std::size_t number = 0;  // 1-based
  };
  // The widget's page: the one whose /Annots lists it, else the page its /P names.
  std::optional<Place> page_of(ObjectId widget, const Dictionary& widget_dictionary) const;

 private:
  std::map<ObjectId, std::size_t> numbers_;
  std::map<ObjectId, ObjectId> annotation_pages_;
};

// The widget's /Rect in its page's user space, corners in order; nullopt when it is not four
// numbers.
std::optional<PlacedBox> widget_rect(const Document& document, const Dictionary& widget);

// The names of the signature fields without a value and without a /Lock (those a signature can
// go into), each in “”, joined with ", "; "nenhum" when there is none.
std::string empty_signature_field_names(const std::vector<FormField>& fields);

}  // namespace veltrano::pades
