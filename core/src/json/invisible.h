#pragma once

#include <cstdint>

namespace mirelo::json {

// Whether a character does not show as one of its own: a control, format,
// surrogate, private-use or unassigned code point, a separator other than
// the blank, or a mark that extends the character before it. Error texts
// show these as escapes.
bool is_invisible(std::uint32_t code_point);

}  // namespace mirelo::json
