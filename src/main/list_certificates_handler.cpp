#include "main/list_certificates_handler.h"

namespace veltrano {

// Not built yet: answer with an honest error rather than an empty list.
Result<json::Value> handle_list_certificates(const Request&, platform::Platform&) {
  return fail(kInternal, "listCertificates ainda não disponível");
}

}  // namespace veltrano
