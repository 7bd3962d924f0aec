#pragma once

// Prepares the incremental update that adds one invisible signature field on the first page.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/appearance.h"
#include "common/bytes.h"
#include "common/host_error.h"
#include "pades/appearance/page_geometry.h"
#include "pades/incremental_update.h"
#include "pades/page_tree.h"
#include "platform/platform.h"

namespace veltrano::pades {

// Bytes of signature room in the "Contents" placeholder.
inline constexpr std::size_t kSigSize = 8192;
// Bytes of room more for a time-stamped signature, whose SignerInfo carries the time-stamp
// authority's token (its signed TSTInfo and, asked for, the authority's certificate).
inline constexpr std::size_t kTimestampTokenRoom = 16384;
inline constexpr std::int64_t kWidgetFlags = 132;       // Print 4 + Locked 128
inline constexpr std::int64_t kFormSignatureFlags = 3;  // SignaturesExist 1 + AppendOnly 2
inline constexpr std::int64_t kByteRangePlaceholder = 9999999999;

// What a request says about its signature beyond the stamp, all in UTF-8 and already checked
// by the host (lengths, control characters).
struct SignatureOptions {
  // The fully qualified name of an existing, empty signature field to sign into; absent: a new
  // field with the next free name.
  std::optional<std::string> field;
  // Written into the signature dictionary as /Reason, /Location and /ContactInfo text strings.
  std::optional<std::string> reason;
  std::optional<std::string> location;
  std::optional<std::string> contact_info;

  friend bool operator==(const SignatureOptions&, const SignatureOptions&) = default;
};

// The claimed signing time as a PDF date in UTC, D:YYYYMMDDHHmmSS+00'00'; nullopt for a reading
// past the year 9999, which a PDF date cannot hold.
std::optional<std::string> pdf_date(platform::FileTime reading);

// Reads the document and builds the five objects of the update: signature dictionary (its M
// entry the clock reading `signing_time`), widget (which is the field), form dictionary (keeping
// an existing form's entries and fields), and new revisions of the catalog and first page.
// Errors carry SIGN_FAILED. With an appearance the widget is visible instead, on the page and in
// the box it asks for, drawn by an appearance stream (errors of the appearance: BAD_REQUEST).
// The "Contents" placeholder holds `signature_room` bytes of signature.
// With options.field, the update fills that field instead: its /V (a new revision of the field),
// and with an appearance its first widget's /AP, in the widget's own box and page; the form keeps
// its fields. BAD_REQUEST for a name that is not an empty, unlocked signature field (the text
// names it and lists the empty signature fields) and for an appearance that names a page or box.
Result<IncrementalUpdate> prepare_signature_field(Bytes document, platform::FileTime signing_time,
                                                  const Appearance* appearance = nullptr,
                                                  std::size_t signature_room = kSigSize,
                                                  const SignatureOptions& options = {});
// The same for a document that is shared: the update keeps it alive, and the writer appends to
// a copy of it while anything else holds it.
Result<IncrementalUpdate> prepare_signature_field(std::shared_ptr<Bytes> document,
                                                  platform::FileTime signing_time,
                                                  const Appearance* appearance = nullptr,
                                                  std::size_t signature_room = kSigSize,
                                                  const SignatureOptions& options = {});

// A signature field of the document, as listSignatureFields answers it.
struct ListedSignatureField {
  std::string name;                 // fully qualified, UTF-8
  std::optional<std::size_t> page;  // 1-based; absent when its widget lies on no page
  std::optional<PlacedBox> rect;    // its widget's box as the page is shown (appearance.rect's measure)
  bool is_signed = false;           // it has a /V
  Bytes contents;                   // the signature dictionary's /Contents when signed (the CMS)
};

// The document's signature fields in the form's order, its first widget's page and box for each.
// A document encrypted with the empty user password is read as prepare_signature_field reads it
// (but not refused for its permissions). Errors carry SIGN_FAILED, as prepare_signature_field's.
Result<std::vector<ListedSignatureField>> list_signature_fields(Bytes document);

}  // namespace veltrano::pades
