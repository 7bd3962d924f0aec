#pragma once

#include "certsource/certificate_source.h"
#include "common/host_error.h"
#include "platform/platform.h"
#include "protocol/json_value.h"
#include "protocol/request.h"
#include "timestamp/timestamp_token.h"

namespace veltrano {

// signPdfBatch: signs each of the request's documents with the certificate its thumbprint names,
// the key opened once for all of them, and answers {"results": [...]}, one result per document
// in order: signPdf's members with "ok": true, or that document's own error. Errors that concern
// the whole batch (no documents, no thumbprint, no such certificate, the key failing before any
// document was signed) are the request's error, with no results. The request is taken over:
// each document's Base64 is released once decoded. With `timestamp`, every signature value is
// time-stamped by the system's configured server; a failed time-stamp is that document's error
// and the documents after it carry it too.
Result<json::Value> handle_sign_pdf_batch(Request request, platform::Platform& platform,
                                          certsource::CertificateSource& certificates);

// The same with the time-stamp server given.
Result<json::Value> handle_sign_pdf_batch(Request request, platform::Platform& platform,
                                          certsource::CertificateSource& certificates,
                                          const timestamp::TimestampService& timestamps);

}  // namespace veltrano
