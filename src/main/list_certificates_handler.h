#pragma once

#include "common/host_error.h"
#include "main/json_value.h"
#include "main/request.h"
#include "platform/platform.h"

namespace veltrano {

// listCertificates: the signing certificates of the "MY" stores.
Result<json::Value> handle_list_certificates(const Request& request, platform::Platform& platform);

}  // namespace veltrano
