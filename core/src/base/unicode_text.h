#pragma once

#include <string>
#include <string_view>

namespace mirelo {

// `text` without the characters that Unicode counts as white space at
// either end. Bytes that are not valid UTF-8 are kept.
std::string_view trim_white_space(std::string_view text);

// `text` with every maximal ill-formed UTF-8 sequence replaced by one U+FFFD
// replacement character.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace mirelo
