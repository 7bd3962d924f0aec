#pragma once

// Prepares the incremental update that adds one invisible signature field on the first page.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "common/appearance.h"
#include "common/bytes.h"
#include "common/host_error.h"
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

// The claimed signing time as a PDF date in UTC, D:YYYYMMDDHHmmSS+00'00'; nullopt for a reading
// past the year 9999, which a PDF date cannot hold.
std::optional<std::string> pdf_date(platform::FileTime reading);

// Reads the document and builds the five objects of the update: signature dictionary (its M
// entry the clock reading `signing_time`), widget (which is the field), form dictionary (keeping
// an existing form's entries and fields), and new revisions of the catalog and first page.
// Errors carry SIGN_FAILED. With an appearance the widget is visible instead, on the page and in
// the box it asks for, drawn by an appearance stream (errors of the appearance: BAD_REQUEST).
// The "Contents" placeholder holds `signature_room` bytes of signature.
Result<IncrementalUpdate> prepare_signature_field(Bytes document, platform::FileTime signing_time,
                                                  const Appearance* appearance = nullptr,
                                                  std::size_t signature_room = kSigSize);
// The same for a document that is shared: the update keeps it alive, and the writer appends to
// a copy of it while anything else holds it.
Result<IncrementalUpdate> prepare_signature_field(std::shared_ptr<Bytes> document,
                                                  platform::FileTime signing_time,
                                                  const Appearance* appearance = nullptr,
                                                  std::size_t signature_room = kSigSize);

}  // namespace veltrano::pades
