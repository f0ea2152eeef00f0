#pragma once

#include <cstddef>
#include <string_view>

namespace mirelo::json {

// The UTF-8 sequence at the start of a non-empty text: the length of the
// well-formed character there, or, when it is ill-formed, the length of its
// longest start that could begin one (at least 1), which is the part one
// replacement character stands for.
struct Utf8Sequence {
    std::size_t length;
    bool is_valid;
};
Utf8Sequence utf8_sequence_at(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view text);

}  // namespace mirelo::json
