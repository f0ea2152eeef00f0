#pragma once

#include <string>
#include <string_view>

namespace mirelo {

// `bytes` as UTF-8 text: each maximal ill-formed part becomes U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace mirelo
