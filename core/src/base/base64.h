#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"
#include "try.h"

namespace mirelo {

// Standard Base64 ("+", "/") with canonical padding: the "=" padding must be
// present and exact, and the unused low bits of the last symbol must be zero.
Expected<std::string, Base64Error> decode_base64(std::string_view text);

// base64url ("-", "_") without padding. Every "=" at the end is removed
// first; an "=" anywhere else is an invalid symbol. The unused low bits of
// the last symbol must be zero.
Expected<std::string, Base64Error> decode_base64url(std::string_view text);

// Standard Base64 with its "=" padding.
std::string encode_base64(std::string_view bytes);
// base64url without padding.
std::string encode_base64url(std::string_view bytes);

}  // namespace mirelo
