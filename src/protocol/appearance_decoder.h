#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/appearance.h"
#include "common/host_error.h"

namespace veltrano {

// Decodes the JSON text of an `appearance` member, whose syntax the request decoder checked: an
// object whose members page, rect, text and image_base64 are each optional (null is absent) and
// whose other members are skipped. A member of the wrong type or value, or an image whose Base64
// is bad, or a text of more than 2,000 characters (code points), is BAD_REQUEST with a
// Portuguese message naming the member and the value or the cap.
Result<Appearance> decode_appearance(std::string_view json);

// The first member of that object that decode_appearance does not read (a request that declares
// its protocol refuses it), or nullopt when it reads them all.
std::optional<std::string> first_unknown_appearance_member(std::string_view json);

}  // namespace veltrano
