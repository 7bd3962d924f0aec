#pragma once

// Opens a document for an update the way readers open one whose cross-reference data does not
// match the file: through that data when it holds, else through the object map a scan of the
// file rebuilds (Document::rebuild).

#include <memory>

#include "common/bytes.h"
#include "pades/pdf_reader.h"
#include "pades/read_error.h"

namespace veltrano::pades {

// The document read through its cross-reference data; rebuilt instead when that data cannot be
// read (a table that does not parse, a startxref or Prev that points nowhere), and when, read
// through it, the objects an update needs (the catalog, the path to the first page, the form)
// cannot be looked up but are found by the scan. Data naming numbers past the format's limits
// is never rebuilt. A rebuilt document that carries signatures (a dictionary with a ByteRange,
// a signature field with a value) is refused: its revisions would no longer read as signed.
ReadResult<Document> read_for_update(std::shared_ptr<const Bytes> bytes);

}  // namespace veltrano::pades
