#include "main/sign_pdf_handler.h"

namespace veltrano {

// Not built yet: answer with an honest error, never a document that was not signed.
Result<json::Value> handle_sign_pdf(const Request&, platform::Platform&) {
  return fail(kInternal, "signPdf ainda não disponível");
}

}  // namespace veltrano
