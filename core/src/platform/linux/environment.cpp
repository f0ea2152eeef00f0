#include "platform/environment.h"

#include <cstdlib>

namespace mirelo::platform {

std::optional<std::string> environment_value(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace mirelo::platform
