#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirelo::platform {

// The variable's value as it is stored; none when it is not set.
std::optional<std::string> environment_value(std::string_view name);

}  // namespace mirelo::platform
