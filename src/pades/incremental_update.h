#pragma once

// The prepared incremental update and the writer that appends it, byte for byte, to the input.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/host_error.h"
#include "pades/cross_reference.h"
#include "pades/pdf_object.h"
#include "pades/pdf_reader.h"

namespace veltrano::pades {

struct IncrementalUpdate {
  // The input, whole and unchanged; the writer that takes the update over may take its bytes.
  std::shared_ptr<Bytes> input;
  Document previous;                                           // the read input, for lookups
  std::map<ObjectId, Object> objects;                          // the objects of this update only
  Dictionary trailer;                                          // the input's trailer with the new "Prev"
  std::string version;                                         // the input's header version
  std::array<std::uint8_t, 4> marker{0xBB, 0xAD, 0xC0, 0xDE};  // bytes of the comment after the header
  std::uint32_t highest_object_number = 0;
  XrefKind cross_reference_kind = XrefKind::kTable;
  // Where the input's offsets count from (see Document::offset_base); offsets written by the
  // update count from the same place.
  std::size_t offset_base = 0;
  // The signature dictionary, whose ByteRange and Contents values the writer records the places
  // of as it writes them.
  std::optional<ObjectId> signature;
  // The 1-based page a visible signature's stamp is drawn on; absent for an invisible one.
  std::optional<std::int64_t> stamp_page;
  // Set when a new number would reach kMaxObjectNumber; the writer then refuses the update.
  bool numbers_exhausted = false;
  // Objects of the input that the update's section lists again, where they are: every object of
  // a rebuilt document (Document::rebuilt_entries), so that a reader of the signed file never
  // needs the damaged cross-reference data. Compressed ones need a cross-reference stream.
  std::shared_ptr<const ScannedObjects> listed;
  // An existing field the update fills with the signature (its new revision is among the
  // objects); absent when the update adds a field of its own.
  std::optional<ObjectId> filled_field = std::nullopt;

  // Adds an object under the next free number (generation 0) and returns its identifier. The
  // number past the largest a PDF may use is never handed out: the update is marked exhausted
  // instead and the writer refuses it.
  ObjectId add_object(Object object);
};

// The largest object number a PDF may use, plus one: new numbers stay below it.
inline constexpr std::uint32_t kMaxObjectNumber = 8388607;

// The error of a document whose object numbers leave none for the update's objects.
std::unexpected<HostError> object_numbers_exhausted();

// The writer's output and the places it recorded while writing it.
struct WrittenUpdate {
  Bytes output;
  // Where the update begins: the input's length (a line end the writer adds counts as the
  // update's).
  std::size_t update_start = 0;
  // The signature dictionary's ByteRange array ('[') and Contents string ('<'); npos when the
  // update has no signature or the dictionary lacks them.
  std::size_t byte_range_at = std::string::npos;
  std::size_t contents_at = std::string::npos;
};

// write_incremental_update with the places of the signature's values.
Result<WrittenUpdate> write_update(const IncrementalUpdate& update);
Result<WrittenUpdate> write_update(IncrementalUpdate&& update);

// The input followed by the update: header and marker comments, the objects in order, a
// cross-reference table or stream like the input's newest section, its trailer and the
// "startxref" tail. Errors carry SIGN_FAILED and "save incremental: ".
Result<Bytes> write_incremental_update(const IncrementalUpdate& update);

// The same, taking the update over: when nothing else holds the input, the update is appended
// to the input's own buffer instead of to a copy, so a document read with kUpdateRoom of spare
// capacity is signed without being copied.
Result<Bytes> write_incremental_update(IncrementalUpdate&& update);

// Spare capacity that holds a usual update: its objects, the signature placeholder and the
// cross-reference section.
inline constexpr std::size_t kUpdateRoom = 64 * 1024;

}  // namespace veltrano::pades
