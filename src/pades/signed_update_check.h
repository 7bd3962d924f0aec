#pragma once

// Reads back the update of a signed document before it is answered: the update only, never the
// whole document, so that its cost follows the update's size, not the document's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/host_error.h"
#include "pades/cross_reference.h"
#include "pades/pdf_object.h"

namespace veltrano::pades {

// What the written update must hold, known when it was prepared.
struct SignedUpdateLayout {
  std::size_t update_start = 0;      // where the update begins in the output (the input's length)
  std::size_t offset_base = 0;       // where the document's offsets count from
  ObjectId root;                     // the catalog, as the trailer's Root names it
  std::optional<std::int64_t> prev;  // the trailer's Prev: the input's newest section
  ObjectId signature;                // the signature dictionary
  XrefKind cross_reference_kind = XrefKind::kTable;
  std::size_t signature_room = 0;  // bytes of the Contents string
  // The section lists the input's objects too, where they lie before the update (a rebuilt
  // document's, whose update has no Prev).
  bool lists_input_objects = false;
  // The existing field the update fills, when it fills one instead of adding a field.
  std::optional<ObjectId> filled_field = std::nullopt;
};

// SIGN_FAILED "verificação do documento assinado: <what>".
std::unexpected<HostError> signed_check_failed(std::string what);

// Holds when the last cross-reference section (the one startxref names, inside the update)
// points each of its objects at the object with that number (inside the update, or, when the
// layout lists the input's objects, anywhere in the output); its trailer's Root and Prev are
// the layout's; the catalog's form (in the update) has a field whose V is the signature
// dictionary (in the update; for a filled field, the field's new revision there has that V); and that
// dictionary's ByteRange is [0 a b c] with b + c the output's length and the gap [a, b) exactly
// its Contents hexadecimal string. Returns the bytes of that string (the CMS and its padding).
// Any other finding is signed_check_failed naming the check.
Result<Bytes> check_signed_update(ByteView output, const SignedUpdateLayout& layout);

}  // namespace veltrano::pades
