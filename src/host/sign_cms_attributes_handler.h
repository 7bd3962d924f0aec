#pragma once

#include "certsource/certificate_source.h"
#include "common/host_error.h"
#include "protocol/json_value.h"
#include "protocol/request.h"

namespace veltrano {

// signCmsAttributes: the RSASSA-PKCS1-v1_5 signature, with the key of the certificate the
// thumbprint names, over the DER of a server's CMS signed attributes, hashed here with the
// request's hash algorithm. Bytes that are not such attributes are refused with BAD_REQUEST
// before any store is opened: the key never signs a digest a page chose.
Result<json::Value> handle_sign_cms_attributes(const Request& request,
                                               certsource::CertificateSource& certificates);

}  // namespace veltrano
