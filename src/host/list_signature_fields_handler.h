#pragma once

#include "common/host_error.h"
#include "protocol/json_value.h"
#include "protocol/request.h"

namespace veltrano {

// listSignatureFields: the signature fields of the document in pdf_base64, each with its fully
// qualified name, its page (1-based) and box (x, y, width, height in points from the lower-left
// corner of the page as a reader shows it, as appearance.rect measures it; null when its widget
// lies on no page), whether it is signed and, when it is, the common name of the certificate that
// signed it (null when its CMS cannot be read). No certificate store is opened.
Result<json::Value> handle_list_signature_fields(Request request);

}  // namespace veltrano
